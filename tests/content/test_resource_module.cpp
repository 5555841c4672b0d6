/*
 * Builds small packages in memory, damages copies of them and checks what ResourceModule makes of
 * the bytes: which resource a lookup picks, which files are refused and why, and that bad tables
 * neither crash nor stall it. The helpers at the top write the lookup package, patch little-endian
 * numbers and find the resource directory. The patching tests rely on the layout PackageWriter
 * gives, with the resource section first and its addresses starting at 0x1000. The last test
 * reaches a package through functions shaped like the Windows resource calls.
 */
#include "AnsiCodePage.h"
#include "PackageWriter.h"
#include "PeFixtures.h"
#include "ResourceModule.h"
#include "WinResources.h"

#include <QTemporaryDir>
#include <QtTest>

using content::ResourceId;
using content::ResourceModule;

namespace {

// The same resources as fixtures/lookup.rc, written by our own writer.
QByteArray ownLookupPackage() {
    content::PackageWriter w;
    const auto rc = ResourceId::number(content::RT_RCDATA);
    auto named = [](const char* utf8) { return ResourceId::name(QString::fromUtf8(utf8)); };
    w.add({rc, named("list"), 0x0409, "list bytes\r\n"});
    w.add({rc, named("Flash0"), 0x0409, "FWS movie"});
    w.add({rc, named("春晓"), 0x0409, "spring dawn"});
    w.add({ResourceId::name("wav"), named("quit"), 0x0409, "wave cue"});
    // This and the next line add two resources: one named with the text #20, one with the number
    // 20. The lookup rows show that a caller asking for #20 gets the number.
    w.add({rc, named("#20"), 0x0409, "named #20"});
    w.add({rc, ResourceId::number(20), 0x0409, "numbered 20"});
    w.add({rc, named("10"), 0x0409, "named 10"});
    w.add({rc, named(" space"), 0x0409, "with space"});
    w.add({rc, named("multi"), 0x0409, "english"});
    w.add({rc, named("multi"), 0x0804, "chinese"});
    QString error;
    return w.build(&error);
}

// Reads four bytes, lowest first; at + 3 must lie inside the array. The casts to uchar stop a
// negative char from filling the upper bits, and the last byte is widened first because shifting
// an int by 24 could run into its sign bit.
uint32_t u32(const QByteArray& b, qsizetype at) {
    return uchar(b[at]) | (uchar(b[at + 1]) << 8) | (uchar(b[at + 2]) << 16) | (uint32_t(uchar(b[at + 3])) << 24);
}
void put32(QByteArray& b, qsizetype at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = char(v >> (8 * i));
}
void put16(QByteArray& b, qsizetype at, uint16_t v) {
    b[at] = char(v);
    b[at + 1] = char(v >> 8);
}

// File offset of the resource directory in a package from our writer.
qsizetype rsrcOffset(const QByteArray& pe) {
    // 0x3C holds the offset of the PE signature. Signature and file header take 24 bytes and the
    // 32-bit optional header 0xE0, then come the section headers. Offset 20 in the first one is
    // the file position of its data, so the result holds only where the resource section comes
    // first.
    const qsizetype peAt = u32(pe, 0x3C);
    const qsizetype section = peAt + 24 + 0xE0;
    return u32(pe, section + 20);
}

} // namespace

class TestResourceModule : public QObject {
    Q_OBJECT

private slots:
    void lookup_data();
    void lookup();
    void languageChoice();
    void rejectsBadFiles_data();
    void rejectsBadFiles();
    void truncatedFilesNeverCrash();
    void directoryLoopsAndAbsurdCounts_data();
    void directoryLoopsAndAbsurdCounts();
    void dataOutsideFileIsNotFound();
    void winApiStandIn();
};

