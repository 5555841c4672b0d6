// Draws each reference movie's frame and compares it with the picture Flash
// Player drew. A picture matches when at most 1% of its pixels differ by more
// than 8 in some channel (both composited on white); the suite's own
// stricter rule is reported beside it. Movies that need what the engine does
// not do yet are listed, with the reason, in known-failures.txt; the test
// fails for an entry whose pictures all match now and for one that names no
// case, so the list only shrinks.
#include "CorpusHarness.h"

#include <QFile>
#include <QTextStream>
#include <QtTest>

#include <map>

using namespace swftest;

class TestSwfCorpus : public QObject {
    Q_OBJECT

private slots:
    void referencePictures();
};

namespace {

std::map<QString, QString> readKnownFailures() {
    std::map<QString, QString> known;
    QFile f(QString::fromLocal8Bit(qgetenv("TOVALIN_SOURCE_DIR")) + "/tests/swf/known-failures.txt");
    if (!f.open(QIODevice::ReadOnly)) return known;
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        const qsizetype space = line.indexOf(QRegularExpression("\\s"));
        const QString id = space < 0 ? line : line.left(space);
        known[id] = space < 0 ? QString() : line.mid(space).trimmed();
    }
    return known;
}

struct GroupCount {
    int cases = 0, matches = 0, strict = 0;
};

} // namespace

void TestSwfCorpus::referencePictures() {
    const QString root = corpusRoot();
    if (root.isEmpty()) QSKIP("the shared reference movies are not beside the source tree");
    const auto cases = loadCorpus(root);
    QVERIFY(!cases.empty());
    const auto known = readKnownFailures();
    for (const auto& [id, reason] : known)
        QVERIFY2(!reason.isEmpty(), qPrintable("known failure without a reason: " + id));

    // TOVALIN_SWF_CORPUS_VERBOSE=1 prints every case's difference.
    const bool verbose = qEnvironmentVariableIntValue("TOVALIN_SWF_CORPUS_VERBOSE") != 0;
    std::map<QString, GroupCount> groups;
    QStringList unexpectedFailures;
    // Per entry of the list: whether some case it covers still differs.
    std::map<QString, bool> entryStillFails;
    // A ruffle movie counts as matching when all its pictures match.
    std::map<QString, std::pair<bool, bool>> ruffleMovies;
    for (const CorpusCase& c : cases) {
        QString error;
        const QImage image = renderCase(c, &error);
        Comparison cmp;
        if (image.isNull())
            cmp.error = error.isEmpty() ? QString("nothing drawn") : error;
        else
            cmp = compare(image, QImage(c.expected), c.strict);
        auto& g = groups[c.group];
        ++g.cases;
        g.matches += cmp.matches;
        g.strict += cmp.strictMatches;
        const QString movieId = c.id.section('#', 0, 0);
        if (c.id.startsWith("ruffle/")) {
            auto [it, fresh] = ruffleMovies.try_emplace(movieId, true, true);
            it->second.first = it->second.first && cmp.matches;
            it->second.second = it->second.second && cmp.strictMatches;
        }
        const bool isKnown = known.count(c.id) || known.count(movieId);
        for (const QString& entry : {c.id, movieId})
            if (known.count(entry)) entryStillFails[entry] = entryStillFails[entry] || !cmp.matches;
        const QString detail =
            cmp.error.isEmpty() ? QString("%1% of pixels differ")
                                      .arg(cmp.pixels ? 100.0 * cmp.differing / cmp.pixels : 100.0, 0, 'f', 2)
                                : cmp.error;
        if (verbose)
            qInfo("%s %s: %s", cmp.matches ? "match" : "differ", qPrintable(c.id), qPrintable(detail));
        if (!cmp.matches && !isKnown) unexpectedFailures << c.id + ": " + detail;
    }

    int all = 0, allMatches = 0, allStrict = 0;
    qInfo("%-40s %7s %7s %7s", "group", "cases", "match", "strict");
    for (const auto& [name, g] : groups) {
        qInfo("%-40s %7d %7d %7d", qPrintable(name), g.cases, g.matches, g.strict);
        all += g.cases;
        allMatches += g.matches;
        allStrict += g.strict;
    }
    qInfo("%-40s %7d %7d %7d", "all", all, allMatches, allStrict);
    int ruffleMatches = 0, ruffleStrict = 0;
    for (const auto& [id, m] : ruffleMovies) {
        ruffleMatches += m.first;
        ruffleStrict += m.second;
    }
    qInfo("ruffle movies without scripted input: %d of %zu match (%d under the suite's own tolerance)",
          ruffleMatches, ruffleMovies.size(), ruffleStrict);
    QStringList staleEntries;
    for (const auto& [id, reason] : known) {
        const auto it = entryStillFails.find(id);
        if (it == entryStillFails.end())
            staleEntries << id + ": names no case";
        else if (!it->second)
            staleEntries << id + ": matches now";
    }
    for (const QString& e : staleEntries)
        qWarning("take off known-failures.txt: %s", qPrintable(e));
    for (const QString& f : unexpectedFailures)
        qWarning("does not match: %s", qPrintable(f));
    QVERIFY2(
        unexpectedFailures.isEmpty(),
        qPrintable(
            QString("%1 pictures do not match and are not known failures").arg(unexpectedFailures.size())));
    QVERIFY2(staleEntries.isEmpty(),
             qPrintable(QString("%1 entries of known-failures.txt are stale: %2")
                            .arg(staleEntries.size())
                            .arg(staleEntries.join(", "))));
}

QTEST_MAIN(TestSwfCorpus)
#include "TestSwfCorpus.moc"
