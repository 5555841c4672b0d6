// swfrender: a movie's header and tag summary, its picture after some
// frames as PNG, or a window that plays it.
//   swfrender --info MOVIE
//   swfrender MOVIE --frames N --png OUT.png [--size WxH]
//   swfrender --play MOVIE
//   swfrender MOVIE --audio OUT.wav [--frames N]
//   swfrender MOVIE --frames N --trace [--input EVENTS.json]
#include "swf/avm1/Runner.h"
#include "swf/avm1/Trace.h"
#include "swf/format/MovieFile.h"
#include "swf/player/Movie.h"
#include "swf/render/DisplayListRenderer.h"
#include "swf/render/PainterRenderer.h"
#include "swf/button/MovieGraphics.h"

#include "swf/sound/MovieSound.h"
#include "WaveFile.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QString>

#ifdef SWFRENDER_HAS_SURFACE
#include "AudioOutput.h"
#include "surface/MovieSurface.h"

#include <QApplication>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Asked for (--help): to standard output, success. Otherwise a wrong command
// line: to standard error, failure.
int usage(bool asked = false) {
    std::fprintf(asked ? stdout : stderr,
                 "usage: swfrender --info MOVIE\n"
                 "       swfrender MOVIE --frames N --png OUT.png [--size WxH]\n"
                 "       swfrender --play MOVIE\n"
                 "       swfrender MOVIE --audio OUT.wav [--frames N]\n"
                 "       swfrender MOVIE --frames N --trace [--input EVENTS.json]\n"
                 "       swfrender --help\n");
    return asked ? 0 : 2;
}

const char* compressionName(swf::Compression c) {
    switch (c) {
    case swf::Compression::Zlib:
        return "zlib (CWS)";
    case swf::Compression::Lzma:
        return "LZMA (ZWS)";
    default:
        return "none (FWS)";
    }
}

