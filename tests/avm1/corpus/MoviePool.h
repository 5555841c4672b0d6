#pragma once
// Plays movies each in a process of its own, several at once: a movie that
// crashes, hangs past the time limit or is stopped by a sanitizer fails on
// its own and the run goes on. A process is forked from the runner, which
// has started no threads, and makes its own QGuiApplication when the runner
// has no application object.
#include "CorpusTest.h"
#include "Outcome.h"

#include <functional>
#include <vector>

namespace corpus {

class MoviePool {
public:
    // What a process does with its test (MoviePlayer::play by default).
    using Player = std::function<Outcome(const CorpusTest&)>;

    MoviePool(int jobs, double timeoutSeconds, Player player = {});

    // Plays every test; `done` hears each outcome as its process ends (in
    // no fixed order), with the test's index.
    void run(const std::vector<const CorpusTest*>& tests,
             const std::function<void(size_t index, Outcome&& outcome)>& done);

    // The processors this process may run on.
    static int processors();
    // Built with AddressSanitizer (movies run several times slower).
    static bool underSanitizer();

private:
    int m_jobs;
    double m_timeout;
    Player m_player;
};

} // namespace corpus
