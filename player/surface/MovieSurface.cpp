#include "MovieSurface.h"

#include "swf/render/PainterRenderer.h"

#include <QContextMenuEvent>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>
#include <stdexcept>

namespace {
// After a stall (a modal loop, a slow machine) the clock does not race to
// catch up more than this many frames at once.
constexpr int kMaxCatchUp = 4;
} // namespace

MovieSurface::MovieSurface(QWidget* parent) : QWidget(parent), m_movie(std::make_unique<swf::Movie>()) {
    setContextMenuPolicy(Qt::PreventContextMenu);
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_clock.setTimerType(Qt::PreciseTimer);
    connect(&m_clock, &QTimer::timeout, this, &MovieSurface::tick);
}

MovieSurface::~MovieSurface() = default;

void MovieSurface::setMovie(const QString& fullPath) {
    auto next = std::make_unique<swf::Movie>();
    std::string error;
    if (!next->loadFile(fullPath.toStdString(), &error)) throw std::runtime_error(error);
    m_movie = std::move(next);
    // The Flash control starts a newly loaded movie playing.
    m_movie->play();
    m_clock.start(static_cast<int>(std::lround(1000.0 / m_movie->frameRate())));
    m_since.start();
    m_ticksDone = 0;
    m_pictureStale = true;
    m_drawn.clear();
    pictureMayHaveChanged();
}

void MovieSurface::requireMovie() const {
    if (!m_movie->isLoaded()) throw std::runtime_error("no movie loaded");
}

void MovieSurface::play() {
    requireMovie();
    m_movie->play();
    if (!m_clock.isActive()) {
        m_clock.start(static_cast<int>(std::lround(1000.0 / m_movie->frameRate())));
        m_since.start();
        m_ticksDone = 0;
    }
}

void MovieSurface::stop() {
    m_movie->stop();
}

bool MovieSurface::isPlaying() const {
    return m_movie->isPlaying();
}

int MovieSurface::currentFrame() const {
    return m_movie->isLoaded() ? m_movie->currentFrame() : 0;
}

int MovieSurface::totalFrames() const {
    return m_movie->isLoaded() ? m_movie->frameCount() : 0;
}

void MovieSurface::gotoFrame(int frame) {
    requireMovie();
    if (frame < 0 || frame >= m_movie->frameCount())
        throw std::out_of_range("frame " + std::to_string(frame) + " is not in the movie");
    m_movie->gotoFrame(frame);
    pictureMayHaveChanged();
}

void MovieSurface::setBackgroundColor(int rgb) {
    const QColor c(QRgb(static_cast<unsigned>(rgb) & 0xffffffu));
    if (c == m_background) return;
    m_background = c;
    m_pictureStale = true;
    update();
}

void MovieSurface::setMenu(bool) {
    // There never is a menu; the policy set at construction stays.
}

void MovieSurface::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
}

void MovieSurface::tick() {
    if (!m_movie->isLoaded()) return;
    // Ticks follow the wall clock, so a late timer does not slow the movie.
    const double period = 1000.0 / m_movie->frameRate();
    const qint64 due = static_cast<qint64>(m_since.elapsed() / period) + 1;
    int steps = static_cast<int>(std::clamp<qint64>(due - m_ticksDone, 1, kMaxCatchUp));
    m_ticksDone = std::max(m_ticksDone + steps, due - 1);
    while (steps-- > 0)
        m_movie->advance();
    pictureMayHaveChanged();
}

void MovieSurface::pictureMayHaveChanged() {
    if (!isVisible() && m_picture.isNull()) return; // drawn on first paint
    if (m_pictureStale || m_picture.isNull()) {
        update();
        return;
    }
    if (m_movie->revision() == m_paintedRevision) return;
    const QSize pixels = m_picture.size();
    const QTransform view = swf::DisplayListRenderer::showAll(m_movie->stage(), pixels);
    std::vector<swf::DrawItem> now = m_renderer.collect(*m_movie, view);
    QRect changed = swf::DisplayListRenderer::changedArea(m_drawn, now);
    const QRect stage = view.mapRect(QRectF(m_movie->stage().xMin, m_movie->stage().yMin,
                                            m_movie->stage().width(), m_movie->stage().height()))
                            .toAlignedRect() &
                        m_picture.rect();
    changed &= stage;
    m_drawn = std::move(now);
    m_paintedRevision = m_movie->revision();
    if (changed.isEmpty()) return;
    swf::PainterRenderer painter(m_picture);
    painter.setClip(changed);
    m_renderer.render(*m_movie, painter, view);
    ++m_renderCount;
    const qreal dpr = devicePixelRatioF();
    update(QRectF(changed.x() / dpr, changed.y() / dpr, changed.width() / dpr, changed.height() / dpr)
               .toAlignedRect()
               .adjusted(-1, -1, 1, 1));
}

// The picture is kept in device pixels; paintEvent() maps it to the widget.
void MovieSurface::renderFull(const QSize& pixels) {
    if (m_picture.size() != pixels) m_picture = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    if (m_movie->isLoaded()) {
        const QTransform view = swf::DisplayListRenderer::showAll(m_movie->stage(), pixels);
        swf::PainterRenderer painter(m_picture);
        m_renderer.render(*m_movie, painter, view);
        m_drawn = m_renderer.collect(*m_movie, view);
        // The bands beside or above and below the stage take the surface's
        // own colour.
        const QRect inner = view.mapRect(QRectF(m_movie->stage().xMin, m_movie->stage().yMin,
                                                m_movie->stage().width(), m_movie->stage().height()))
                                .toAlignedRect() &
                            m_picture.rect();
        const QRect all = m_picture.rect();
        QPainter p(&m_picture);
        p.fillRect(QRect(all.left(), all.top(), all.width(), inner.top() - all.top()), m_background);
        p.fillRect(QRect(all.left(), inner.bottom() + 1, all.width(), all.bottom() - inner.bottom()),
                   m_background);
        p.fillRect(QRect(all.left(), inner.top(), inner.left() - all.left(), inner.height()), m_background);
        p.fillRect(QRect(inner.right() + 1, inner.top(), all.right() - inner.right(), inner.height()),
                   m_background);
        m_paintedRevision = m_movie->revision();
    } else {
        m_picture.fill(m_background);
        m_drawn.clear();
    }
    m_pictureStale = false;
    ++m_renderCount;
}

void MovieSurface::resizeEvent(QResizeEvent* event) {
    m_pictureStale = true;
    QWidget::resizeEvent(event);
}

void MovieSurface::paintEvent(QPaintEvent* event) {
    const qreal dpr = devicePixelRatioF();
    const QSize pixels(std::max(1, static_cast<int>(std::lround(width() * dpr))),
                       std::max(1, static_cast<int>(std::lround(height() * dpr))));
    if (m_pictureStale || m_picture.size() != pixels)
        renderFull(pixels);
    else
        pictureMayHaveChanged();
    QPainter p(this);
    const QRect r = event->rect();
    p.drawImage(r, m_picture, QRectF(r.x() * dpr, r.y() * dpr, r.width() * dpr, r.height() * dpr));
}
