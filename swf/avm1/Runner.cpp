#include "swf/avm1/Runner.h"

#include "swf/player/Movie.h"

#include <algorithm>

namespace swf::avm1 {

Runner::~Runner() {
    if (m_movie) m_movie->setActionRunner(nullptr);
}

void Runner::attach(Movie& movie) {
    m_movie = &movie;
    movie.setActionRunner(this);
}

void Runner::ensureVm(SpriteInstance& root) {
    const uint64_t serial = m_movie ? m_movie->loadSerial() : 0;
    if (m_vm && serial == m_serial && m_vm->root() == &root) return;
    m_serial = serial;
    m_vm = std::make_unique<Vm>(m_movie ? m_movie->header().version : 10);
    m_vm->setRoot(&root, m_movie ? &m_movie->dictionary() : nullptr);
    m_vm->onTrace = [this](const std::string& s) {
        if (onTrace) onTrace(s);
    };
    m_vm->onLog = [this](const std::string& s) {
        if (onLog) onLog(s);
    };
    m_vm->onFsCommand = [this](const std::string& command, const std::string& args) {
        // fscommand("exec") would start a program: never.
        if (onLog && command == "exec") onLog("refused fscommand(\"exec\", \"" + args + "\")");
    };
}

void Runner::runFrameActions(SpriteInstance& timeline, std::span<const uint8_t> actions) {
    m_queue.push_back({&timeline, actions});
}

void Runner::afterFrame(SpriteInstance& root) {
    if (m_draining) return;
    ensureVm(root);
    m_draining = true;
    m_vm->resetBudget(m_budget);
    if (m_movie) m_vm->advanceTimers(1000.0 / m_movie->frameRate());
    // Scripts may queue more (a go-to reaches another frame); a bound keeps
    // two clips sending each other back and forth from hanging the tick.
    for (int guard = 0; !m_queue.empty() && guard < 100000; ++guard) {
        Pending p = m_queue.front();
        m_queue.pop_front();
        m_vm->runScript(*p.timeline, p.bytes);
    }
    m_queue.clear();
    m_draining = false;
}

void Runner::timelineGone(SpriteInstance& timeline) {
    m_queue.erase(std::remove_if(m_queue.begin(), m_queue.end(),
                                 [&](const Pending& p) { return p.timeline == &timeline; }),
                  m_queue.end());
    if (m_vm) m_vm->spriteGone(timeline);
}

} // namespace swf::avm1
