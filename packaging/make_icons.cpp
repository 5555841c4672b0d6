// Draws the program's menu icons from its own artwork: the first frame of a
// launcher icon's animation, cut to what it shows, centred on a square and
// scaled smoothly to each size of the hicolor theme.
//   tovalin-make-icons PICTURE.gif OUTDIR SIZE...
// writes OUTDIR/SIZExSIZE/apps/org.tovalin.Tovalin.png for each size.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <cstdio>

namespace {

// The smallest rectangle holding every pixel that is not fully transparent.
QRect drawnArea(const QImage& image) {
    QRect area;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) != 0) area |= QRect(x, y, 1, 1);
        }
    }
    return area.isEmpty() ? image.rect() : area;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 4) {
        std::fputs("usage: tovalin-make-icons PICTURE.gif OUTDIR SIZE...\n", stderr);
        return 2;
    }
    QImageReader reader(args[1]);
    const QImage frame = reader.read().convertToFormat(QImage::Format_ARGB32);
    if (frame.isNull()) {
        std::fprintf(stderr, "tovalin-make-icons: %s: %s\n", qPrintable(args[1]),
                     qPrintable(reader.errorString()));
        return 1;
    }
    const QImage drawn = frame.copy(drawnArea(frame));
    const int side = std::max(drawn.width(), drawn.height());
    QImage square(side, side, QImage::Format_ARGB32_Premultiplied);
    square.fill(Qt::transparent);
    {
        QPainter painter(&square);
        painter.drawImage((side - drawn.width()) / 2, (side - drawn.height()) / 2, drawn);
    }
    for (int i = 3; i < args.size(); ++i) {
        const int size = args[i].toInt();
        if (size <= 0) return 2;
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(args[2]).arg(size);
        QDir().mkpath(folder);
        const QImage icon = square.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (!icon.save(folder + QStringLiteral("/org.tovalin.Tovalin.png"))) {
            std::fprintf(stderr, "tovalin-make-icons: cannot write %s\n", qPrintable(folder));
            return 1;
        }
    }
    return 0;
}
