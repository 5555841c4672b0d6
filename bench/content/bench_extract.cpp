// Opening a package, finding a 5 MB movie and writing it to a working file,
// against a plain copy of the same bytes from one file to another (what cp
// does: read and write in large blocks). Prints medians and the ratio of
// throughputs; the goal is at least 0.8 of the plain copy.
//
//   bench_extract [ITERATIONS] [MEGABYTES]
#include "PackageWriter.h"
#include "ResourceModule.h"
#include "WorkingFiles.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

// The copy loop of cp without its extras: 128 KiB blocks.
void plainCopy(const QString& from, const QString& to) {
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY);
    const int out = ::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char> buffer(128 * 1024);
    ssize_t n;
    while ((n = ::read(in, buffer.data(), buffer.size())) > 0) {
        if (::write(out, buffer.data(), size_t(n)) != n) break;
    }
    ::close(in);
    ::close(out);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int iterations = argc > 1 ? std::max(1, atoi(argv[1])) : 200;
    const int megabytes = argc > 2 ? std::max(1, atoi(argv[2])) : 5;

    QTemporaryDir dir;
    QByteArray movie(megabytes * 1024 * 1024, '\0');
    for (qsizetype i = 0; i < movie.size(); ++i) movie[i] = char((i * 2654435761u) >> 24);
    content::PackageWriter writer;
    writer.add({content::ResourceId::number(content::RT_RCDATA), content::ResourceId::name("list"), 0x0409, "a1,x"});
    writer.add({content::ResourceId::number(content::RT_RCDATA), content::ResourceId::name("a1"), 0x0409, movie});
    const QString package = dir.filePath("dx.dll");
    writer.write(package, nullptr);
    const QString source = dir.filePath("movie.bin");
    {
        QFile f(source);
        f.open(QIODevice::WriteOnly);
        f.write(movie);
    }

    const content::WorkingFiles files(dir.path());
    std::vector<double> extractMs, copyMs;
    for (int i = 0; i < iterations; ++i) {
        QElapsedTimer t;
        t.start();
        auto module = content::ResourceModule::open(package);
        if (!module || !files.extractMovie(module.get(), "a1")) {
            std::fprintf(stderr, "extraction failed\n");
            return 1;
        }
        module.reset();
        extractMs.push_back(double(t.nsecsElapsed()) / 1e6);

        t.restart();
        plainCopy(source, dir.filePath("copy.bin"));
        copyMs.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    const double mb = double(movie.size()) / (1024.0 * 1024.0);
    const double e = median(extractMs), c = median(copyMs);
    std::printf("movie size            %.1f MiB, %d iterations\n", mb, iterations);
    std::printf("open+find+extract     median %.3f ms  (%.0f MiB/s)\n", e, mb / (e / 1000.0));
    std::printf("plain copy            median %.3f ms  (%.0f MiB/s)\n", c, mb / (c / 1000.0));
    std::printf("throughput ratio      %.2f of the plain copy (goal: at least 0.80)\n", c / e);
    return 0;
}
