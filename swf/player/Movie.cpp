#include "swf/player/Movie.h"

#include "swf/player/LocalFiles.h"
#include "swf/player/Seams.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <map>

namespace swf {

namespace {
std::atomic<uint64_t> g_loadSerial{0};

// Movies importing from movies that import in turn go this deep at most,
// and one load opens at most this many other files: a ring of movies
// importing each other ends.
constexpr int kMaxImportDepth = 4;
constexpr int kMaxImportedFiles = 16;

struct ImportSession {
    const Movie::ImportReader* reader = nullptr;
    std::string folder;
    std::map<std::string, std::shared_ptr<const Dictionary>> read; // by file
    int opened = 0;
};

// The characters of the movie an import names. Its root timeline is not
// played: only what it exports is used. Nothing for a file that is not
// there, not allowed or no movie.
std::shared_ptr<const Dictionary> importMovie(ImportSession& session, const std::string& url, int depth) {
    if (depth > kMaxImportDepth) return nullptr;
    std::string key;
    QByteArray data;
    if (session.reader && *session.reader) {
        key = url;
        if (auto it = session.read.find(key); it != session.read.end()) return it->second;
        if (session.opened >= kMaxImportedFiles) return nullptr;
        ++session.opened;
        session.read[key] = nullptr;
        auto bytes = (*session.reader)(url);
        if (!bytes) return nullptr;
        data = std::move(*bytes);
    } else {
        // Only files in the root movie's folder.
        const auto path = localFile(session.folder, url, nullptr);
        if (!path) return nullptr;
        key = *path;
        if (auto it = session.read.find(key); it != session.read.end()) return it->second;
        if (session.opened >= kMaxImportedFiles) return nullptr;
        ++session.opened;
        session.read[key] = nullptr; // while it is being read, a ring back to it finds nothing
        QFile f(QString::fromStdString(*path));
        if (!f.open(QIODevice::ReadOnly)) return nullptr;
        data = f.read(static_cast<qint64>(MovieFile::kMaxBytes) + 8);
    }
    MovieFile file;
    if (!file.open(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.constData()),
                                            static_cast<size_t>(data.size()))))
        return nullptr;
    auto dictionary = std::make_shared<Dictionary>();
    const MovieImporter nested = [&session, depth](const std::string& next) {
        return importMovie(session, next, depth + 1);
    };
    readTimeline(file.tagData(), file.header().frameCount, *dictionary, nullptr, 0, &nested);
    session.read[key] = dictionary;
    return dictionary;
}

} // namespace

Movie::Movie() = default;
Movie::~Movie() {
    // Children go before the context they count themselves in.
    m_levels.clear();
    m_root.reset();
}

bool Movie::load(std::span<const uint8_t> bytes, std::string* error) {
    MovieFile file;
    if (!file.open(bytes, error)) return false;
    m_levels.clear();
    m_root.reset();
    SoundSink* sound = m_context.sound;
    ActionRunner* actions = m_context.actions;
    std::string folder = std::move(m_context.folder);
    m_context = PlayerContext{};
    m_context.sound = sound;
    m_context.actions = actions;
    m_context.folder = std::move(folder);
    m_dictionary = Dictionary{};
    m_tagCounts = TagCounts{};
    m_header = file.header();
    m_context.stage = m_header.frameSize;
    m_context.version = m_header.version;
    m_truncated = file.truncated();
    ImportSession imports{&m_importReader, m_context.folder, {}, 0};
    const MovieImporter importer = [&imports](const std::string& url) { return importMovie(imports, url, 1); };
    m_timeline = readTimeline(file.tagData(), m_header.frameCount, m_dictionary, &m_tagCounts, 0, &importer);
    m_context.dictionary = &m_dictionary;
    m_loadSerial = ++g_loadSerial;
    m_root = std::make_unique<SpriteInstance>(m_timeline, m_context);
    m_root->start();
    if (m_context.actions) m_context.actions->afterFrame(*m_root);
    return true;
}