void TestResourceModule::lookup_data() {
    QTest::addColumn<QString>("source"); // "windres" or "own"
    QTest::addColumn<QByteArray>("type"); // ANSI, "#10" for RT_RCDATA
    QTest::addColumn<QByteArray>("name"); // ANSI (GBK) as a list line carries it
    QTest::addColumn<QByteArray>("expected"); // bytes, or empty for "not found"

    struct Case {
        const char* tag;
        const char* type;
        QByteArray name;
        const char* expected;
    };
    // An empty expected value means not found. 65556 is 65536 + 20, so a number cut to 16 bits
    // would wrongly find resource 20. #10 finds nothing because only a name 10 exists, not the
    // number.
    const Case cases[] = {
        {"exact", "#10", "list", "list bytes\r\n"},
        {"upper case", "#10", "LIST", "list bytes\r\n"},
        {"mixed case", "#10", "fLaSh0", "FWS movie"},
        {"chinese name in GBK", "#10", toGbk(QString::fromUtf8("春晓")), "spring dawn"},
        {"#20 is the number", "#10", "#20", "numbered 20"},
        {"#020 is the number too", "#10", "#020", "numbered 20"},
        {"10 without # is a name", "#10", "10", "named 10"},
        {"#10 is not the name 10", "#10", "#10", ""},
        {"space counts", "#10", " space", "with space"},
        {"missing space does not match", "#10", "space", ""},
        {"# without digits", "#10", "#", ""},
        {"# with letters", "#10", "#2x", ""},
        {"number beyond 16 bits", "#10", "#65556", ""},
        {"named type", "wav", "quit", "wave cue"},
        {"named type any case", "WaV", "QUIT", "wave cue"},
        {"wrong type", "#10", "quit", ""},
        {"unknown name", "#10", "nothing", ""},
        {"empty name", "#10", "", ""},
    };
    for (const char* source : {"own", "windres"}) {
        for (const Case& c : cases) {
            QTest::addRow("%s: %s", source, c.tag)
                << QString::fromLatin1(source) << QByteArray(c.type) << c.name << QByteArray(c.expected);
        }
    }
}

void TestResourceModule::lookup() {
    QFETCH(QString, source);
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, expected);

    std::unique_ptr<ResourceModule> module;
    QString error;
    if (source == "windres") {
        const QString path = qEnvironmentVariable("TOVALIN_WINDRES_DLL");
        if (path.isEmpty()) QSKIP("i686-w64-mingw32-windres is not installed: no resource-compiler fixture");
        module = ResourceModule::open(path, &error);
    } else {
        module = ResourceModule::fromBytes(ownLookupPackage(), &error);
    }
    QVERIFY2(module, qPrintable(error));

    const auto typeId = ResourceId::fromAnsi(type);
    QVERIFY(typeId);
    const auto nameId = ResourceId::fromAnsi(name);
    const auto found = nameId ? module->lookup(*typeId, *nameId) : std::nullopt;
    const QByteArray bytes = found.value_or(QByteArrayView()).toByteArray();
    // Compared apart from the bytes, since an empty resource and a missing one would both give an
    // empty array.
    QCOMPARE(found.has_value(), !expected.isEmpty());
    QCOMPARE(bytes, expected);
}

void TestResourceModule::languageChoice() {
    // One name in English and Chinese (PRC): the Chinese one is taken.
    auto module = ResourceModule::fromBytes(ownLookupPackage());
    QVERIFY(module);
    const auto found = module->lookup(ResourceId::number(content::RT_RCDATA), ResourceId::name("MULTI"));
    QVERIFY(found);
    QCOMPARE(found->toByteArray(), QByteArray("chinese"));

    content::PackageWriter w;
    // There is no Chinese entry here, so the neutral one (0x0000) must win over English and
    // Japanese, although it is added between them.
    w.add({ResourceId::number(10), ResourceId::name("x"), 0x0409, "english"});
    w.add({ResourceId::number(10), ResourceId::name("x"), 0x0000, "neutral"});
    w.add({ResourceId::number(10), ResourceId::name("x"), 0x0411, "japanese"});
    auto neutral = ResourceModule::fromBytes(w.build(nullptr));
    QVERIFY(neutral);
    QCOMPARE(neutral->lookup(ResourceId::number(10), ResourceId::name("X"))->toByteArray(), QByteArray("neutral"));
}

