/*
 * Turns GIF bytes into full-size frames that can be shown one after another. fromData lets giflib
 * pull the bytes through readFromMemory and walks the records in file order. Extension records
 * fill a Control, and the next image record uses it to draw onto one canvas that lasts the whole
 * decode. A copy of that canvas becomes the frame; disposal then alters the canvas for the next
 * image and the Control is reset. An error or a passed limit during the walk ends it, and the
 * frames finished by then are the result.
 */
#include "GifAnimation.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace controls {

namespace {

// Limits that keep a damaged or hostile file from exhausting memory: the
// launcher's pictures are a few hundred pixels square with a few frames.
constexpr int kMaxScreenSide = 4096;
constexpr qint64 kMaxImagePixels = 16LL * 1024 * 1024;
// Summed over all frames at screen size, since each frame is stored whole: a screen of 4096 by
// 4096 is 16M pixels, so four frames fit and a fifth is refused.
constexpr qint64 kMaxComposedPixels = 64LL * 1024 * 1024;

// pos stays at or below size, so the unread remainder size - pos cannot wrap below zero. The bytes
// are borrowed, so the array must outlive the decoder.
struct MemoryInput {
    const GifByteType* data;
    size_t size;
    size_t pos;
};

// Hands over just what is left when giflib asks for more; the short count tells it that the data
// has ended.
int readFromMemory(GifFileType* gif, GifByteType* buffer, int length) {
    auto* input = static_cast<MemoryInput*>(gif->UserData);
    const size_t n = std::min(size_t(std::max(length, 0)), input->size - input->pos);
    std::memcpy(buffer, input->data + input->pos, n);
    input->pos += n;
    return int(n);
}

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int ignored = 0;
        DGifCloseFile(gif, &ignored);
    }
};

// What the graphic control extensions before an image said.
struct Control {
    int disposal = 0;
    // -1 matches no pixel, since pixels are bytes of 0 to 255.
    int transparent = -1;
    int delay = 0; // the largest of several
    bool seen = false;
};

QRgb colourOf(const ColorMapObject* map, int index) {
    if (!map || index < 0 || index >= map->ColorCount)
        return qRgb(0, 0, 0); // an index past the table draws black
    const GifColorType& c = map->Colors[index];
    return qRgb(c.Red, c.Green, c.Blue);
}

} // namespace

// Widened before multiplying, then clamped: 12 gives 120 ms, 1 gives 10 and is raised to 50, 65535
// gives 655350 and is held to 10000.
int GifAnimation::frameDelay(int storedHundredths) {
    const long long ms = (long long)std::max(storedHundredths, 0) * 10;
    return int(std::clamp<long long>(ms, kMinDelayMs, kMaxDelayMs));
}

