/*
 * Plays one movie through traceMovie and turns the resulting Outcome into bytes and back. encode
 * writes the fields in a fixed order, numbers as eight raw bytes and texts with their length in
 * front, and decode has to read them in that same order. Reader keeps a failure flag that stays
 * down once a read runs short, so decode can test it at the end. The bytes have the machine's own
 * byte order and are meant for processes on one machine.
 */
#include "MoviePlayer.h"

#include "swf/avm1/Trace.h"

#include <cstdint>
#include <cstring>

namespace corpus {

Outcome MoviePlayer::play(const CorpusTest& test) {
    swf::avm1::TraceOptions options;
    options.frames = test.frames;
    options.windowMs = test.windowMs;
    options.input = test.input;
    options.clockStartMs = test.clockStartMs;
    options.quitEnds = test.quitEnds;
    options.maxLines = kMaxLines;
    Outcome outcome;
    options.log = [&](const std::string& line) {
        // Messages after the first 1000 are dropped, which bounds what a noisy movie sends through
        // the pipe.
        if (outcome.log.size() < 1000) outcome.log.push_back(line);
    };
    swf::avm1::TraceRun run;
    std::string error;
    if (!swf::avm1::traceMovie(test.movie, options, run, &error)) {
        outcome.end = Outcome::End::NotLoaded;
        outcome.error = error;
    }
    // This also runs after a failed load, so whatever the run had gathered goes along with the
    // error.
    outcome.lines = std::move(run.lines);
    outcome.frames = run.frames;
    outcome.quit = run.quit;
    outcome.cut = run.cut;
    return outcome;
}

namespace {

void putNumber(std::string& out, uint64_t v) {
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}
void putText(std::string& out, const std::string& s) {
    putNumber(out, s.size());
    out += s;
}

struct Reader {
    const std::string& bytes;
    size_t at = 0;
    bool ok = true;
    uint64_t number() {
        uint64_t v = 0;
        if (at + sizeof v > bytes.size()) {
            ok = false;
            return 0;
        }
        std::memcpy(&v, bytes.data() + at, sizeof v);
        at += sizeof v;
        return v;
    }
    std::string text() {
        const uint64_t n = number();
        // Compares with what is left instead of adding n to at, because a huge length could wrap
        // the sum around.
        if (!ok || n > bytes.size() - at) {
            ok = false;
            return {};
        }
        std::string s = bytes.substr(at, n);
        at += n;
        return s;
    }
};

} // namespace

std::string OutcomeWire::encode(const Outcome& o) {
    std::string out;
    putNumber(out, static_cast<uint64_t>(o.end));
    putText(out, o.error);
    putNumber(out, static_cast<uint64_t>(o.frames));
    // Quit is bit 0 and cut is bit 1, so a run with both sends 3.
    putNumber(out, (o.quit ? 1 : 0) | (o.cut ? 2 : 0));
    putNumber(out, o.lines.size());
    for (const std::string& l : o.lines)
        putText(out, l);
    putNumber(out, o.log.size());
    for (const std::string& l : o.log)
        putText(out, l);
    return out;
}

bool OutcomeWire::decode(const std::string& bytes, Outcome& o) {
    Reader r{bytes};
    const uint64_t end = r.number();
    // TimedOut is the last enumerator; one added after it needs this bound moved, or decode
    // refuses it.
    if (end > static_cast<uint64_t>(Outcome::End::TimedOut)) return false;
    o.end = static_cast<Outcome::End>(end);
    o.error = r.text();
    o.frames = static_cast<int>(r.number());
    const uint64_t flags = r.number();
    o.quit = flags & 1;
    o.cut = flags & 2;
    const uint64_t lines = r.number();
    for (uint64_t i = 0; r.ok && i < lines; ++i)
        o.lines.push_back(r.text());
    const uint64_t log = r.number();
    for (uint64_t i = 0; r.ok && i < log; ++i)
        o.log.push_back(r.text());
    // Bytes left over count as failure too. On false the outcome may be half filled, so the caller
    // has to reset it.
    return r.ok && r.at == bytes.size();
}

} // namespace corpus
