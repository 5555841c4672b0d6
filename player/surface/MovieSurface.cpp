#include "MovieSurface.h"

#include "swf/render/PainterRenderer.h"

#include "AudioOutput.h"
#include "swf/avm1/KeyCodes.h"
#include "swf/avm1/Runner.h"
#include "swf/sound/MovieSound.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {
// After a stall (a modal loop, a slow machine) the clock does not race to
// catch up more than this many frames at once.
constexpr int kMaxCatchUp = 4;
tovalin::audio::AudioPath* g_audioPath = nullptr;
} // namespace

void MovieSurface::setAudioPath(tovalin::audio::AudioPath* path) {
    g_audioPath = path;
}

tovalin::audio::AudioPath* MovieSurface::audioPath() {
    return g_audioPath;
}

MovieSurface::MovieSurface(QWidget* parent)
    : QWidget(parent), m_movie(std::make_unique<swf::Movie>()), m_audio(g_audioPath) {
    if (m_audio) m_sound = std::make_unique<tovalin::sound::MovieSound>(m_audio->mixer());
    m_actions = std::make_unique<swf::avm1::Runner>();
    // What scripts trace, and the calls a children's player refuses
    // (network, programs), go to the log.
    m_actions->onTrace = [](const std::string& s) { qDebug("movie trace: %s", s.c_str()); };
    m_actions->onLog = [](const std::string& s) { qInfo("movie script: %s", s.c_str()); };
    setContextMenuPolicy(Qt::PreventContextMenu);
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_clock.setTimerType(Qt::PreciseTimer);
    connect(&m_clock, &QTimer::timeout, this, &MovieSurface::tick);
}

MovieSurface::~MovieSurface() {
    // The launcher's cues go on sounding after a lesson closed paused.
    setPaused(false);
}

void MovieSurface::setPaused(bool paused) {
    if (paused == m_paused) return;
    m_paused = paused;
    if (m_audio) m_audio->setPaused(paused);
    if (paused) {
        m_clock.stop();
    } else if (m_movie->isLoaded()) {
        // The wall clock starts again from here: no frames are made up.
        m_clock.start(static_cast<int>(std::lround(1000.0 / m_movie->frameRate())));
        m_since.start();
        m_ticksDone = 0;
    }
}

void MovieSurface::setMovie(const QString& fullPath) {
    setPaused(false);
    auto next = std::make_unique<swf::Movie>();
    // The sound of the movie shown so far stops; loading enters the new
    // movie's first frame, which may start sounds.
    if (m_sound) m_sound->attach(next.get());
    m_movie->setActionRunner(nullptr);
    m_actions->attach(*next);
    std::string error;
    if (!next->loadFile(fullPath.toStdString(), &error)) {
        if (m_sound) m_sound->attach(m_movie.get());
        next->setActionRunner(nullptr);
        m_actions->attach(*m_movie);
        throw std::runtime_error(error);
    }
    m_movie = std::move(next);
    m_graphics.setMovie(m_movie.get());
    m_renderer.setCharacterDrawer(&m_graphics);
    // The Flash control starts a newly loaded movie playing.
    m_movie->play();
    m_clock.start(static_cast<int>(std::lround(1000.0 / m_movie->frameRate())));
    m_since.start();
    m_ticksDone = 0;
    m_pictureStale = true;
    m_drawn.clear();
    m_backdrop.reset();
    pictureMayHaveChanged();
}

void MovieSurface::requireMovie() const {
    if (!m_movie->isLoaded()) throw std::runtime_error("no movie loaded");
}

void MovieSurface::play() {
    requireMovie();
    m_movie->play();
    if (!m_clock.isActive() && !m_paused) {
        m_clock.start(static_cast<int>(std::lround(1000.0 / m_movie->frameRate())));
        m_since.start();
        m_ticksDone = 0;
    }
}

void MovieSurface::stop() {
    m_movie->stop();
    if (m_sound) m_sound->playStateChanged();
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
    // The Flash control did not fail a jump to a frame it did not have: it
    // went to the last frame it had and stopped there. Continuous play relies
    // on that when it pushes a movie that stands near its end.
    const int last = m_movie->frameCount() - 1;
    const bool pastTheEnd = frame > last;
    m_movie->gotoFrame(std::clamp(frame, 0, std::max(last, 0)));
    if (pastTheEnd) stop();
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

QPointF MovieSurface::toStage(QPointF position) const {
    const qreal dpr = devicePixelRatioF();
    const QSize pixels = m_picture.isNull() ? (QSizeF(size()) * dpr).toSize() : m_picture.size();
    const QTransform view = swf::DisplayListRenderer::showAll(m_movie->stage(), pixels);
    return view.inverted().map(position * dpr);
}

void MovieSurface::buttonsChanged(bool changed) {
    // Movies that draw a pointer of their own hide this one (Mouse.hide).
    const bool hidden = m_actions->vm() && m_actions->vm()->pointerHidden();
    setCursor(hidden ? Qt::BlankCursor : m_graphics.buttons().overButton() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (!changed) return;
    // A button's look is not part of the movie's revision: redraw all.
    m_pictureStale = true;
    update();
}

void MovieSurface::pointerToScripts(int event, QPointF stageTwips) {
    m_actions->mouse(static_cast<swf::avm1::Runner::Mouse>(event), stageTwips.x() / 20.0, stageTwips.y() / 20.0);
    pictureMayHaveChanged();
}

void MovieSurface::mouseMoveEvent(QMouseEvent* event) {
    if (!m_movie->isLoaded()) return;
    pointerToScripts(static_cast<int>(swf::avm1::Runner::Mouse::Move), toStage(event->position()));
    buttonsChanged(m_graphics.buttons().pointerMove(toStage(event->position())));
}

void MovieSurface::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (!m_movie->isLoaded() || event->button() != Qt::LeftButton) return;
    pointerToScripts(static_cast<int>(swf::avm1::Runner::Mouse::Down), toStage(event->position()));
    buttonsChanged(m_graphics.buttons().pointerDown(toStage(event->position())));
}

void MovieSurface::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (!m_movie->isLoaded() || event->button() != Qt::LeftButton) return;
    pointerToScripts(static_cast<int>(swf::avm1::Runner::Mouse::Up), toStage(event->position()));
    buttonsChanged(m_graphics.buttons().pointerUp(toStage(event->position())));
}