int info(const std::string& path) {
    swf::Movie movie;
    std::string error;
    if (!movie.loadFile(path, &error)) {
        std::fprintf(stderr, "swfrender: %s: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    const auto& h = movie.header();
    std::printf("version: %d\n", h.version);
    std::printf("compression: %s\n", compressionName(h.compression));
    std::printf("declared length: %u bytes%s\n", h.declaredLength,
                movie.truncated() ? " (file is cut short)" : "");
    std::printf("stage: %g x %g px (twips %d,%d to %d,%d)\n", h.frameSize.width() / 20.0,
                h.frameSize.height() / 20.0, h.frameSize.xMin, h.frameSize.yMin, h.frameSize.xMax,
                h.frameSize.yMax);
    std::printf("frame rate: %g fps\n", h.frameRate);
    std::printf("frame count: %u (timeline has %d)\n", h.frameCount, movie.frameCount());
    std::printf("tags:\n");
    for (const auto& [code, count] : movie.tagCounts().byCode) {
        const char* name = swf::tagName(code);
        if (name)
            std::printf("  %-28s %d\n", name, count);
        else
            std::printf("  %-28s %d\n", ("unknown " + std::to_string(code)).c_str(), count);
    }
    return 0;
}

int renderPng(const std::string& path, int frames, const std::string& out, int width, int height) {
    swf::Movie movie;
    swf::avm1::Runner actions;
    actions.attach(movie);
    std::string error;
    if (!movie.loadFile(path, &error)) {
        std::fprintf(stderr, "swfrender: %s: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    // The first frame shown is frame 1, so N frames are N-1 ticks after it.
    for (int i = 1; i < frames; ++i)
        movie.advance();
    if (width <= 0 || height <= 0) {
        width = std::max(1, (movie.stage().width() + 10) / 20);
        height = std::max(1, (movie.stage().height() + 10) / 20);
    }
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    swf::PainterRenderer painter(image);
    swf::DisplayListRenderer renderer;
    swf::MovieGraphics graphics;
    graphics.setMovie(&movie);
    graphics.attach(painter, renderer);
    renderer.render(movie, painter, image.size());
    if (!image.save(QString::fromStdString(out), "PNG")) {
        std::fprintf(stderr, "swfrender: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}

// The sound track as the timeline plays it, frame after frame at the
// movie's rate (not in real time), with stream and event sounds mixed, as
// 16-bit stereo 44100 Hz WAVE. Without a frame count the root timeline
// plays once through.
int renderAudio(const std::string& path, int frames, const std::string& out) {
    tovalin::audio::Mixer mixer(44100);
    swf::Movie movie;
    tovalin::sound::MovieSound sound(mixer);
    sound.attach(&movie);
    std::string error;
    if (!movie.loadFile(path, &error)) {
        std::fprintf(stderr, "swfrender: %s\n", error.c_str());
        return 1;
    }
    if (frames < 1) frames = std::max(1, movie.frameCount());
    const double fps = movie.frameRate();
    std::vector<int16_t> pcm;
    size_t done = 0; // stereo frames mixed
    for (int f = 0; f < frames; ++f) {
        if (f > 0) {
            movie.advance();
            sound.playStateChanged();
        }
        const size_t until = static_cast<size_t>(std::llround((f + 1) * mixer.outputRate() / fps));
        if (until <= done) continue;
        pcm.resize(until * 2);
        mixer.render(pcm.data() + done * 2, until - done);
        done = until;
    }
    sound.attach(nullptr);
    const std::vector<uint8_t> wave = tovalin::audio::encodePcmWave(pcm, 2, mixer.outputRate());
    QFile file(QString::fromStdString(out));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char*>(wave.data()), static_cast<qint64>(wave.size())) !=
            static_cast<qint64>(wave.size())) {
        std::fprintf(stderr, "swfrender: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}

// What the movie's scripts trace while N frames run, one line per call on
// stdout; refused calls and stopped scripts go to stderr.
// `input`: scripted keyboard and pointer events (swf/avm1/Trace.h).
int traceMovie(const std::string& path, int frames, const std::string& input) {
    std::vector<std::string> lines;
    std::string error;
    if (!swf::avm1::traceMovie(
            path, frames, lines, &error,
            [](const std::string& s) { std::fprintf(stderr, "swfrender: %s\n", s.c_str()); }, input)) {
        std::fprintf(stderr, "swfrender: %s: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    for (const std::string& line : lines)
        std::printf("%s\n", line.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) return usage(true);
    if (args.size() == 2 && args[0] == "--info") return info(args[1]);
    if (args.size() == 2 && args[0] == "--play") {
#ifdef SWFRENDER_HAS_SURFACE
        QApplication app(argc, argv);
        // The movie's sound through the sound device, as in the program.
        tovalin::audio::AudioPath audio;
        MovieSurface::setAudioPath(&audio);
        MovieSurface surface;
        surface.resize(800, 600);
        surface.setWindowTitle(QString::fromStdString(args[1]));
        try {
            surface.setMovie(QString::fromStdString(args[1]));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "swfrender: %s\n", e.what());
            return 1;
        }
        surface.show();
        surface.play();
        return app.exec();
#else
        std::fprintf(stderr, "swfrender: built without the movie surface\n");
        return 2;
#endif
    }
    std::string movie, png, wav, input;
    int frames = 1, width = 0, height = 0;
    bool framesGiven = false, trace = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--frames" && i + 1 < args.size()) {
            frames = std::atoi(args[++i].c_str());
            framesGiven = true;
        } else if (a == "--trace") {
            trace = true;
        } else if (a == "--input" && i + 1 < args.size()) {
            input = args[++i];
        } else if (a == "--audio" && i + 1 < args.size()) {
            wav = args[++i];
        } else if (a == "--png" && i + 1 < args.size()) {
            png = args[++i];
        } else if (a == "--size" && i + 1 < args.size()) {
            if (std::sscanf(args[++i].c_str(), "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0 ||
                width > 16384 || height > 16384) {
                std::fprintf(stderr, "swfrender: --size wants WxH, e.g. 600x450\n");
                return 2;
            }
        } else if (!a.empty() && a[0] != '-' && movie.empty()) {
            movie = a;
        } else {
            return usage();
        }
    }
    if (trace && png.empty() && wav.empty() && !movie.empty() && frames >= 1) return traceMovie(movie, frames, input);
    if (!wav.empty() && png.empty() && !movie.empty() && frames >= 1)
        return renderAudio(movie, framesGiven ? frames : 0, wav);
    if (movie.empty() || png.empty() || frames < 1) return usage();
    // Headless: painting on a QImage needs no display connection. Device
    // fonts come from Qt's font database, which wants a GUI application:
    // the offscreen platform gives one without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return renderPng(movie, frames, png, width, height);
}
