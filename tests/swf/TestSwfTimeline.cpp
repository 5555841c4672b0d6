// Playing and jumping: the display list after go-to must be the one that
// playing to that frame gives, sprites keep their own looping timelines,
// and the root loops after its last frame.
#include "SwfWriter.h"
#include "swf/player/Movie.h"
#include "swf/player/Seams.h"

#include <QtTest>

using namespace swftest;

class TestSwfTimeline : public QObject {
    Q_OBJECT

private slots:
    void gotoMatchesPlaying_data();
    void gotoMatchesPlaying();
    void rootLoopsAfterLastFrame();
    void spriteKeepsItsFrameWhenStaying();
    void nestedSpritesLoopOnTheirOwn();
    void backgroundComesFromRootOnly();
    void framesAndActionsReachTheSeams();
    void clipActionsStayWithTheObject();
    void selfPlacingSpriteIsBounded_data();
    void selfPlacingSpriteIsBounded();
    void placementsAfterTheLastFrame_data();
    void placementsAfterTheLastFrame();
    void moveNamingAnotherCharacter_data();
    void moveNamingAnotherCharacter();
    void setMaskEndsAClipLayer();
};

namespace {

std::vector<uint8_t> square(uint16_t id, uint8_t r, uint8_t g, uint8_t b) {
    ShapeWriter s;
    int fill = s.addFill(r, g, b);
    s.change(-1, fill, -1, true, 0, 0);
    s.lineTo(200, 0);
    s.lineTo(0, 200);
    s.lineTo(-200, 0);
    s.lineTo(0, -200);
    return s.define(id, 0, 200, 0, 200);
}

// Frame by frame: 0 places A at 1; 1 places B at 2; 2 moves A and removes
// B; 3 replaces depth 1 by a new C; 4 removes it; 5 places a sprite at 3.
std::vector<uint8_t> scriptedMovie() {
    std::vector<uint8_t> sprite = defineSprite(
        10, 3, {placeObject2(1, 1, false), showFrame(), showFrame(), removeObject2(1), showFrame()});
    return movie({square(1, 255, 0, 0), square(2, 0, 255, 0), square(3, 0, 0, 255), sprite,
                  placeObject2(1, 1, false, true, 100, 100), showFrame(),
                  placeObject2(2, 2, false, true, 300, 0), showFrame(),
                  placeObject2(1, 0, true, true, 500, 500), removeObject2(2), showFrame(), removeObject2(1),
                  placeObject2(1, 3, false), showFrame(), removeObject2(1), showFrame(),
                  placeObject2(3, 10, false), showFrame()},
                 6);
}

QString snapshot(const swf::SpriteInstance& s) {
    QStringList parts;
    for (const auto& [depth, obj] : s.children()) {
        QString item =
            QString("%1:%2@%3,%4").arg(depth).arg(obj->characterId).arg(obj->matrix.tx).arg(obj->matrix.ty);
        if (obj->sprite) item += "[" + snapshot(*obj->sprite) + "]";
        parts << item;
    }
    return parts.join(' ');
}

} // namespace

void TestSwfTimeline::gotoMatchesPlaying_data() {
    QTest::addColumn<QList<int>>("jumps");
    QTest::newRow("back one") << QList<int>{2, 1};
    QTest::newRow("back to start") << QList<int>{5, 0};
    QTest::newRow("forward over a removal") << QList<int>{0, 3};
    QTest::newRow("back over a replacement") << QList<int>{3, 2};
    QTest::newRow("back then forward") << QList<int>{4, 1, 4};
    QTest::newRow("past the end clamps") << QList<int>{99};
    QTest::newRow("before the start clamps") << QList<int>{3, -5};
}

