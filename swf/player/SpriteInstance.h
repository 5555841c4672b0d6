#pragma once
// The display list as it plays: the root movie and every placed sprite is
// a SpriteInstance with its own frame, play state and children by depth.
#include "swf/format/Types.h"
#include "swf/player/Dictionary.h"
#include "swf/render/ShapeGeometry.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace swf {

class SoundSink;
class ActionRunner;
class SpriteInstance;

// State every instance of one movie shares.
struct PlayerContext {
    const Dictionary* dictionary = nullptr;
    SoundSink* sound = nullptr;
    ActionRunner* actions = nullptr;
    // Grows with every change that can alter the picture.
    uint64_t revision = 0;
    // Live display objects; placements beyond kMaxObjects are refused so
    // that sprites placing each other cannot grow without end.
    size_t objectCount = 0;
    static constexpr size_t kMaxObjects = 200000;
    // Objects created since the frame clock last ticked. Sprites that place
    // themselves over and over can ask for endless creations without ever
    // holding many objects at once; past this budget placements are refused
    // until the next tick.
    size_t createdThisTick = 0;
    static constexpr size_t kMaxCreationsPerTick = 100000;
    static constexpr int kMaxNesting = 64;
    // Timeline placements without a name are called instance1, instance2
    // ... in the order they are made, as Flash Player names them.
    uint32_t instanceNames = 0;
    // The stage's colour: the first SetBackgroundColor the player meets
    // sets it, in the root or in a movie loaded into a level; later ones
    // leave it.
    Rgba background{255, 255, 255, 255};
    bool backgroundSet = false;
    // The clip a script gave the keyboard focus (Selection.setFocus), which
    // shows Flash Player's yellow focus rectangle; none when the focus is
    // elsewhere or the rectangle is turned off.
    const SpriteInstance* focusRect = nullptr;
    // The movie's SWF version: how a few timeline rules go.
    int version = 10;
    Rect stage; // the movie's frame size (twips), for Stage and bounds
    // The folder the movie was read from (empty: none); scripts may load
    // the files in it, and nothing outside it.
    std::string folder;
};

struct DisplayObject {
    DisplayObject() = default;
    DisplayObject(const DisplayObject&) = delete;
    DisplayObject& operator=(const DisplayObject&) = delete;
    ~DisplayObject();
    PlayerContext* context = nullptr;
    uint16_t characterId = 0;
    // The dictionary characterId is an id of: null for the movie's own,
    // another movie's for what a sprite imported from it places.
    const Dictionary* dictionary = nullptr;
    // The character as its defining movie has it: the dictionary its own
    // references (fonts, bitmaps, children) are read in, and its id there.
    Dictionary::Resolved definition() const;
    int depth = 0;
    Character character;
    Matrix matrix;
    ColorTransform colorTransform;
    uint16_t ratio = 0;
    std::string name;
    uint16_t clipDepth = 0; // > 0: a mask over the depths up to this one
    bool visible = true;
    uint8_t blendMode = 0;
    // Flash 8 effects. Filters draw the object into a bitmap of its own, as
    // cacheAsBitmap does, and change that bitmap before it is shown.
    // opaqueBackground fills the object's bounds behind it. scrollRect (in
    // the object's own twips) shows only that rectangle, moved to the
    // object's origin. scale9Grid (twips, the sprite's own space) keeps the
    // corners of a sprite's shapes unscaled when the sprite is scaled.
    std::vector<Filter> filters;
    bool cacheAsBitmap = false;
    std::optional<Rgba> opaqueBackground;
    std::optional<Rect> scrollRect;
    std::optional<Rect> scale9Grid;
    int placedFrame = -1; // the parent's frame that created this instance
    // The clip event handlers of the placement (PlaceObject2/3), as stored,
    // for the action runner; they live as long as the movie.
    const std::vector<uint8_t>* clipActions = nullptr;
    std::unique_ptr<SpriteInstance> sprite; // when the character is a sprite
};

// What a script drew into a clip with the drawing API (beginFill, lineTo
// ...), shown beneath the clip's children. avm1's Drawing keeps it; the pen
// and the open fill are kept with the shapes, so a copy carries them too.
struct ClipDrawing {
    ShapeGeometry geometry; // bounds: the edges' own, without the strokes
    QPointF pen;            // twips
    QPointF fillStart;      // where the open fill began
    bool fillOpen = false;  // the last layer's first fill takes the edges
    bool lineOn = false;    // the last layer's last line takes the edges
    LineStyle line;         // the line style edges get while lineOn
    uint64_t serial = 0;    // grows with every change, for redraw tracking
    // Edges and layers drawn; past the cap further drawing is ignored, so a
    // runaway script cannot take all memory.
    size_t parts = 0;
    static constexpr size_t kMaxParts = 500000;
};

