/*
 * Forks one process per test, keeps up to m_jobs of them playing and gathers what each sends
 * through two pipes. run is a single loop: start processes while there is room, poll and drain the
 * pipes, kill what is past the limit, then reap and report what has ended. In the child,
 * playInChild plays the movie and writes the encoded outcome, which run decodes once the process
 * is gone. A Child stays in the list until waitpid has collected it.
 */
#include "MoviePool.h"

#include "MoviePlayer.h"

#include <QGuiApplication>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer with this macro, while Clang answers through __has_feature, hence
// the second branch.
#define CORPUS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORPUS_SANITIZED 1
#endif
#endif

namespace corpus {

namespace {

using Clock = std::chrono::steady_clock;

// One forked process as the runner sees it. out and err are the read ends of its pipes and go back
// to -1 when closed; both at -1 means it has only to exit.
struct Child {
    pid_t pid = -1;
    int out = -1; // the outcome
    int err = -1; // stderr: sanitizer reports, Qt's warnings
    size_t index = 0;
    std::string result, errorOutput;
    Clock::time_point started;
    bool killed = false;
};

void writeAll(int fd, const std::string& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (n < 0 && errno == EINTR) continue;
        // Gives up quietly on an error; the runner then holds a short outcome, which decode
        // refuses.
        if (n <= 0) return;
        at += static_cast<size_t>(n);
    }
}

// In the new process: play, hand the outcome over, leave without running
// the runner's destructors.
[[noreturn]] void playInChild(const MoviePool::Player& player, const CorpusTest& test, int out, int err) {
    // Has the kernel kill this process when the runner dies, so no movie plays on alone.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int null = ::open("/dev/null", O_RDWR);
    // Anything printed on stdout is discarded, so it cannot mix with the runner's own output.
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
#ifndef CORPUS_SANITIZED
    // A movie that eats memory fails alone (the sanitizers reserve far more
    // address space than they use, so not under them).
    const rlimit limit{4ull << 30, 4ull << 30};
    setrlimit(RLIMIT_AS, &limit);
#endif
    // Has to be set before the application object is made, which picks its platform then. A value
    // already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // QGuiApplication holds on to argc and argv by reference, so they must outlive it.
    static int argc = 1;
    static char name[] = "avm1_corpus";
    static char* argv[] = {name, nullptr};
    std::optional<QGuiApplication> app;
    if (!QCoreApplication::instance()) app.emplace(argc, argv);
    writeAll(out, OutcomeWire::encode(player(test)));
    ::close(out);
    // _exit does not flush stdio, so buffered error text would be lost without this.
    std::fflush(stderr);
    _exit(0);
}

// Reads what is there; false at the end of the stream.
bool drain(int fd, std::string& into, size_t keep) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            // With keep at 16384 the text may grow to 32768 bytes before it is cut back to its
            // last 16384, which saves moving it after every read.
            into.append(buffer, static_cast<size_t>(n));
            // Of stderr only the end is kept (where a sanitizer reports).
            if (keep && into.size() > 2 * keep) into.erase(0, into.size() - keep);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // Having nothing to read yet is not the end, so EAGAIN gives true; a closed pipe or
        // another error gives false and the caller closes its end.
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

} // namespace

// Fewer than one job becomes one, since run would otherwise start nothing and loop forever.
MoviePool::MoviePool(int jobs, double timeoutSeconds, Player player)
    : m_jobs(jobs < 1 ? 1 : jobs), m_timeout(timeoutSeconds),
      m_player(player ? std::move(player) : Player(MoviePlayer::play)) {}

bool MoviePool::underSanitizer() {
#ifdef CORPUS_SANITIZED
    return true;
#else
    return false;
#endif
}

int MoviePool::processors() {
    // Counts the processors the affinity mask allows: limited to 2 of 16, this gives 2, where the
    // fallback would count those online.
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return static_cast<int>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
}