void MovieSurface::keyPressEvent(QKeyEvent* event) {
    const int code = swf::avm1::flashKeyCode(event->key());
    if (m_movie->isLoaded() && code && !event->isAutoRepeat()) {
        const QString text = event->text();
        m_actions->key(true, code, text.isEmpty() ? 0 : text.at(0).unicode());
        pictureMayHaveChanged();
    }
    QWidget::keyPressEvent(event);
}

void MovieSurface::keyReleaseEvent(QKeyEvent* event) {
    const int code = swf::avm1::flashKeyCode(event->key());
    if (m_movie->isLoaded() && code && !event->isAutoRepeat()) {
        const QString text = event->text();
        m_actions->key(false, code, text.isEmpty() ? 0 : text.at(0).unicode());
        pictureMayHaveChanged();
    }
    QWidget::keyReleaseEvent(event);
}

void MovieSurface::leaveEvent(QEvent* event) {
    if (m_movie->isLoaded()) buttonsChanged(m_graphics.buttons().pointerLeave());
    QWidget::leaveEvent(event);
}

void MovieSurface::tick() {
    if (!m_movie->isLoaded()) return;
    // Ticks follow the wall clock, so a late timer does not slow the movie.
    const double period = 1000.0 / m_movie->frameRate();
    const qint64 due = static_cast<qint64>(m_since.elapsed() / period) + 1;
    int steps = static_cast<int>(std::clamp<qint64>(due - m_ticksDone, 1, kMaxCatchUp));
    m_ticksDone = std::max(m_ticksDone + steps, due - 1);
    const bool followingSound = m_sound && m_sound->rootStreamVoice();
    if (followingSound) {
        // While the stream sound plays the root follows it, as Flash Player
        // does: the frames it lags behind run now and only the last is drawn;
        // none runs until the sound reaches the next frame.
        steps = m_sound->ticksDue(steps, m_audio->bufferedFrames());
        m_ticksDone = due;
    }
    while (steps-- > 0) {
        m_movie->advance();
        // A stream sound that starts here sets the pace from now on.
        if (!followingSound && m_sound && m_sound->rootStreamVoice()) break;
    }
    // Actions may have stopped the root: its stream then falls silent.
    if (m_sound) m_sound->playStateChanged();
    pictureMayHaveChanged();
}

void MovieSurface::pictureMayHaveChanged() {
    if (!isVisible() && m_picture.isNull()) return; // drawn on first paint
    if (m_pictureStale || m_picture.isNull()) {
        update();
        return;
    }
    // The items are compared even when no timeline changed: a script can
    // change what a field shows without touching the display list.
    const QSize pixels = m_picture.size();
    const QTransform view = swf::DisplayListRenderer::showAll(m_movie->stage(), pixels);
    std::vector<swf::DrawItem> now = m_renderer.collect(*m_movie, view);
    QRect changed = swf::DisplayListRenderer::changedArea(m_drawn, now);
    const QRect stage = view.mapRect(QRectF(m_movie->stage().xMin, m_movie->stage().yMin,
                                            m_movie->stage().width(), m_movie->stage().height()))
                            .toAlignedRect() &
                        m_picture.rect();
    changed &= stage;
    if (changed.isEmpty()) {
        m_drawn = std::move(now);
        return;
    }
    const std::optional<int> below =
        m_backdrop.prepare(*m_movie, m_renderer, &m_graphics, view, pixels, m_drawn, now);
    m_drawn = std::move(now);
    swf::PainterRenderer painter(m_picture);
    painter.setBitmapProvider(&m_graphics);
    painter.setClip(changed);
    painter.setScratch(&m_scratch);
    if (below) {
        painter.setBackdrop(&m_backdrop.picture());
        m_renderer.render(*m_movie, painter, view, swf::RootSlice{*below + 1});
    } else {
        m_renderer.render(*m_movie, painter, view);
    }
    ++m_renderCount;
    // The picture's own ratio: asking the widget costs a walk to its screen.
    const qreal dpr = m_pictureDpr;
    update(QRectF(changed.x() / dpr, changed.y() / dpr, changed.width() / dpr, changed.height() / dpr)
               .toAlignedRect()
               .adjusted(-1, -1, 1, 1));
}

// The picture is kept in device pixels; paintEvent() maps it to the widget.
void MovieSurface::renderFull(const QSize& pixels) {
    if (m_picture.size() != pixels) m_picture = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    m_backdrop.reset();
    if (m_movie->isLoaded()) {
        const QTransform view = swf::DisplayListRenderer::showAll(m_movie->stage(), pixels);
        swf::PainterRenderer painter(m_picture);
        painter.setBitmapProvider(&m_graphics);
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
    m_pictureDpr = dpr;
    // Every change of the movie is drawn where it happens (a tick, a jump,
    // input), so here the picture is only shown, unless it must be drawn
    // whole.
    if (m_pictureStale || m_picture.size() != pixels) renderFull(pixels);
    QPainter p(this);
    const QRect r = event->rect();
    p.drawImage(r, m_picture, QRectF(r.x() * dpr, r.y() * dpr, r.width() * dpr, r.height() * dpr));
}