class SpriteInstance {
public:
    // `dictionary` is where the timeline's character ids are looked up:
    // the movie's own when null, another movie's for a sprite imported
    // from it.
    SpriteInstance(const Timeline& timeline, PlayerContext& context, int nesting = 0,
                   const Dictionary* dictionary = nullptr);
    ~SpriteInstance();

    // Shows the first frame (once, after creation).
    void start();
    // One tick of the frame clock: children first, then this timeline.
    void tick();
    // Moves to a frame (from 0, clamped) with the display list that playing
    // there gives; runs that frame's actions. The play state is unchanged.
    void gotoFrame(int frame);
    void play() { m_playing = true; }
    void stop() { m_playing = false; }
    bool isPlaying() const { return m_playing; }

    int currentFrame() const { return m_frame; }
    int frameCount() const { return m_timeline->frameCount(); }
    const Timeline& timeline() const { return *m_timeline; }
    PlayerContext& context() const { return *m_context; }
    const Dictionary* dictionary() const { return m_dictionary ? m_dictionary : m_context->dictionary; }
    const std::map<int, std::unique_ptr<DisplayObject>>& children() const { return m_children; }
    DisplayObject* childAt(int depth);

    // Clips that scripts make and remove (attachMovie, createEmptyMovieClip,
    // duplicateMovieClip, removeMovieClip, swapDepths). Depths from
    // kScriptDepths up belong to scripts: going back on the timeline keeps
    // them, as in Flash Player. `timeline` gives an empty clip its frames
    // when `characterId` is 0; it must outlive the clip.
    static constexpr int kScriptDepths = 16384;
    DisplayObject* placeScripted(uint16_t characterId, const Timeline* timeline, int depth, const std::string& name);
    bool removeAt(int depth);
    void swapDepths(int a, int b);
    // unloadMovie: the clip stays where it is but its children and drawing
    // go and it plays `empty` (one empty frame, outliving the clip) from
    // then on, stopped.
    void unloadContent(const Timeline& empty);
    // loadMovie of a movie file: its root timeline, whose character ids are
    // `dictionary`'s, takes the place of what the clip showed and plays from
    // its first frame. Both must outlive the clip.
    void loadContent(const Timeline& timeline, const Dictionary* dictionary);

    // The clip that holds this one and this one's place in it; none for a
    // movie's root.
    SpriteInstance* parent() const { return m_parent; }
    DisplayObject* placement() const { return m_placement; }
    // This clip's space to its root's (the placements' matrices on the way).
    Matrix toRoot() const;
    // A clip without a placement (a movie's root) keeps the colour
    // transform scripts give it (Color) here; it tints all the clip draws.
    const ColorTransform& ownColorTransform() const { return m_ownColors; }
    ColorTransform& editOwnColorTransform() { return m_ownColors; }

    // The drawing API's shapes: null until a script draws.
    const ClipDrawing* drawing() const { return m_drawing.get(); }
    ClipDrawing& editDrawing(); // made when first asked for
    void clearDrawing();
    void setDrawing(const ClipDrawing& copy);

    // setMask: `mask` (a clip elsewhere on the stage) shows this clip only
    // inside its shapes and is not drawn itself. Null clears it. The link
    // goes when either clip goes.
    void setMask(SpriteInstance* mask);
    SpriteInstance* mask() const { return m_mask; }
    SpriteInstance* maskedClip() const { return m_maskOf; }

private:
    enum class Mode { Play, Seek };
    void enterFrame(int frame, Mode mode);
    void runFrame(int frame, Mode mode);
    void place(const PlaceObject& p, int frame);
    void rewindTo(int frame);
    // Whether a move naming another character replaces one of this id.
    bool replaceableId(uint16_t characterId) const;
    void startPlaced();
    std::unique_ptr<DisplayObject> create(uint16_t characterId, int depth, int frame);
    void touch() { ++m_context->revision; }

    const Timeline* m_timeline;
    PlayerContext* m_context;
    const Dictionary* m_dictionary = nullptr; // null: the movie's
    std::map<int, std::unique_ptr<DisplayObject>> m_children;
    int m_frame = -1;
    int m_nesting = 0;
    std::vector<std::pair<int, SpriteInstance*>> m_placed; // to start once the frame is built
    bool m_playing = true;
    SpriteInstance* m_parent = nullptr;
    DisplayObject* m_placement = nullptr;
    std::unique_ptr<ClipDrawing> m_drawing;
    SpriteInstance* m_mask = nullptr;   // the clip masking this one
    SpriteInstance* m_maskOf = nullptr; // the clip this one masks
    ColorTransform m_ownColors;
};

} // namespace swf
