#pragma once
// Plays a SWF movie in a widget: a frame clock at the movie's frame rate
// drives the engine, and the widget repaints only when the picture changed.
// The movie is shown whole ("show all"), centred; the surface's background
// colour fills the bands around it, the movie's own stage colour is behind
// its shapes. There is never a context menu.
#include "FlashControl.h"

#include "swf/player/Movie.h"
#include "swf/render/DisplayListRenderer.h"

#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <memory>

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

    // For tools and tests: the engine, and how many pictures were drawn.
    swf::Movie& movie() { return *m_movie; }
    bool isPlaying() const;
    void stop();
    int renderCount() const { return m_renderCount; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void tick();
    // Brings the picture up to date with the movie, redrawing only the area
    // that changed, and asks for that area to be shown.
    void pictureMayHaveChanged();
    void renderFull(const QSize& pixels);
    void requireMovie() const;

    std::unique_ptr<swf::Movie> m_movie;
    swf::DisplayListRenderer m_renderer;
    QTimer m_clock;
    QElapsedTimer m_since;
    qint64 m_ticksDone = 0;
    QImage m_picture;
    std::vector<swf::DrawItem> m_drawn; // what the picture shows
    uint64_t m_paintedRevision = ~uint64_t(0);
    bool m_pictureStale = true;
    QColor m_background = Qt::white;
    int m_renderCount = 0;
};