std::optional<GifAnimation> GifAnimation::fromData(const QByteArray& bytes, QString* error) {
    auto fail = [&](const QString& why) -> std::optional<GifAnimation> {
        if (error) *error = why;
        return std::nullopt;
    };
    MemoryInput input{reinterpret_cast<const GifByteType*>(bytes.constData()), size_t(bytes.size()), 0};
    int openError = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&input, readFromMemory, &openError));
    if (!gif) return fail(QStringLiteral("no GIF: %1").arg(QString::fromLatin1(GifErrorString(openError))));
    const int width = gif->SWidth;
    const int height = gif->SHeight;
    if (width <= 0 || height <= 0) return fail(QStringLiteral("the logical screen is empty"));
    if (width > kMaxScreenSide || height > kMaxScreenSide)
        return fail(QStringLiteral("the logical screen is too large"));

    GifAnimation animation;
    animation.m_screen = QSize(width, height);
    // Straight alpha lets colours be written into the rows as they are; only the finished frame is
    // premultiplied.
    QImage canvas(width, height, QImage::Format_ARGB32);
    canvas.fill(Qt::transparent);
    // The background colour that disposal 2 restores, when the global table has it.
    const QRgb background = gif->SColorMap && gif->SBackGroundColor < gif->SColorMap->ColorCount
                                ? colourOf(gif->SColorMap, gif->SBackGroundColor)
                                : qRgba(0, 0, 0, 0);
    Control control;
    std::vector<GifPixelType> line;
    qint64 composed = 0;
    bool done = false;
    while (!done) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) break;
        switch (record) {
        case EXTENSION_RECORD_TYPE: {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) {
                done = true;
                break;
            }
            // block[0] is the length of the sub-block and the data follow it. A packed byte of
            // 0x09 gives disposal 2 and, by its lowest bit, a transparent index; delay bytes 0x2C
            // 0x01 give 300 hundredths.
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
                const int packed = block[1];
                const int delay = block[2] | (block[3] << 8);
                // Several control blocks before one image: the last one's
                // disposal and transparency, the largest delay.
                control.disposal = (packed >> 2) & 7;
                control.transparent = (packed & 1) ? block[4] : -1;
                control.delay = control.seen ? std::max(control.delay, delay) : delay;
                control.seen = true;
            }
            // The remaining sub-blocks are read through to the null block, also for extensions not
            // used here, so that the next read starts at a record.
            while (block) {
                if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) {
                    done = true;
                    break;
                }
            }
            break;
        }
        case IMAGE_DESC_RECORD_TYPE: {
            if (DGifGetImageDesc(gif.get()) == GIF_ERROR) {
                done = true;
                break;
            }
            const GifImageDesc& desc = gif->Image;
            const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
            if (qint64(desc.Width) * desc.Height > kMaxImagePixels || desc.Width <= 0 || desc.Height <= 0 ||
                composed + qint64(width) * height > kMaxComposedPixels) {
                done = true;
                break;
            }
            line.resize(size_t(desc.Width));
            // Rows arrive in file order; interlaced images store every 8th
            // row from 0, every 8th from 4, every 4th from 2, every 2nd from 1.
            std::vector<int> rows;
            // For ten rows the order is 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
            if (desc.Interlace) {
                const int starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
                for (int pass = 0; pass < 4; ++pass)
                    for (int y = starts[pass]; y < desc.Height; y += steps[pass])
                        rows.push_back(y);
            } else {
                for (int y = 0; y < desc.Height; ++y)
                    rows.push_back(y);
            }
            // Taken before the first row is drawn, because disposal 3 brings back what this frame
            // covers.
            const QImage before = control.disposal == 3 ? canvas.copy() : QImage();
            bool complete = true;
            for (int y : rows) {
                if (DGifGetLine(gif.get(), line.data(), desc.Width) == GIF_ERROR) {
                    complete = false;
                    break;
                }
                const int screenY = desc.Top + y;
                // Goes on instead of stopping: in an interlaced image a row below the screen can
                // come before rows that are on it, and the decoder gives them up in turn.
                if (screenY >= height) continue;
                auto* out = reinterpret_cast<QRgb*>(canvas.scanLine(screenY));
                for (int x = 0; x < desc.Width; ++x) {
                    const int screenX = desc.Left + x;
                    if (screenX >= width) break;
                    if (line[size_t(x)] == control.transparent) continue;
                    out[screenX] = colourOf(map, line[size_t(x)]);
                }
            }
            if (!complete) {
                done = true; // a frame cut short is not shown
                break;
            }
            GifFrame frame;
            // The conversion makes a separate image, so later drawing on the canvas leaves this
            // frame alone.
            frame.image = canvas.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            frame.delayMs = frameDelay(control.delay);
            animation.m_frames.push_back(std::move(frame));
            composed += qint64(width) * height;
            // Dispose of the frame before the next one is drawn.
            const QRect area = QRect(desc.Left, desc.Top, desc.Width, desc.Height) & canvas.rect();
            if (control.disposal == 2) {
                // Restore to the background: a frame with a transparent
                // colour leaves the area transparent (so the parent's picture
                // shows), otherwise the logical screen's background colour.
                const QRgb fill = control.transparent >= 0 ? qRgba(0, 0, 0, 0) : background;
                // right() and bottom() are inclusive, hence the + 1 below: left 10 and width 5
                // give right 14. For an area wholly off the screen the loop does not run.
                for (int y = area.top(); y <= area.bottom(); ++y) {
                    auto* out = reinterpret_cast<QRgb*>(canvas.scanLine(y));
                    std::fill(out + area.left(), out + area.right() + 1, fill);
                }
            } else if (control.disposal == 3) {
                canvas = before;
            }
            // The values hold for one image; without the reset the next one would inherit this
            // transparency and disposal.
            control = Control();
            break;
        }
        case TERMINATE_RECORD_TYPE:
        default:
            done = true;
            break;
        }
    }
    if (animation.m_frames.empty()) return fail(QStringLiteral("the GIF holds no complete frame"));
    return animation;
}

} // namespace controls