void TestSwfTimeline::gotoMatchesPlaying() {
    QFETCH(QList<int>, jumps);
    const auto bytes = scriptedMovie();
    swf::Movie jumped;
    QVERIFY(jumped.load(bytes));
    for (int f : jumps)
        jumped.gotoFrame(f);
    const int target = jumped.currentFrame();
    QCOMPARE(target, std::clamp(jumps.back(), 0, 5));

    swf::Movie played;
    QVERIFY(played.load(bytes));
    for (int i = 0; i < target; ++i)
        played.advance();
    QCOMPARE(played.currentFrame(), target);
    // Sprite children may be at other frames after jumps; compare the root's
    // own depths and placements.
    auto top = [](const swf::SpriteInstance& s) {
        QStringList parts;
        for (const auto& [depth, obj] : s.children())
            parts << QString("%1:%2@%3,%4")
                         .arg(depth)
                         .arg(obj->characterId)
                         .arg(obj->matrix.tx)
                         .arg(obj->matrix.ty);
        return parts.join(' ');
    };
    QCOMPARE(top(*jumped.root()), top(*played.root()));
}

void TestSwfTimeline::rootLoopsAfterLastFrame() {
    swf::Movie m;
    QVERIFY(m.load(scriptedMovie()));
    QCOMPARE(m.frameCount(), 6);
    QCOMPARE(m.currentFrame(), 0);
    const QString first = snapshot(*m.root());
    for (int i = 0; i < 6; ++i)
        m.advance();
    QCOMPARE(m.currentFrame(), 0);
    QCOMPARE(snapshot(*m.root()), first);
    m.stop();
    m.advance();
    QCOMPARE(m.currentFrame(), 0);
    m.play();
    m.advance();
    QCOMPARE(m.currentFrame(), 1);
}

void TestSwfTimeline::spriteKeepsItsFrameWhenStaying() {
    // A sprite placed in frame 0 and kept: jumping back to frame 1 keeps the
    // same instance and its own frame, as Flash Player does.
    auto sprite = defineSprite(10, 4, {showFrame(), showFrame(), showFrame(), showFrame()});
    swf::Movie m;
    QVERIFY(m.load(movie(
        {square(1, 1, 1, 1), sprite, placeObject2(1, 10, false), showFrame(), showFrame(), showFrame()}, 3)));
    m.advance();
    m.advance();
    const swf::SpriteInstance* before = m.root()->children().at(1)->sprite.get();
    QCOMPARE(before->currentFrame(), 2);
    m.gotoFrame(1);
    const swf::SpriteInstance* after = m.root()->children().at(1)->sprite.get();
    QCOMPARE(after, before);
    QCOMPARE(after->currentFrame(), 2);
}

void TestSwfTimeline::nestedSpritesLoopOnTheirOwn() {
    // Inner: 2 frames, shows shape 1 only in its second frame. Outer: 3
    // frames holding the inner. The root has one frame and never moves.
    auto inner = defineSprite(11, 2, {showFrame(), placeObject2(1, 1, false), showFrame()});
    auto outer = defineSprite(12, 3, {placeObject2(1, 11, false), showFrame(), showFrame(), showFrame()});
    swf::Movie m;
    QVERIFY(m.load(movie({square(1, 1, 1, 1), inner, outer, placeObject2(5, 12, false), showFrame()}, 1)));
    const swf::SpriteInstance& o = *m.root()->children().at(5)->sprite;
    QString seen;
    for (int tick = 0; tick < 7; ++tick) {
        const swf::SpriteInstance& i = *o.children().at(1)->sprite;
        seen += QString("%1%2%3 ").arg(o.currentFrame()).arg(i.currentFrame()).arg(i.children().size());
        m.advance();
    }
    QCOMPARE(m.currentFrame(), 0);
    // The outer loop re-enters frame 0 where the inner sprite stays (same
    // placement), so the inner keeps alternating.
    QCOMPARE(seen, QString("000 111 200 011 100 211 000 "));
}

void TestSwfTimeline::backgroundComesFromRootOnly() {
    auto sprite = defineSprite(10, 1, {setBackground(255, 0, 0), showFrame()});
    swf::Movie m;
    QVERIFY(m.load(movie({setBackground(0, 0, 255), sprite, placeObject2(1, 10, false), showFrame()}, 1)));
    QCOMPARE(int(m.background().b), 255);
    QCOMPARE(int(m.background().r), 0);
}