void TestResourceModule::rejectsBadFiles_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");

    const QByteArray good = makePackage({{"list", "x"}});
    const qsizetype pe = u32(good, 0x3C);
    QTest::newRow("empty") << QByteArray() << "MZ";
    QTest::newRow("text file") << QByteArray("hello, this is not a module at all, not even close to one ......"
                                             "...........................................")
                               << "MZ";
    QByteArray noPe = good;
    noPe[pe] = 'X';
    QTest::newRow("no PE signature") << noPe << "PE signature";
    QByteArray farPe = good;
    // Adding just the 24 header bytes to 0x7FFFFFF0 passes the largest signed 32-bit number, so a
    // bounds check in that type would overflow.
    put32(farPe, 0x3C, 0x7FFFFFF0);
    QTest::newRow("PE header beyond the end") << farPe << "outside";
    QByteArray pe64 = good;
    // The optional header opens with its format: 0x10B for 32-bit files, 0x20B for 64-bit ones.
    put16(pe64, pe + 24, 0x20B);
    QTest::newRow("64-bit module") << pe64 << "64-bit";
    QByteArray arm = good;
    put16(arm, pe + 4, 0x1C0);
    QTest::newRow("other processor") << arm << "i386";
    QByteArray sections = good;
    // 65535 section headers of 40 bytes would need 2621400 bytes, far more than the file has.
    put16(sections, pe + 6, 0xFFFF);
    QTest::newRow("absurd section count") << sections << "section table";
    QByteArray rootOut = good;
    // The data directories start 96 bytes into the optional header and take 8 bytes each; 16
    // further on is the third, for resources.
    put32(rootOut, pe + 24 + 96 + 16, 0x7FFF0000);
    QTest::newRow("resource directory outside") << rootOut << "outside";
}

void TestResourceModule::rejectsBadFiles() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    QString error;
    QVERIFY(!ResourceModule::fromBytes(bytes, &error));
    QVERIFY2(error.contains(reason), qPrintable(error));
}

void TestResourceModule::truncatedFilesNeverCrash() {
    // Every prefix of a valid package either fails to load or answers
    // lookups from the bytes it has; the sanitizers watch the reads.
    const QByteArray good = makePackage({{"list", "abc"}, {"Flash0", QByteArray(300, 'm')}});
    for (qsizetype n = 0; n < good.size(); ++n) {
        auto module = ResourceModule::fromBytes(good.left(n));
        if (!module) continue;
        for (const char* name : {"list", "Flash0"}) {
            // A prefix may load with its data cut off; a result longer than n bytes would reach
            // past the end.
            if (auto found = module->lookup(ResourceId::number(10), ResourceId::name(name)))
                QVERIFY(found->size() <= n);
        }
    }
}

void TestResourceModule::directoryLoopsAndAbsurdCounts_data() {
    QTest::addColumn<int>("patch");
    QTest::newRow("root points to itself") << 0;
    QTest::newRow("language level points to root") << 1;
    QTest::newRow("huge entry count") << 2;
    QTest::newRow("many entries sharing one directory") << 3;
}

