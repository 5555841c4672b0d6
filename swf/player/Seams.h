#pragma once
// The interfaces through which later stages plug into the engine: sound,
// ActionScript. With none attached the engine plays silently and the root
// timeline loops after its last frame.
#include "swf/format/Types.h"

#include <cstdint>
#include <span>

namespace swf {

class SpriteInstance;
struct DisplayObject;

// Receives the movie's sounds at the moments the timeline reaches them.
// The default does nothing.
class SoundSink {
public:
    virtual ~SoundSink() = default;
    // An event sound started by StartSound or StartSound2 (`sound` is null
    // when the id names no DefineSound).
    virtual void startSound(const SoundDefinition* sound, const StartSound& start) {
        (void)sound;
        (void)start;
    }
    // The stream sound of a timeline (root or sprite instance) is announced...
    virtual void streamHead(const SpriteInstance& timeline, const SoundStreamHead& head) {
        (void)timeline;
        (void)head;
    }
    // ...and each frame played hands on its block.
    virtual void streamBlock(const SpriteInstance& timeline, std::span<const uint8_t> block) {
        (void)timeline;
        (void)block;
    }
    // The timeline jumped (go-to), so its stream must resynchronise.
    virtual void streamSeek(const SpriteInstance& timeline, int frame) {
        (void)timeline;
        (void)frame;
    }
    // A timeline instance is being destroyed: its stream sound ends.
    virtual void timelineGone(const SpriteInstance& timeline) { (void)timeline; }

    // Sounds started by scripts (ActionScript's Sound object). A channel is
    // the clip a Sound object was made for; null is the movie as a whole.
    // `offset` is in seconds from the sound's start; `loops` at least 1.
    virtual void startScriptSound(const SpriteInstance* channel, const SoundDefinition& sound, double offset,
                                  int loops) {
        (void)channel;
        (void)sound;
        (void)offset;
        (void)loops;
    }
    // Stops the channel's sounds started by scripts, or only those of
    // `sound`; the null channel stops every sound of the movie, timeline
    // sounds included (the StopSounds action too).
    virtual void stopScriptSounds(const SpriteInstance* channel, const SoundDefinition* sound) {
        (void)channel;
        (void)sound;
    }
    // Volume and channel mix (percent) of a channel; the null channel's
    // applies to every sound of the movie, on top of a clip channel's own.
    struct Mix {
        int volume = 100;
        int leftToLeft = 100, leftToRight = 0;
        int rightToLeft = 0, rightToRight = 100;
        bool operator==(const Mix&) const = default;
    };
    virtual void setChannelMix(const SpriteInstance* channel, const Mix& mix) {
        (void)channel;
        (void)mix;
    }
};

// Runs the DoAction bytes of a frame when playing reaches it, in the
// context of the timeline that holds them. It may stop, play or move that
// timeline.
class ActionRunner {
public:
    virtual ~ActionRunner() = default;
    virtual void runFrameActions(SpriteInstance& timeline, std::span<const uint8_t> actions) = 0;
    // The engine finished a tick, a go-to or a load of the movie whose root
    // this is: Flash Player runs the frame scripts the tick reached now.
    virtual void afterFrame(SpriteInstance& root) { (void)root; }
    // A timeline instance is being destroyed; the runner drops what refers
    // to it.
    virtual void timelineGone(SpriteInstance& timeline) { (void)timeline; }
    // A display object of any kind is being destroyed (after its timeline,
    // if it has one); nothing may find it by its address any more.
    virtual void displayObjectGone(const DisplayObject& object) { (void)object; }
    // A button's actions for a pointer transition, run in the context of
    // the timeline that holds the button. By default as frame actions there.
    virtual void runButtonActions(SpriteInstance& timeline, const DisplayObject& button,
                                  std::span<const uint8_t> actions) {
        (void)button;
        runFrameActions(timeline, actions);
    }
    // Whether a clip acts as a button (scripts gave it pointer handlers):
    // the pointer then stops at it and its transitions come here too.
    virtual bool clipTakesPointer(SpriteInstance& clip) {
        (void)clip;
        return false;
    }
    // A button's pointer transition (the condition bit of its actions),
    // after those actions ran, for handlers scripts gave the button; or a
    // clip's that takes the pointer.
    virtual void buttonTransition(SpriteInstance& timeline, const DisplayObject& button, uint16_t condition) {
        (void)timeline;
        (void)button;
        (void)condition;
    }
};

} // namespace swf