namespace {

struct Recorder : swf::ActionRunner, swf::SoundSink {
    QStringList log;
    void runFrameActions(swf::SpriteInstance& timeline, std::span<const uint8_t> actions) override {
        log << QString("actions %1 %2").arg(timeline.currentFrame()).arg(actions.size());
        if (!actions.empty() && actions[0] == 0x07) // ActionStop
            timeline.stop();
    }
    void startSound(const swf::SoundDefinition* sound, const swf::StartSound& start) override {
        log << QString("sound %1 %2").arg(start.soundId).arg(sound ? int(sound->data.size()) : -1);
    }
};

} // namespace

void TestSwfTimeline::framesAndActionsReachTheSeams() {
    BitWriter sound;
    sound.u16(4);
    sound.u8(0x3e); // little-endian PCM, 44 kHz, 16-bit, mono
    sound.u32(2);
    sound.append({1, 2, 3, 4, 5, 6, 7, 8});
    BitWriter start;
    start.u16(4);
    start.u8(0);
    auto bytes = movie({tag(14, sound.bytes), showFrame(), tag(15, start.bytes), tag(12, {0x00}), showFrame(),
                        tag(12, {0x07, 0x00}), showFrame(), showFrame()},
                       4);
    Recorder rec;
    swf::Movie m;
    m.setActionRunner(&rec);
    m.setSoundSink(&rec);
    QVERIFY(m.load(bytes));
    for (int i = 0; i < 5; ++i)
        m.advance();
    QCOMPARE(rec.log, (QStringList{"sound 4 8", "actions 1 1", "actions 2 2"}));
    QCOMPARE(m.currentFrame(), 2);
    QVERIFY(!m.isPlaying());
    // Jumping runs the actions of the frame arrived at only.
    m.gotoFrame(0);
    m.gotoFrame(2);
    QCOMPARE(rec.log.size(), 4);
    QCOMPARE(rec.log.last(), QString("actions 2 2"));
}

void TestSwfTimeline::clipActionsStayWithTheObject() {
    // PlaceObject2 with clip actions (kept as bytes for the action runner),
    // then a move; jumping back rebuilds the placement from the timeline.
    BitWriter w;
    w.u8(0x80 | 0x02);
    w.u16(1);
    w.u16(1);
    const std::vector<uint8_t> handlers{0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0};
    w.append(handlers);
    swf::Movie m;
    QVERIFY(m.load(movie({square(1, 1, 2, 3), tag(26, w.bytes), showFrame(),
                          placeObject2(1, 0, true, true, 40, 0), showFrame()},
                         2)));
    auto bytesAt = [&] {
        const auto* obj = m.root()->children().at(1).get();
        return obj->clipActions ? *obj->clipActions : std::vector<uint8_t>{};
    };
    QCOMPARE(bytesAt(), handlers);
    m.advance();
    QCOMPARE(bytesAt(), handlers);
    m.gotoFrame(0);
    QCOMPARE(bytesAt(), handlers);
    QCOMPARE(m.root()->children().at(1)->matrix.tx, 0.0);
}

void TestSwfTimeline::selfPlacingSpriteIsBounded_data() {
    QTest::addColumn<bool>("sameDepth");
    // Twice at two depths the tree doubles with every level; twice at one
    // depth each placement replaces the last, so few objects live at once
    // while the work still doubles per level.
    QTest::newRow("two depths") << false;
    QTest::newRow("same depth, replacing") << true;
}

void TestSwfTimeline::selfPlacingSpriteIsBounded() {
    QFETCH(bool, sameDepth);
    auto sprite = defineSprite(
        10, 1, {placeObject2(1, 10, false), placeObject2(sameDepth ? 1 : 2, 10, false), showFrame()});
    swf::Movie m;
    QVERIFY(m.load(movie({sprite, placeObject2(1, 10, false), showFrame()}, 1)));
    m.advance();
    QVERIFY(m.root()->children().size() == 1);
}

