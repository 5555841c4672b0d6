#include "swf/avm1/Trace.h"

#include "swf/avm1/Runner.h"
#include "swf/button/Button.h"
#include "swf/player/Movie.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cmath>

namespace swf::avm1 {

namespace {

// Key names of the input files, as Flash's key codes and the character typed.
struct NamedKey {
    const char* name;
    int code;
    int ascii;
};
constexpr NamedKey kKeys[] = {{"Backspace", 8, 8}, {"Tab", 9, 9},      {"Return", 13, 13}, {"Enter", 13, 13},
                              {"Shift", 16, 0},    {"Control", 17, 0}, {"Alt", 18, 0},     {"CapsLock", 20, 0},
                              {"Escape", 27, 27},  {"Space", 32, 32},  {"PgUp", 33, 0},    {"PgDown", 34, 0},
                              {"End", 35, 0},      {"Home", 36, 0},    {"Left", 37, 0},    {"Up", 38, 0},
                              {"Right", 39, 0},    {"Down", 40, 0},    {"Insert", 45, 0},  {"Delete", 46, 127}};

bool keyOf(const QJsonObject& o, InputEvent& e) {
    if (o.contains("key_code")) {
        e.keyCode = o.value("key_code").toInt();
        // Letters and digits type themselves (lower case without Shift).
        if (e.keyCode >= 'A' && e.keyCode <= 'Z') e.ascii = e.keyCode + 32;
        else if (e.keyCode >= '0' && e.keyCode <= '9') e.ascii = e.keyCode;
        for (const NamedKey& k : kKeys)
            if (k.code == e.keyCode && k.ascii) e.ascii = k.ascii;
        return true;
    }
    const QString name = o.value("key").toString();
    for (const NamedKey& k : kKeys)
        if (name.compare(k.name, Qt::CaseInsensitive) == 0) {
            e.keyCode = k.code;
            e.ascii = k.ascii;
            return true;
        }
    if (name.size() == 1 && name[0].unicode() < 128) {
        const char c = static_cast<char>(name[0].unicode());
        e.keyCode = std::toupper(static_cast<unsigned char>(c));
        e.ascii = c;
        return true;
    }
    return false;
}

void deliver(const InputEvent& e, Movie& movie, Runner& runner, ButtonController& buttons) {
    const Rect stage = movie.stage();
    // Positions count from the stage's corner; the root's coordinates are
    // those of the stage rectangle.
    const QPointF twips(e.x * 20 + stage.xMin, e.y * 20 + stage.yMin);
    const double x = twips.x() / 20, y = twips.y() / 20;
    switch (e.type) {
    case InputEvent::Type::MouseMove:
        runner.mouse(Runner::Mouse::Move, x, y);
        buttons.pointerMove(twips);
        break;
    case InputEvent::Type::MouseDown:
        runner.mouse(Runner::Mouse::Down, x, y);
        buttons.pointerDown(twips);
        break;
    case InputEvent::Type::MouseUp:
        runner.mouse(Runner::Mouse::Up, x, y);
        buttons.pointerUp(twips);
        break;
    case InputEvent::Type::KeyDown:
    case InputEvent::Type::KeyUp:
        runner.key(e.type == InputEvent::Type::KeyDown, e.keyCode, e.ascii);
        break;
    case InputEvent::Type::Wait:
        break;
    }
}

} // namespace

bool readInput(const std::string& path, std::vector<InputEvent>& events, std::string* error) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) {
        if (error) *error = "cannot read " + path;
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(f.read(16 << 20), &parseError);
    if (!doc.isArray()) {
        if (error) *error = path + ": not a list of input events (" + parseError.errorString().toStdString() + ")";
        return false;
    }
    static const std::pair<const char*, InputEvent::Type> types[] = {
        {"MouseMove", InputEvent::Type::MouseMove}, {"MouseDown", InputEvent::Type::MouseDown},
        {"MouseUp", InputEvent::Type::MouseUp},     {"KeyDown", InputEvent::Type::KeyDown},
        {"KeyUp", InputEvent::Type::KeyUp},         {"Wait", InputEvent::Type::Wait}};
    for (const QJsonValue& v : doc.array()) {
        const QJsonObject o = v.toObject();
        const QString type = o.value("type").toString();
        InputEvent e;
        bool known = false;
        for (const auto& [name, t] : types)
            if (type == name) {
                e.type = t;
                known = true;
            }
        // Events this player has no use for (focus, text input, wheel) pass.
        if (!known) continue;
        const QJsonArray pos = o.value("pos").toArray();
        if (pos.size() == 2) {
            e.x = pos[0].toDouble();
            e.y = pos[1].toDouble();
        }
        if ((e.type == InputEvent::Type::MouseDown || e.type == InputEvent::Type::MouseUp) &&
            o.value("btn").toString("Left") != "Left")
            continue;
        if ((e.type == InputEvent::Type::KeyDown || e.type == InputEvent::Type::KeyUp) && !keyOf(o, e)) continue;
        events.push_back(e);
    }
    return true;
}

bool traceMovie(const std::string& path, int frames, std::vector<std::string>& lines, std::string* error,
                const std::function<void(const std::string&)>& log, const std::string& input) {
    TraceOptions options;
    options.frames = frames;
    options.input = input;
    options.log = log;
    TraceRun run;
    const bool loaded = traceMovie(path, options, run, error);
    lines = std::move(run.lines);
    return loaded;
}

bool traceMovie(const std::string& path, const TraceOptions& options, TraceRun& run, std::string* error) {
    std::vector<InputEvent> events;
    if (!options.input.empty() && !readInput(options.input, events, error)) return false;
    Movie movie;
    Runner runner;
    runner.attach(movie);
    ButtonController buttons;
    if (options.clockStartMs) runner.setClockStart(*options.clockStartMs);
    runner.onTrace = [&](const std::string& s) {
        if (run.quit) return;
        if (options.maxLines && run.lines.size() >= options.maxLines) {
            run.cut = true;
            return;
        }
        run.lines.push_back(s);
    };
    auto command = [&](const std::string& name) {
        if (options.quitEnds && QString::fromStdString(name).compare("quit", Qt::CaseInsensitive) == 0)
            run.quit = true;
    };
    runner.onFsCommand = [&](const std::string& name, const std::string&) { command(name); };
    runner.onLog = [&](const std::string& s) {
        if (options.log) options.log(s);
    };
    if (!movie.loadFile(path, error)) return false;
    buttons.setMovie(&movie);
    int frames = options.frames;
    if (options.windowMs) {
        // A rate of 0 ticks as the player ticks it.
        const double rate = movie.header().frameRate > 0 ? movie.header().frameRate : movie.frameRate();
        const double window = options.windowMs(rate);
        frames = 1 + static_cast<int>(std::floor(window * rate / 1000.0 + 1e-9));
    }
    size_t next = 0;
    auto feed = [&] {
        for (; next < events.size(); ++next) {
            if (events[next].type == InputEvent::Type::Wait) {
                ++next;
                break;
            }
            deliver(events[next], movie, runner, buttons);
        }
    };
    run.frames = 1;
    if (!events.empty() && !run.quit) feed();
    for (int i = 1; i < frames && !run.quit; ++i) {
        movie.advance();
        ++run.frames;
        if (!events.empty() && !run.quit) feed();
    }
    return true;
}

} // namespace swf::avm1
