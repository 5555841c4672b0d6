#pragma once
// What a lesson window asks of the surface that plays its movies: the few
// operations the old Flash control offered. Frame numbers are counted from 0,
// as that control counted them (CurrentFrame of the first frame is 0), and
// currentFrame() and gotoFrame() share that numbering. Errors are thrown as
// exceptions derived from std::exception; callers guard them.
#include <QString>

class QWidget;

class FlashControl {
public:
    virtual ~FlashControl() = default;

    // Loads the movie file at a full path; it replaces what was shown.
    virtual void setMovie(const QString& fullPath) = 0;
    // Starts or resumes playback.
    virtual void play() = 0;
    // The frame on screen, from 0.
    virtual int currentFrame() const = 0;
    // The frame count of the loaded movie (0 when none is loaded).
    virtual int totalFrames() const = 0;
    // Moves the movie to a frame, from 0. A frame past the last one is no
    // error: the movie goes to its last frame and stops there, as the Flash
    // control did.
    virtual void gotoFrame(int frame) = 0;
    // 0xRRGGBB painted where the movie does not paint.
    virtual void setBackgroundColor(int rgb) = 0;
    // The control's own context menu. There never is one; the call is kept
    // so that callers can say what they want.
    virtual void setMenu(bool enabled) = 0;
    // The widget to place in a window.
    virtual QWidget* widget() = 0;

    // Not in the old control: the grown-up's pause. Paused, the movie, its
    // scripts and its sound stand still where they are; resuming goes on
    // from there. Loading another movie ends a pause. A surface without
    // sound or clock of its own has nothing to pause.
    virtual void setPaused(bool paused) { (void)paused; }
    virtual bool isPaused() const { return false; }
};
