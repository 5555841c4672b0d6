#pragma once
// Plays a SWF movie in a widget: a frame clock at the movie's frame rate
// drives the engine, and the widget repaints only when the picture changed.
// The movie is shown whole ("show all"), centred; the surface's background
// colour fills the bands around it, the movie's own stage colour is behind
// its shapes. There is never a context menu.
#include "Backdrop.h"
#include "FlashControl.h"

#include "swf/button/MovieGraphics.h"
#include "swf/player/Movie.h"
#include "swf/render/DisplayListRenderer.h"

#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace tovalin::audio {
class AudioPath;
}
namespace tovalin::sound {
class MovieSound;
}
namespace swf::avm1 {
class Runner;
}

class MovieSurface : public QWidget, public FlashControl {
    Q_OBJECT

public:
    explicit MovieSurface(QWidget* parent = nullptr);
    ~MovieSurface() override;

    // FlashControl. Frames are numbered from 0.
    void setMovie(const QString& fullPath) override;
    void play() override;
    int currentFrame() const override;
    int totalFrames() const override;
    void gotoFrame(int frame) override;
    void setBackgroundColor(int rgb) override;
    void setMenu(bool enabled) override;
    QWidget* widget() override { return this; }
    // The clock stops and so does the program's sound output, which keeps
    // the movie's voices where they are.
    void setPaused(bool paused) override;
    bool isPaused() const override { return m_paused; }

    // For tools and tests: the engine, and how many pictures were drawn.
    swf::Movie& movie() { return *m_movie; }
    bool isPlaying() const;
    void stop();
    int renderCount() const { return m_renderCount; }
    // The size of the picture last drawn, in device pixels: the widget's
    // size times its screen's pixel ratio, the movie's vectors drawn at it.
    QSize pictureSize() const { return m_picture.size(); }

    // The program's one audio path, through which every surface created
    // later plays its movie's sound; without one the surfaces are silent.
    static void setAudioPath(tovalin::audio::AudioPath* path);
    static tovalin::audio::AudioPath* audioPath();
    // Null when the surface plays without sound.
    tovalin::sound::MovieSound* sound() { return m_sound.get(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // The pointer reaches the movie's buttons; right-button presses never
    // do (the lesson window swallows them).
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    // Keys reach the movie's scripts (Key, keyDown and keyUp clip events)
    // once the movie was clicked; the window still hears them too.
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void tick();
    // Brings the picture up to date with the movie, redrawing only the area
    // that changed, and asks for that area to be shown.
    void pictureMayHaveChanged();
    void renderFull(const QSize& pixels);
    void requireMovie() const;
    // A widget position in the movie's stage coordinates (twips).
    QPointF toStage(QPointF position) const;
    // The pointer to the scripts: clip events and Mouse listeners.
    void pointerToScripts(int event, QPointF stageTwips);
    // After a button changed: redraw, and a hand pointer over a button.
    void buttonsChanged(bool changed);

    std::unique_ptr<swf::Movie> m_movie;
    tovalin::audio::AudioPath* m_audio = nullptr;
    std::unique_ptr<tovalin::sound::MovieSound> m_sound; // declared after the movie: detaches first
    std::unique_ptr<swf::avm1::Runner> m_actions;         // the movie's scripts; likewise
    swf::DisplayListRenderer m_renderer;
    swf::MovieGraphics m_graphics; // bitmaps, texts, buttons of m_movie
    QTimer m_clock;
    QElapsedTimer m_since;
    qint64 m_ticksDone = 0;
    QImage m_picture;
    qreal m_pictureDpr = 1; // device pixels of the picture per widget pixel
    std::vector<swf::DrawItem> m_drawn; // what the picture shows
    Backdrop m_backdrop;
    QImage m_scratch; // parts of the picture are drawn here first
    bool m_pictureStale = true;
    QColor m_background = Qt::white;
    int m_renderCount = 0;
    bool m_paused = false;
};