void MoviePool::run(const std::vector<const CorpusTest*>& tests,
                    const std::function<void(size_t, Outcome&&)>& done) {
    std::vector<Child> running;
    size_t next = 0;
    const auto timeout =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(m_timeout));
    while (next < tests.size() || !running.empty()) {
        // A process that has handed over its outcome no longer counts: it
        // is only leaving.
        auto active = [&] {
            return std::count_if(running.begin(), running.end(),
                                 [](const Child& c) { return c.out >= 0 || c.err >= 0; });
        };
        while (active() < m_jobs && next < tests.size()) {
            int out[2], err[2];
            if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
                std::perror("avm1_corpus: pipe");
                std::exit(2);
            }
            // fork copies unflushed stdio buffers, and the child could then print the same text
            // again.
            std::fflush(stdout);
            std::fflush(stderr);
            const pid_t pid = fork();
            if (pid < 0) {
                std::perror("avm1_corpus: fork");
                std::exit(2);
            }
            if (pid == 0) {
                ::close(out[0]);
                ::close(err[0]);
                // Does not return, so the child never reaches the runner's part of the loop.
                playInChild(m_player, *tests[next], out[1], err[1]);
            }
            ::close(out[1]);
            ::close(err[1]);
            // drain reads until nothing is left, so a blocking read would let one quiet movie hold
            // up the others. The write ends are closed above because a copy left open here would
            // keep the end of the stream from ever showing.
            fcntl(out[0], F_SETFL, O_NONBLOCK);
            fcntl(err[0], F_SETFL, O_NONBLOCK);
            Child c;
            c.pid = pid;
            c.out = out[0];
            c.err = err[0];
            c.index = next++;
            c.started = Clock::now();
            running.push_back(std::move(c));
        }

        std::vector<pollfd> fds;
        bool ending = false; // a process has closed its pipes and is on its way out
        for (const Child& c : running) {
            if (c.out >= 0) fds.push_back({c.out, POLLIN, 0});
            if (c.err >= 0) fds.push_back({c.err, POLLIN, 0});
            ending = ending || (c.out < 0 && c.err < 0);
        }
        // Wakes at least every 100 ms to check the time limit, and after 2 ms while a process is
        // leaving, because its exit makes no pipe readable.
        poll(fds.data(), fds.size(), ending ? 2 : 100);

        for (auto it = running.begin(); it != running.end();) {
            Child& c = *it;
            // A keep of 0 keeps everything, as the outcome has to arrive whole.
            if (c.out >= 0 && !drain(c.out, c.result, 0)) {
                ::close(c.out);
                c.out = -1;
            }
            if (c.err >= 0 && !drain(c.err, c.errorOutput, 16384)) {
                ::close(c.err);
                c.err = -1;
            }
            const auto elapsed = Clock::now() - c.started;
            // The limit counts from the fork until the process is reaped, even after its pipes
            // have closed.
            if (!c.killed && elapsed > timeout) {
                kill(c.pid, SIGKILL);
                c.killed = true;
            }
            int status = 0;
            // The process is done once both its pipes are closed (or it was
            // killed, when a grandchild might hold them). Leaving takes a
            // sanitized process a while: others are started meanwhile.
            const bool closed = c.out < 0 && c.err < 0;
            if (!closed && !c.killed) {
                ++it;
                continue;
            }
            // WNOHANG gives 0 while the process still lives; it is then looked at again in the
            // next round.
            const pid_t waited = waitpid(c.pid, &status, WNOHANG);
            if (waited == 0) {
                ++it;
                continue;
            }
            Outcome outcome;
            // Has to come before the signal test: the runner's own SIGKILL would otherwise be
            // reported as a crash.
            if (c.killed) {
                outcome.end = Outcome::End::TimedOut;
            } else if (WIFSIGNALED(status)) {
                outcome.end = Outcome::End::Crashed;
                outcome.code = WTERMSIG(status);
            } else if (!OutcomeWire::decode(c.result, outcome)) {
                // decode may have filled some fields before it failed, so the outcome starts
                // afresh.
                outcome = Outcome();
                outcome.end = Outcome::End::Exited;
                outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            // A killed process can get here with its pipes still open.
            if (c.out >= 0) ::close(c.out);
            if (c.err >= 0) ::close(c.err);
            outcome.errorOutput = std::move(c.errorOutput);
            outcome.seconds = std::chrono::duration<double>(elapsed).count();
            done(c.index, std::move(outcome));
            it = running.erase(it);
        }
    }
}

} // namespace corpus
