#pragma once
// Buttons: DefineButton and DefineButton2 read into their state records and
// actions, and the pointer's effect on the buttons of a playing movie
// (hit testing through the display list, state changes, actions).
#include "swf/format/Types.h"
#include "swf/player/Movie.h"
#include "swf/render/ShapeGeometry.h"

#include <QPointF>

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

namespace swf {

class ActionRunner;

enum class ButtonState : uint8_t { Up = 0x01, Over = 0x02, Down = 0x04, Hit = 0x08 };

struct ButtonRecord {
    uint8_t states = 0; // ButtonState bits
    uint16_t characterId = 0;
    uint16_t depth = 0;
    Matrix matrix;
    ColorTransform colorTransform; // DefineButton2
    uint8_t blendMode = 0;
};

// Transition bits of DefineButton2 condition actions, as stored.
namespace buttonCondition {
constexpr uint16_t IdleToOverUp = 0x0001;
constexpr uint16_t OverUpToIdle = 0x0002;
constexpr uint16_t OverUpToOverDown = 0x0004;
constexpr uint16_t OverDownToOverUp = 0x0008;
constexpr uint16_t OverDownToOutDown = 0x0010;
constexpr uint16_t OutDownToOverDown = 0x0020;
constexpr uint16_t OutDownToIdle = 0x0040;
constexpr uint16_t IdleToOverDown = 0x0080;
constexpr uint16_t OverDownToIdle = 0x0100;
} // namespace buttonCondition

struct ButtonAction {
    uint16_t conditions = 0; // transition bits (low byte first as stored)
    std::vector<uint8_t> actions;
};

struct ButtonDef {
    uint16_t id = 0;
    int version = 1;
    bool trackAsMenu = false;
    std::vector<ButtonRecord> records; // in depth order
    std::vector<ButtonAction> actions;
    // DefineButtonSound: the sounds of OverUpToIdle, IdleToOverUp,
    // OverUpToOverDown and OverDownToOverUp (sound id 0: none).
    StartSound sounds[4];
};

// Adds what later tags say of a button: DefineButtonCxform (a colour
// transform for every record of a DefineButton) and DefineButtonSound.
void addButtonExtras(ButtonDef& button, const Dictionary& dictionary);

// Parses DefineButton or DefineButton2 (tag body after the id). DefineButton's
// one action block runs on release inside (OverDown to OverUp).
ButtonDef parseButton(uint16_t tagCode, uint16_t id, std::span<const uint8_t> body);

// What the pointer does to one movie's buttons. Positions are in the
// movie's stage coordinates (twips).
class ButtonController {
public:
    void setMovie(Movie* movie);
    // Button actions go to this runner, or else to the movie's own.
    void setActionRunner(ActionRunner* runner) { m_runner = runner; }

    // The state a placed button shows (Up unless the pointer is on it).
    ButtonState stateOf(const DisplayObject& button) const;
    const ButtonDef* definition(const RawCharacter& character);

    // The topmost enabled button whose hit area holds the point, or null.
    // Masks count: a button outside the mask over it cannot be hit.
    const DisplayObject* hitTest(QPointF stageTwips);

    // Pointer events; each returns true when a button changed its state
    // (the picture must be redrawn).
    bool pointerMove(QPointF stageTwips);
    bool pointerDown(QPointF stageTwips);
    bool pointerUp(QPointF stageTwips);
    bool pointerLeave();
    // True when the pointer is over a button (a hand pointer shows).
    bool overButton() const { return m_over != nullptr; }

private:
    struct Hit {
        const DisplayObject* object = nullptr;
        SpriteInstance* parent = nullptr;
    };
    Hit find(QPointF p);
    bool findIn(SpriteInstance& sprite, const QTransform& toStage, QPointF p, Hit& out);
    bool hitsCharacter(const DisplayObject& obj, const QTransform& toStage, QPointF p, int nesting);
    bool hitsCharacterId(uint16_t id, const QTransform& toStage, QPointF p, int nesting);
    void sync();
    void transition(uint16_t condition);
    // Forgets buttons that left the display list since they were seen.
    void forgetGone();
    // Where the tracked buttons stand, so that a button a go-to made anew at
    // the same depth with the same character stays the one under the pointer.
    struct Place {
        int depth = 0;
        uint16_t characterId = 0;
    };
    bool contains(const SpriteInstance& sprite, const DisplayObject* object, int nesting) const;
    bool holds(const SpriteInstance& sprite, const SpriteInstance* inner, int nesting) const;
    bool stillThere(const DisplayObject*& object, SpriteInstance*& parent, Place& place) const;

    Movie* m_movie = nullptr;
    uint64_t m_serial = 0;
    ActionRunner* m_runner = nullptr;
    std::map<const RawCharacter*, std::shared_ptr<ButtonDef>> m_defs;
    std::map<const Shape*, ShapeGeometry> m_hitShapes;
    const DisplayObject* m_over = nullptr; // the button under the pointer
    SpriteInstance* m_overParent = nullptr;
    const DisplayObject* m_pressed = nullptr; // the button pressed, while held
    SpriteInstance* m_pressedParent = nullptr;
    Place m_overPlace, m_pressedPlace;
    ButtonState m_state = ButtonState::Up;
};

} // namespace swf
