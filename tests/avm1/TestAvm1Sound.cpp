// The Sound object: what scripts ask for reaches the movie's sound seam
// (start with offset and loops, stop by channel and by name, volume and
// pan per clip), position and completion follow the frame clock, and the
// movie sound gives each clip's sounds the mix of the clip under the
// movie's.
#include "ActionWriter.h"
#include "ScriptStage.h"
#include "SwfWriter.h"

#include "swf/sound/MovieSound.h"
#include "swf/avm1/Runner.h"
#include "swf/player/Movie.h"
#include "swf/player/SpriteInstance.h"

#include <QFile>
#include <QTest>

#include <algorithm>
#include <limits>

using avm1test::Op;

namespace {

// Writes down every script sound call; the clip channel is named once
// the movie is loaded ("movie" for the whole movie, "kid" for the clip).
class Recorder : public swf::SoundSink {
public:
    std::vector<std::pair<const swf::SpriteInstance*, std::string>> calls;

    std::vector<std::string> named(const swf::SpriteInstance* kid, const swf::SpriteInstance* root) const {
        std::vector<std::string> out;
        for (const auto& [c, what] : calls) {
            const std::string name = !c ? "movie" : c == kid ? "kid" : c == root ? "root" : "other";
            out.push_back(what.substr(0, what.find(' ')) + " " + name + what.substr(what.find(' ')));
        }
        return out;
    }
    void startScriptSound(const swf::SpriteInstance* c, const swf::SoundDefinition& sound, double offset,
                          int loops) override {
        calls.emplace_back(c, "start " + std::to_string(sound.id) + " " + QString::number(offset).toStdString() +
                                  " x" + std::to_string(loops));
    }
    void stopScriptSounds(const swf::SpriteInstance* c, const swf::SoundDefinition* sound) override {
        calls.emplace_back(c, "stop " + (sound ? std::to_string(sound->id) : std::string("all")));
    }
    void setChannelMix(const swf::SpriteInstance* c, const Mix& m) override {
        calls.emplace_back(c, "mix " + std::to_string(m.volume) + " " + std::to_string(m.leftToLeft) + " " +
                                  std::to_string(m.rightToRight));
    }
};

// One second of 8-bit mono silence at 11025 Hz, exported as "beep".
std::vector<std::vector<uint8_t>> beep(uint16_t id = 7) {
    swftest::BitWriter s;
    s.u16(id);
    s.u8(0x04); // raw, 11 kHz, 8 bits, mono
    s.u32(11025);
    s.append(std::vector<uint8_t>(11025, 128));
    swftest::BitWriter e;
    e.u16(1);
    e.u16(id);
    e.string("beep");
    return {swftest::tag(14, s.bytes, true), swftest::tag(56, e.bytes)};
}

std::vector<uint8_t> placeKid() {
    swftest::BitWriter w;
    w.u8(0x22);
    w.u16(1);
    w.u16(1);
    w.string("kid");
    return swftest::tag(26, w.bytes);
}

using avm1test::Actions;

// name = new Sound(target), target a variable or nothing.
Actions& newSound(Actions& a, const std::string& name, const std::string& target = {}) {
    a.str(name);
    if (target.empty()) a.num(0);
    else a.getVariable(target).num(1);
    return a.str("Sound").op(Op::NewObject).op(Op::SetVariable);
}
// name.method(args), the arguments pushed by `args`, the result dropped.
template <typename F>
Actions& call(Actions& a, const std::string& name, const std::string& method, int count, F&& args) {
    args(a);
    return a.num(count).getVariable(name).callMethod(method).op(Op::Pop);
}
Actions& traceMember(Actions& a, const std::string& name, const std::string& member) {
    return a.getVariable(name).str(member).op(Op::GetMember).trace();
}

struct Played {
    std::vector<std::string> trace;
    std::vector<std::string> calls;
};

Played play(const std::vector<std::vector<uint8_t>>& firstFrame, const Actions& later, int frames) {
    std::vector<std::vector<uint8_t>> tags = beep();
    tags.push_back(swftest::defineSprite(1, 1, {swftest::showFrame()}));
    tags.push_back(placeKid());
    tags.insert(tags.end(), firstFrame.begin(), firstFrame.end());
    tags.push_back(swftest::showFrame());
    tags.push_back(later.doAction());
    tags.push_back(swftest::showFrame());
    Played out;
    Recorder sink; // outlives the movie, which tells it of every timeline it ends
    swf::Movie movie;
    swf::avm1::Runner runner;
    runner.attach(movie);
    movie.setSoundSink(&sink);
    runner.onTrace = [&](const std::string& s) { out.trace.push_back(s); };
    if (!movie.load(swftest::movie(tags, 2))) return out;
    for (int i = 1; i < frames; ++i)
        movie.advance();
    out.calls = sink.named(movie.root()->childAt(1) ? movie.root()->childAt(1)->sprite.get() : nullptr,
                           movie.root());
    return out;
}

// Sounds made and mixed from C++ on an empty Flash 8 movie; mix() reads a
// Sound back as "ll lr rl rr / volume pan".
struct SoundStage : swftest::ScriptStage {
    using Value = swf::avm1::Value;
    using Object = swf::avm1::Object;
    Object* sound(std::vector<Value> target = {}) {
        return vm->construct(vm->getMember(vm->global(), "Sound"), std::move(target));
    }
    Object* clip(const char* name) {
        return call(root, "createEmptyMovieClip", {Value(name), Value(call(root, "getNextHighestDepth"))}).object();
    }
    std::string mix(Object* s) {
        const Value t = call(s, "getTransform");
        std::string out;
        for (const char* k : {"ll", "lr", "rl", "rr"})
            out += vm->toString(t.object() ? vm->getMember(t.object(), k) : Value{}) + " ";
        return out + "/ " + vm->toString(call(s, "getVolume")) + " " + vm->toString(call(s, "getPan"));
    }
};

} // namespace