void TestSwfTimeline::placementsAfterTheLastFrame_data() {
    QTest::addColumn<int>("declared");     // the sprite header's frame count
    QTest::addColumn<bool>("showFrame");   // a ShowFrame before the placement
    QTest::addColumn<QString>("children"); // in the sprite's frame 0, then after a tick
    QTest::newRow("no frames and no ShowFrame: still shown") << 0 << false << "1 1";
    QTest::newRow("past the frames the header counts: dropped") << 1 << true << "0 0";
    QTest::newRow("a frame the header counts: shown") << 2 << true << "0 1";
}

void TestSwfTimeline::placementsAfterTheLastFrame() {
    QFETCH(int, declared);
    QFETCH(bool, showFrame);
    QFETCH(QString, children);
    std::vector<std::vector<uint8_t>> tags;
    if (showFrame) tags.push_back(swftest::showFrame());
    tags.push_back(placeObject2(1, 1, false));
    swf::Movie m;
    QVERIFY(m.load(movie({square(1, 1, 1, 1), defineSprite(10, uint16_t(declared), tags),
                          placeObject2(1, 10, false), swftest::showFrame()},
                         1)));
    QString seen = QString::number(m.root()->children().at(1)->sprite->children().size());
    m.advance();
    seen += " " + QString::number(m.root()->children().at(1)->sprite->children().size());
    QCOMPARE(seen, children);
}

void TestSwfTimeline::moveNamingAnotherCharacter_data() {
    // A move (PlaceObject2 with the move flag) that names a character other
    // than the one at its depth: shapes change into shapes; a sprite is
    // neither replaced nor put in place of a shape. Character 1 and 2 are
    // shapes, 10 and 11 sprites.
    QTest::addColumn<int>("placed");
    QTest::addColumn<int>("named");
    QTest::addColumn<int>("shown");
    QTest::newRow("shape by shape: replaced") << 1 << 2 << 2;
    QTest::newRow("shape by sprite: kept") << 1 << 10 << 1;
    QTest::newRow("sprite by shape: kept") << 10 << 1 << 10;
    QTest::newRow("sprite by sprite: kept") << 10 << 11 << 10;
}

void TestSwfTimeline::moveNamingAnotherCharacter() {
    QFETCH(int, placed);
    QFETCH(int, named);
    QFETCH(int, shown);
    swf::Movie m;
    QVERIFY(m.load(movie({square(1, 255, 0, 0), square(2, 0, 0, 255), defineSprite(10, 1, {showFrame()}),
                          defineSprite(11, 1, {showFrame()}), placeObject2(1, uint16_t(placed), false),
                          showFrame(), placeObject2(1, uint16_t(named), true, true, 300, 0), showFrame(),
                          showFrame()},
                         3)));
    m.advance();
    const swf::DisplayObject* played = m.root()->children().at(1).get();
    QCOMPARE(int(played->characterId), shown);
    // Whether kept or replaced, the object moved.
    QCOMPARE(played->matrix.tx, 300.0);
    // Jumping back over the move and forward again gives the same.
    m.gotoFrame(0);
    m.gotoFrame(2);
    QCOMPARE(int(m.root()->children().at(1)->characterId), shown);
}

void TestSwfTimeline::setMaskEndsAClipLayer() {
    // A sprite at depth 1 clips depths 2 to 3. Once a script makes it the
    // mask of another clip it clips nothing, also after that mask is taken
    // away again.
    swf::Movie m;
    QVERIFY(m.load(movie({square(1, 255, 0, 0), defineSprite(10, 1, {placeObject2(1, 1, false), showFrame()}),
                          placeObject2(1, 10, false, false, 0, 0, -1, 3), placeObject2(2, 10, false),
                          placeObject2(4, 10, false), showFrame()},
                         1)));
    auto& children = m.root()->children();
    swf::SpriteInstance* layer = children.at(1)->sprite.get();
    swf::SpriteInstance* other = children.at(4)->sprite.get();
    QCOMPARE(children.at(1)->clipDepth, 3);
    other->setMask(layer);
    QCOMPARE(children.at(1)->clipDepth, 0);
    other->setMask(nullptr);
    QCOMPARE(children.at(1)->clipDepth, 0);
}

QTEST_GUILESS_MAIN(TestSwfTimeline)
#include "TestSwfTimeline.moc"