bool Movie::loadFile(const std::string& path, std::string* error) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) {
        if (error) *error = "cannot open " + path + ": " + f.errorString().toStdString();
        return false;
    }
    // Larger files than the inflate cap cannot be movies this engine plays.
    QByteArray data = f.read(static_cast<qint64>(MovieFile::kMaxBytes) + 8);
    m_context.folder = QFileInfo(f).absolutePath().toStdString();
    return load(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.constData()),
                                         static_cast<size_t>(data.size())),
                error);
}

double Movie::frameRate() const {
    // Flash Player treats a rate of 0 as the slowest it can tick, and still
    // advances.
    double rate = m_header.frameRate;
    return rate <= 0.01 ? 1.0 : std::min(rate, 120.0);
}

int Movie::frameCount() const {
    return m_root ? m_root->frameCount() : 0;
}

int Movie::currentFrame() const {
    return m_root ? m_root->currentFrame() : 0;
}

// Levels hold at most this many movies.
constexpr size_t kMaxLevels = 64;

SpriteInstance* Movie::loadLevel(int level, std::span<const uint8_t> bytes) {
    if (level <= 0 || !m_root) return nullptr;
    MovieFile file;
    if (!file.open(bytes)) return nullptr;
    auto it = m_levels.find(level);
    if (it == m_levels.end() && m_levels.size() >= kMaxLevels) return nullptr;
    auto next = std::make_unique<Level>();
    next->timeline = readTimeline(file.tagData(), file.header().frameCount, next->dictionary, nullptr);
    if (next->timeline.frames.empty()) return nullptr;
    // What the level showed goes first.
    if (it != m_levels.end()) {
        std::unique_ptr<Level> old = std::move(it->second);
        m_levels.erase(it);
        old.reset();
    }
    next->root = std::make_unique<SpriteInstance>(next->timeline, m_context, 0, &next->dictionary);
    SpriteInstance* root = next->root.get();
    m_levels[level] = std::move(next);
    root->start();
    ++m_context.revision;
    ++m_levelSerial;
    return root;
}

void Movie::unloadLevel(int level) {
    auto it = m_levels.find(level);
    if (it == m_levels.end()) return;
    std::unique_ptr<Level> old = std::move(it->second);
    m_levels.erase(it);
    old.reset();
    ++m_context.revision;
    ++m_levelSerial;
}

SpriteInstance* Movie::level(int level) {
    if (level == 0) return m_root.get();
    auto it = m_levels.find(level);
    return it == m_levels.end() ? nullptr : it->second->root.get();
}

int Movie::levelOf(const SpriteInstance* top) const {
    if (top && top == m_root.get()) return 0;
    for (const auto& [n, l] : m_levels)
        if (l->root.get() == top) return n;
    return -1;
}

std::vector<std::pair<int, SpriteInstance*>> Movie::levels() const {
    std::vector<std::pair<int, SpriteInstance*>> out;
    for (const auto& [n, l] : m_levels)
        out.emplace_back(n, l->root.get());
    return out;
}

void Movie::advance() {
    m_context.createdThisTick = 0;
    if (m_root) m_root->tick();
    for (const auto& [n, root] : levels())
        if (SpriteInstance* still = level(n); still == root) root->tick();
    if (m_root && m_context.actions) m_context.actions->afterFrame(*m_root);
}

void Movie::gotoFrame(int frame) {
    m_context.createdThisTick = 0;
    if (m_root) m_root->gotoFrame(frame);
    if (m_root && m_context.actions) m_context.actions->afterFrame(*m_root);
}

void Movie::play() {
    if (m_root) m_root->play();
}

void Movie::stop() {
    if (m_root) m_root->stop();
}

bool Movie::isPlaying() const {
    return m_root && m_root->isPlaying();
}

} // namespace swf