void TestResourceModule::directoryLoopsAndAbsurdCounts() {
    QFETCH(int, patch);
    QByteArray pe = makePackage({{"list", "abc"}});
    const qsizetype root = rsrcOffset(pe);
    // Layout from our writer: root (16 + 8), name directory (16 + 8),
    // language directory (16 + 8).
    const qsizetype nameDir = root + 24;
    const qsizetype langDir = nameDir + 24;
    switch (patch) {
    // The high bit marks an entry as a subdirectory and the rest is its offset from the root, so
    // 0x80000000 leads back to the root.
    case 0: put32(pe, root + 16 + 4, 0x80000000u); break;
    case 1: put32(pe, langDir + 16 + 4, 0x80000000u); break;
    // Both counts at 65535 claim 131070 entries of 8 bytes, about 1 MB, where the directory has
    // one.
    case 2: put16(pe, root + 14, 0xFFFF); put16(pe, root + 12, 0xFFFF); break;
    case 3: {
        // A section full of entries that all point at one directory whose
        // entries point back: billions of paths from a few kilobytes.
        QByteArray rsrc(16 + 8 * 2000, '\0');
        put16(rsrc, 14, 2000);
        for (int i = 0; i < 2000; ++i) {
            put32(rsrc, 16 + 8 * i, uint32_t(i));
            put32(rsrc, 16 + 8 * i + 4, 0x80000000u);
        }
        pe.truncate(root);
        pe.append(rsrc);
        const qsizetype peAt = u32(pe, 0x3C);
        const qsizetype section = peAt + 24 + 0xE0;
        // Both section sizes and the size in the resource data directory become 16016, the length
        // of the new table; with the old ones a reader could stop at the old end and never meet
        // the loop.
        put32(pe, section + 8, uint32_t(rsrc.size()));
        put32(pe, section + 16, uint32_t(rsrc.size()));
        put32(pe, peAt + 24 + 96 + 16 + 4, uint32_t(rsrc.size()));
        break;
    }
    }
    QElapsedTimer timer;
    timer.start();
    QString error;
    auto module = ResourceModule::fromBytes(pe, &error);
    // Refusing the file is as good as loading it without the name. With patch 2 the lookup may
    // succeed, because the true entry still stands at the start of the table.
    if (module) QVERIFY(!module->lookup(ResourceId::number(10), ResourceId::name("LIST")) || patch == 2);
    QVERIFY2(timer.elapsed() < 10000, "a looping directory must not run away");
}

void TestResourceModule::dataOutsideFileIsNotFound() {
    QByteArray pe = makePackage({{"a", "first"}, {"b", "second"}});
    auto module = ResourceModule::fromBytes(pe);
    QVERIFY(module);
    // Point the data entry of "A" far outside the file.
    const auto* entry = module->find(ResourceId::number(10), ResourceId::name("a"));
    QVERIFY(entry);
    const qsizetype dataAt = entry->offset;
    const qsizetype root = rsrcOffset(pe);
    bool patched = false;
    for (qsizetype at = root; at + 8 <= pe.size(); at += 4) {
        // A data entry stores an address, then a size. The address is the distance from the
        // section start plus 0x1000, so data 0x60 bytes in is stored as 0x1060; 5 is the length of
        // "first". Asking for both avoids patching a chance match.
        if (u32(pe, at) == uint32_t(dataAt - root + 0x1000) && u32(pe, at + 4) == 5) {
            // The start stays valid and only the size runs past the file, so a check of the start
            // alone would let it through.
            put32(pe, at + 4, 0x7FFFFFFF);
            patched = true;
            break;
        }
    }
    QVERIFY(patched);
    auto broken = ResourceModule::fromBytes(pe);
    // The file must still load: one bad entry costs only that resource, and b stays readable.
    QVERIFY(broken);
    QVERIFY(!broken->lookup(ResourceId::number(10), ResourceId::name("a")));
    QCOMPARE(broken->lookup(ResourceId::number(10), ResourceId::name("b"))->toByteArray(), QByteArray("second"));
}

void TestResourceModule::winApiStandIn() {
    using namespace content::win;
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("dx.dll"), makePackage({{"list", "a,b"}})));
    setModuleFolder(dir.path());
    HMODULE module = LoadLibraryA("dx.dll");
    QVERIFY(module);
    HRSRC found = FindResourceA(module, "LIST", ResourceId::number(content::RT_RCDATA));
    QVERIFY(found);
    HGLOBAL loaded = LoadResource(module, found);
    // Resource bytes carry no closing NUL, so the size from SizeofResource is needed. The pointer
    // is read and copied before FreeLibrary.
    QCOMPARE(QByteArray(LockResource(module, loaded), SizeofResource(module, found)), QByteArray("a,b"));
    QVERIFY(!FindResourceA(module, "yw", ResourceId::number(content::RT_RCDATA)));
    FreeLibrary(module);
    QVERIFY(!LoadLibraryA("missing.dll"));
    setModuleFolder(QString());
}

QTEST_GUILESS_MAIN(TestResourceModule)
#include "test_resource_module.moc"