class TestAvm1Sound : public QObject {
    Q_OBJECT

private slots:
    // Volume, pan and transform are whole numbers, and what is no finite
    // number counts as 0. A pan lowers the other side; the pan read back
    // comes from the right side's level when the left one is whole, from
    // the left one's otherwise, so it needs no pan to have been set.
    void mixValues_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("mix");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("pan right") << "setPan" << 20.0 << "80 0 0 100 / 100 20";
        QTest::newRow("pan left, cut") << "setPan" << -20.7 << "100 0 0 80 / 100 -20";
        QTest::newRow("pan past the right") << "setPan" << 120.0 << "-20 0 0 100 / 100 80";
        QTest::newRow("pan far left") << "setPan" << -1234567890.0 << "100 0 0 -1234567790 / 100 1234567690";
        QTest::newRow("pan NaN") << "setPan" << nan << "100 0 0 100 / 100 0";
        QTest::newRow("volume above 100") << "setVolume" << 120.0 << "100 0 0 100 / 120 0";
        QTest::newRow("volume infinite") << "setVolume" << inf << "100 0 0 100 / 0 0";
        QTest::newRow("transform all 20") << "setTransform" << 20.0 << "20 20 20 20 / 100 80";
        QTest::newRow("transform all 0") << "setTransform" << 0.0 << "0 0 0 0 / 100 100";
        QTest::newRow("transform all NaN") << "setTransform" << nan << "0 0 0 0 / 100 100";
        QTest::newRow("transform all 120") << "setTransform" << 120.0 << "120 120 120 120 / 100 -20";
    }
    void mixValues() {
        QFETCH(QString, method);
        QFETCH(double, value);
        QFETCH(QString, mix);
        SoundStage st;
        QVERIFY(st.vm);
        SoundStage::Object* s = st.sound();
        SoundStage::Value arg(value);
        if (method == "setTransform") {
            SoundStage::Object* t = st.vm->newObject();
            for (const char* k : {"ll", "lr", "rl", "rr"})
                t->setOwn(k, value);
            arg = SoundStage::Value(t);
        }
        st.call(s, method.toUtf8().constData(), {arg});
        QCOMPARE(QString::fromStdString(st.mix(s)), mix);
    }

    // setTransform takes the object's own ll, lr, rl and rr: an inherited
    // one, or one the object lacks, leaves that factor as it was.
    void transformOwnValuesOnly() {
        SoundStage st;
        QVERIFY(st.vm);
        SoundStage::Object* s = st.sound();
        SoundStage::Object* base = st.vm->newObject();
        base->setOwn("ll", 22);
        SoundStage::Object* t = st.vm->newObject(base);
        t->setOwn("lr", 42);
        st.call(s, "setTransform", {SoundStage::Value(t)});
        QCOMPARE(st.mix(s), std::string("100 42 0 100 / 100 0"));
    }

    // A Sound names its clip by path and finds it at each use: a renamed or
    // removed clip leaves it answering undefined, a new clip at the path
    // brings it back with a fresh mix. Without a target (undefined or null)
    // it mixes the whole movie, which the root's Sounds do not share. From
    // Flash 6 on, loadSound gives a Sound a mix of its own while its target
    // is there.
    void targets() {
        SoundStage st;
        QVERIFY(st.vm);
        using Value = SoundStage::Value;
        SoundStage::Object* a = st.clip("a");
        SoundStage::Object* byClip = st.sound({Value(a)});
        SoundStage::Object* byName = st.sound({Value("a")});
        SoundStage::Object* movie = st.sound({Value(swf::avm1::Null{})});
        SoundStage::Object* root = st.sound({Value(st.root)});
        st.call(byClip, "setVolume", {Value(30)});
        st.call(movie, "setVolume", {Value(60)});
        QCOMPARE(st.vm->toString(st.call(byName, "getVolume")), std::string("30"));
        QCOMPARE(st.vm->toString(st.call(st.sound(), "getVolume")), std::string("60"));
        QCOMPARE(st.vm->toString(st.call(root, "getVolume")), std::string("100"));

        st.vm->setMember(a, "_name", Value("b"));
        QCOMPARE(st.mix(byClip), std::string("undefined undefined undefined undefined / undefined undefined"));
        st.call(st.vm->getMember(st.root, "b").object(), "removeMovieClip");
        st.clip("a");
        QCOMPARE(st.vm->toString(st.call(byClip, "getVolume")), std::string("100"));

        st.call(byName, "loadSound", {Value("missing.mp3"), Value(false)});
        st.call(byName, "setVolume", {Value(10)});
        QCOMPARE(st.vm->toString(st.call(byName, "getVolume")), std::string("10"));
        QCOMPARE(st.vm->toString(st.call(byClip, "getVolume")), std::string("100"));
        SoundStage::Object* lost = st.sound({Value("nobody")});
        st.call(lost, "loadSound", {Value("missing.mp3"), Value(false)});
        QCOMPARE(st.vm->toString(st.call(lost, "getVolume")), std::string("undefined"));
    }

    // Start with an offset and loops; the position moves with the frame
    // clock (24 frames a second) from the offset on, duration is the
    // sound's length, and onSoundComplete comes once all loops are heard.
    void startPositionAndCompletion() {
        Actions a;
        newSound(a, "s");
        traceMember(a, "s", "duration"); // nothing attached yet
        call(a, "s", "attachSound", 1, [](Actions& x) { x.str("BEEP"); }); // export names match in any case
        traceMember(a, "s", "duration");
        traceMember(a, "s", "position");
        call(a, "s", "start", 2, [](Actions& x) { x.num(2).num(0.5); });
        a.getVariable("s").setMember("onSoundComplete", [](Actions& x) {
            Actions body;
            body.str("complete").trace();
            x.function({}, body);
        });
        Actions later;
        traceMember(later, "s", "position");
        later.op(Op::Stop); // stop the root so that frame 2's script runs once
        // 1.5 s of sound at 24 frames a second: done within 37 ticks.
        const Played p = play({a.doAction()}, later, 40);
        const std::vector<std::string> want{"undefined", "1000", "0", "541", "complete"};
        QCOMPARE(p.trace, want);
        const std::vector<std::string> calls{"start movie 7 0.5 x2"};
        QCOMPARE(p.calls, calls);
    }

    // Volume and pan belong to the clip a Sound was made for: a second
    // Sound of the same clip reads them; the movie's own stay apart.
    // stop() stops the clip's sounds, stop(name) one sound only. The root
    // is a clip like the others: its mix is not the whole movie's.
    void channelsVolumeAndStop() {
        Actions a;
        newSound(a, "k1", "kid");
        newSound(a, "k2", "kid");
        newSound(a, "r", "_root");
        call(a, "k1", "setVolume", 1, [](Actions& x) { x.num(40); });
        call(a, "k1", "setPan", 1, [](Actions& x) { x.num(-30); });
        a.num(0).getVariable("k2").callMethod("getVolume").trace();
        a.num(0).getVariable("k2").callMethod("getPan").trace();
        a.num(0).getVariable("r").callMethod("getVolume").trace();
        call(a, "k1", "attachSound", 1, [](Actions& x) { x.str("beep"); });
        call(a, "k1", "start", 0, [](Actions&) {});
        call(a, "k1", "stop", 1, [](Actions& x) { x.str("beep"); });
        call(a, "k1", "stop", 1, [](Actions& x) { x.str("nothing"); }); // no such sound: nothing stops
        call(a, "k2", "stop", 0, [](Actions&) {});
        call(a, "r", "setVolume", 1, [](Actions& x) { x.num(0); });
        call(a, "r", "stop", 0, [](Actions&) {});
        a.op(Op::StopSounds); // StopSounds
        const Played p = play({a.doAction()}, Actions{}, 1);
        const std::vector<std::string> trace{"40", "-30", "100"};
        QCOMPARE(p.trace, trace);
        const std::vector<std::string> calls{"mix kid 40 100 100", "mix kid 40 100 70", "start kid 7 0 x1",
                                             "stop kid 7",        "stop kid all",       "mix root 0 100 100",
                                             "stop root all",     "stop movie all"};
        QCOMPARE(p.calls, calls);
    }

    // A Sound whose target clip cannot be found attaches nothing and mixes
    // nothing.
    void missingTarget() {
        Actions a;
        a.str("s").str("nobody").num(1).str("Sound").op(Op::NewObject).op(Op::SetVariable);
        call(a, "s", "attachSound", 1, [](Actions& x) { x.str("beep"); });
        call(a, "s", "setVolume", 1, [](Actions& x) { x.num(10); });
        call(a, "s", "start", 0, [](Actions&) {});
        traceMember(a, "s", "duration");
        a.num(0).getVariable("s").callMethod("getVolume").trace();
        const Played p = play({a.doAction()}, Actions{}, 1);
        const std::vector<std::string> trace{"undefined", "undefined"};
        QCOMPARE(p.trace, trace);
        QVERIFY(p.calls.empty());
    }

    // On the mixer: a clip's sounds play under an owner of their own whose
    // transform is the movie's mix applied to the clip's.
    void movieSoundMixes_data() {
        QTest::addColumn<int>("movieVolume");
        QTest::addColumn<int>("clipVolume");
        QTest::addColumn<int>("clipPan");
        QTest::addColumn<int>("ll");
        QTest::addColumn<int>("rr");
        QTest::newRow("identity") << 100 << 100 << 0 << 100 << 100;
        QTest::newRow("volumes multiply") << 50 << 50 << 0 << 25 << 25;
        QTest::newRow("pan left, movie at half") << 50 << 100 << -60 << 50 << 20;
        QTest::newRow("silent movie") << 0 << 100 << 40 << 0 << 0;
    }
    void movieSoundMixes() {
        QFETCH(int, movieVolume);
        QFETCH(int, clipVolume);
        QFETCH(int, clipPan);
        QFETCH(int, ll);
        QFETCH(int, rr);
        using Mix = swf::SoundSink::Mix;
        Mix movie{movieVolume};
        Mix clip{clipVolume};
        clip.leftToLeft = clipPan > 0 ? 100 - clipPan : 100;
        clip.rightToRight = clipPan < 0 ? 100 + clipPan : 100;
        const auto t = tovalin::sound::MovieSound::toTransform(movie, clip);
        QCOMPARE(t.leftToLeft, ll);
        QCOMPARE(t.rightToRight, rr);
        QCOMPARE(t.leftToRight, 0);
        QCOMPARE(t.rightToLeft, 0);
    }

    // Voice sounds started by scripts: duration counts the codec's own
    // samples per second (Nellymoser 16 and 8 kHz, Speex 16 kHz whatever the
    // rate field says), and the sound is decoded and heard on the mixer.
    void voiceSoundsFromScripts_data() {
        QTest::addColumn<int>("flags"); // DefineSound's format byte
        QTest::addColumn<QString>("file");
        QTest::addColumn<std::string>("duration");
        // The fixtures hold 40448 Nellymoser and 40640 Speex samples.
        QTest::newRow("Nellymoser 16 kHz") << 0x42 << "voice.nelly" << std::string("2528");
        QTest::newRow("Nellymoser 8 kHz") << 0x52 << "voice.nelly" << std::string("5056");
        QTest::newRow("Nellymoser at 22 kHz") << 0x6A << "voice.nelly" << std::string("1834");
        QTest::newRow("Speex, rate field 5.5 kHz") << 0xB2 << "voice.spx" << std::string("2540");
    }
    void voiceSoundsFromScripts() {
        QFETCH(int, flags);
        QFETCH(QString, file);
        QFETCH(std::string, duration);
        const QString dir = qEnvironmentVariable("TOVALIN_SOURCE_DIR") + "/tests/audio/data/";
        QFile data(dir + file), decoded(dir + file + ".s16");
        QVERIFY(data.open(QIODevice::ReadOnly) && decoded.open(QIODevice::ReadOnly));
        const QByteArray bytes = data.readAll();
        swftest::BitWriter s;
        s.u16(7);
        s.u8(static_cast<uint8_t>(flags));
        s.u32(static_cast<uint32_t>(decoded.size() / 2));
        s.append(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        swftest::BitWriter e;
        e.u16(1);
        e.u16(7);
        e.string("voice");
        Actions a;
        newSound(a, "s");
        call(a, "s", "attachSound", 1, [](Actions& x) { x.str("voice"); });
        traceMember(a, "s", "duration");
        call(a, "s", "start", 0, [](Actions&) {});

        tovalin::audio::Mixer mixer(44100);
        tovalin::sound::MovieSound sound(mixer);
        swf::Movie movie;
        swf::avm1::Runner runner;
        runner.attach(movie);
        sound.attach(&movie);
        std::vector<std::string> trace;
        runner.onTrace = [&](const std::string& t) { trace.push_back(t); };
        QVERIFY(movie.load(swftest::movie(
            {swftest::tag(14, s.bytes, true), swftest::tag(56, e.bytes), a.doAction(), swftest::showFrame()}, 1)));
        QCOMPARE(trace, std::vector<std::string>{duration});
        QCOMPARE(mixer.voiceCount(), size_t(1));
        std::vector<int16_t> out(2 * 44100);
        mixer.render(out.data(), 44100);
        QVERIFY(*std::max_element(out.begin(), out.end()) > 8000);
        sound.attach(nullptr);
    }

    // Through MovieSound: a clip channel's sound is a voice of its own
    // owner, stopping the clip ends it, the movie's volume reaches both.
    void movieSoundChannels() {
        tovalin::audio::Mixer mixer;
        tovalin::sound::MovieSound sound(mixer);
        std::vector<std::vector<uint8_t>> tags = beep();
        tags.push_back(swftest::defineSprite(1, 1, {swftest::showFrame()}));
        tags.push_back(placeKid());
        tags.push_back(swftest::showFrame());
        swf::Movie movie;
        sound.attach(&movie);
        QVERIFY(movie.load(swftest::movie(tags, 1)));
        const swf::SoundDefinition* def = movie.dictionary().sound(7);
        QVERIFY(def);
        const swf::SpriteInstance* kid = movie.root()->childAt(1)->sprite.get();
        sound.startScriptSound(nullptr, *def, 0, 1);
        sound.startScriptSound(kid, *def, 0.25, 3);
        QCOMPARE(mixer.voiceCount(), size_t(2));
        sound.setChannelMix(nullptr, swf::SoundSink::Mix{50});
        QCOMPARE(mixer.ownerTransform(sound.owner()).leftToLeft, 50);
        sound.setChannelMix(kid, swf::SoundSink::Mix{40});
        sound.stopScriptSounds(kid, nullptr);
        QCOMPARE(mixer.voiceCount(), size_t(1));
        sound.stopScriptSounds(nullptr, nullptr);
        QCOMPARE(mixer.voiceCount(), size_t(0));
        sound.attach(nullptr);
        QCOMPARE(mixer.ownerTransform(sound.owner()), tovalin::audio::SoundTransform{});
    }
};

QTEST_GUILESS_MAIN(TestAvm1Sound)
#include "TestAvm1Sound.moc"

