/*
 * Turns the collected resources into the bytes of a DLL in memory. add() normalises the ids,
 * build() sorts the resources into nested maps by type, name and language, and
 * buildResourceSection() lays those maps out as the section's directory tree. The headers are
 * filled in around the finished section because they need its size, and the checksum comes last.
 * write() puts the result of build() on disk.
 */
#include "PackageWriter.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <map>
#include <type_traits>

namespace content {

namespace {

constexpr uint32_t kFileAlignment = 0x200;
constexpr uint32_t kSectionAlignment = 0x1000;
constexpr uint32_t kRsrcRva = 0x1000;
// Also the file offset of the section's data, so it has to stay a multiple of kFileAlignment and
// large enough for all headers, which end at 0x1A0.
constexpr uint32_t kHeadersSize = 0x200;
constexpr uint32_t kImageBase = 0x10000000;
constexpr uint32_t kPeOffset = 0x80;

// Works only for powers of two: with 0x200, 0x201 becomes 0x400 and 0x200 stays as it is.
uint32_t alignUp(uint32_t value, uint32_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }

// Little-endian whatever the host's byte order. The bytes must already exist; nothing here grows
// the array.
void put16(QByteArray& b, qsizetype at, uint16_t v) {
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
}
void put32(QByteArray& b, qsizetype at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = char((v >> (8 * i)) & 0xFF);
}

// Names that differ only in case become the same id, so build() reports them as duplicates.
ResourceId stored(const ResourceId& id) {
    return id.isNumber() ? id : ResourceId::name(ResourceId::upperCased(id.text()));
}

// The order of entries in a resource directory: named entries first, by
// their UTF-16 units, then numbered entries by number.
struct IdLess {
    bool operator()(const ResourceId& a, const ResourceId& b) const {
        // When just one of the two is a number, the named one is the smaller.
        if (a.isNumber() != b.isNumber()) return !a.isNumber();
        if (a.isNumber()) return a.id() < b.id();
        const QString& x = a.text();
        const QString& y = b.text();
        return std::lexicographical_compare(x.utf16(), x.utf16() + x.size(), y.utf16(), y.utf16() + y.size());
    }
};

// The PE checksum: 16-bit one's-complement-style sum of the file with the
// checksum field taken as zero, plus the file's length.
uint32_t peChecksum(const QByteArray& file, qsizetype checksumOffset) {
    uint64_t sum = 0;
    for (qsizetype i = 0; i + 1 < file.size(); i += 2) {
        // Skips both 16-bit halves of the checksum field, which has the same effect as reading it
        // as zero.
        if (i == checksumOffset || i == checksumOffset + 2) continue;
        sum += uint16_t(uchar(file[i]) | (uchar(file[i + 1]) << 8));
        // Adds the carry back in at the low end: 0xFFFF + 2 = 0x10001 becomes 2.
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    if (file.size() % 2) {
        sum += uchar(file.back());
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return uint32_t(sum) + uint32_t(file.size());
}

using LanguageMap = std::map<uint16_t, const PackageResource*>;
using NameMap = std::map<ResourceId, LanguageMap, IdLess>;
using TypeMap = std::map<ResourceId, NameMap, IdLess>;

// Builds the ".rsrc" section's contents for a section placed at rva.
QByteArray buildResourceSection(const TypeMap& types, uint32_t rva) {
    // Sizes of the three directory levels, then strings, data entries, data.
    uint32_t dirBytes = 16 + 8 * uint32_t(types.size());
    // A directory is a 16-byte header plus 8 bytes per entry. One numbered type with one numbered
    // name in one language takes 3 * 24 = 72 bytes, so its 16-byte data entry lies at 72 and its
    // data at 88.
    uint32_t leafCount = 0;
    for (const auto& [type, names] : types) {
        dirBytes += 16 + 8 * uint32_t(names.size());
        for (const auto& [name, languages] : names) {
            dirBytes += 16 + 8 * uint32_t(languages.size());
            leafCount += uint32_t(languages.size());
        }
    }
    std::map<QString, uint32_t> stringOffsets;
    uint32_t stringBytes = 0;
    auto noteString = [&](const ResourceId& id) {
        // A string used by several ids is stored once and shared. Its offset counts from the start
        // of the section and covers a 16-bit length followed by the UTF-16 units, with no
        // terminator.
        if (id.isNumber() || stringOffsets.count(id.text())) return;
        stringOffsets[id.text()] = dirBytes + stringBytes;
        stringBytes += 2 + 2 * uint32_t(id.text().size());
    };
    for (const auto& [type, names] : types) {
        noteString(type);
        for (const auto& [name, languages] : names) noteString(name);
    }
    const uint32_t dataEntriesAt = alignUp(dirBytes + stringBytes, 4);
    uint32_t dataAt = alignUp(dataEntriesAt + 16 * leafCount, 8);

    // Zero-filled up to the first data byte, so directory fields that are not written below stay
    // 0.
    QByteArray out(dataAt, '\0');
    for (const auto& [text, offset] : stringOffsets) {
        put16(out, offset, uint16_t(text.size()));
        for (qsizetype i = 0; i < text.size(); ++i) put16(out, offset + 2 + 2 * i, text.at(i).unicode());
    }

    uint32_t nextDir = 0;
    uint32_t nextLeaf = dataEntriesAt;
    auto writeDirectoryHeader = [&](uint32_t at, const auto& level) {
        uint16_t named = 0;
        // Language keys are plain integers without isNumber(), so that level counts no named
        // entries.
        if constexpr (!std::is_same_v<std::decay_t<decltype(level)>, LanguageMap>) {
            for (const auto& entry : level)
                if (!entry.first.isNumber()) ++named;
        }
        put16(out, at + 12, named);
        put16(out, at + 14, uint16_t(level.size() - named));
    };
    auto nameField = [&](const ResourceId& id) -> uint32_t {
        // The high bit tells a string offset from a number. In an entry's second field the same
        // bit marks a subdirectory rather than a data entry.
        return id.isNumber() ? id.id() : (0x80000000u | stringOffsets.at(id.text()));
    };

    // Breadth-first like the resource compiler: root, all name directories,
    // then all language directories.
    const uint32_t root = nextDir;
    // nextDir has to grow by the same amounts that were summed into dirBytes, or directories would
    // run into the strings.
    nextDir += 16 + 8 * uint32_t(types.size());
    writeDirectoryHeader(root, types);
    std::vector<std::pair<const NameMap*, uint32_t>> nameDirs;
    uint32_t slot = root + 16;
    for (const auto& [type, names] : types) {
        put32(out, slot, nameField(type));
        put32(out, slot + 4, 0x80000000u | nextDir);
        nameDirs.push_back({&names, nextDir});
        writeDirectoryHeader(nextDir, names);
        nextDir += 16 + 8 * uint32_t(names.size());
        slot += 8;
    }
    std::vector<std::pair<const LanguageMap*, uint32_t>> langDirs;
    for (const auto& [names, at] : nameDirs) {
        uint32_t s = at + 16;
        for (const auto& [name, languages] : *names) {
            put32(out, s, nameField(name));
            put32(out, s + 4, 0x80000000u | nextDir);
            langDirs.push_back({&languages, nextDir});
            writeDirectoryHeader(nextDir, languages);
            nextDir += 16 + 8 * uint32_t(languages.size());
            s += 8;
        }
    }
    for (const auto& [languages, at] : langDirs) {
        uint32_t s = at + 16;
        for (const auto& [language, resource] : *languages) {
            put32(out, s, language);
            put32(out, s + 4, nextLeaf);
            // The data entry holds an address relative to the image base, hence the added rva; the
            // directory offsets are relative to the section.
            put32(out, nextLeaf, rva + dataAt);
            put32(out, nextLeaf + 4, uint32_t(resource->data.size()));
            out.append(resource->data);
            dataAt = alignUp(dataAt + uint32_t(resource->data.size()), 8);
            // Padding keeps out.size() equal to dataAt, so the next append lands at the address
            // its entry records. Five bytes at 88 end at 93 and the next data starts at 96.
            out.resize(dataAt, '\0');
            nextLeaf += 16;
            s += 8;
        }
    }
    return out;
}

} // namespace

void PackageWriter::add(PackageResource resource) {
    resource.type = stored(resource.type);
    resource.name = stored(resource.name);
    m_resources.push_back(std::move(resource));
}

QByteArray PackageWriter::build(QString* error) const {
    TypeMap types;
    for (const PackageResource& r : m_resources) {
        // Indexing creates a null pointer for a new key, so a non-null slot means an earlier
        // resource has the same type, name and language. The pointers refer to m_resources, which
        // does not change during build().
        auto& slot = types[r.type][r.name][r.language];
        if (slot) {
            if (error)
                *error = QStringLiteral("two resources of type %1 are named %2")
                             .arg(r.type.toDisplayString(), r.name.toDisplayString());
            return {};
        }
        slot = &r;
    }
    const QByteArray rsrc = buildResourceSection(types, kRsrcRva);
    if (rsrc.size() > 0x7FFF0000) {
        if (error) *error = QStringLiteral("the resources are too large for a 32-bit module");
        return {};
    }
    // Without any resources this is still 16, the size of the empty root directory.
    const uint32_t rsrcSize = uint32_t(rsrc.size());
    const uint32_t rawSize = alignUp(rsrcSize, kFileAlignment);

    QByteArray file(kHeadersSize, '\0');
    // DOS header: only the signature and the offset of the PE header matter.
    file[0] = 'M';
    file[1] = 'Z';
    put16(file, 0x02, 0x90);  // bytes on last page
    put16(file, 0x04, 3);     // pages
    put16(file, 0x08, 4);     // header paragraphs
    put16(file, 0x0C, 0xFFFF); // max extra paragraphs
    put16(file, 0x10, 0xB8);  // initial SP
    put16(file, 0x18, 0x40);  // relocation table offset
    put32(file, 0x3C, kPeOffset);
    // A DOS stub that prints a line and exits, as linkers write.
    static const uchar stub[] = {0x0E, 0x1F, 0xBA, 0x0E, 0x00, 0xB4, 0x09, 0xCD, 0x21, 0xB8, 0x01, 0x4C, 0xCD, 0x21};
    std::copy(std::begin(stub), std::end(stub), file.begin() + 0x40);
    const char message[] = "This program cannot be run in DOS mode.\r\r\n$";
    // Follows directly on the 14 stub bytes placed at 0x40. The terminating NUL is left out, since
    // DOS ends the text at the dollar sign, and the message stops short of the PE header at 0x80.
    std::copy(std::begin(message), std::end(message) - 1, file.begin() + 0x4E);

    const uint32_t pe = kPeOffset;
    // The explicit length keeps the embedded NULs. Replacing 4 bytes with 4 leaves all later
    // offsets in place.
    file.replace(pe, 4, QByteArray("PE\0\0", 4));
    const uint32_t coff = pe + 4;
    put16(file, coff + 0, 0x14C); // i386
    put16(file, coff + 2, 1);     // one section
    put16(file, coff + 16, 0xE0); // size of the PE32 optional header
    put16(file, coff + 18, 0x2102); // executable image, 32-bit machine, DLL

    const uint32_t opt = coff + 20;
    put16(file, opt + 0, 0x10B); // PE32
    file[opt + 2] = 2;           // linker version
    file[opt + 3] = 40;
    put32(file, opt + 8, rawSize); // initialised data
    put32(file, opt + 16, 0);      // no entry point: nothing runs on load
    put32(file, opt + 20, kRsrcRva);
    put32(file, opt + 24, kRsrcRva);
    put32(file, opt + 28, kImageBase);
    put32(file, opt + 32, kSectionAlignment);
    put32(file, opt + 36, kFileAlignment);
    put16(file, opt + 40, 4); // OS version 4.0
    put16(file, opt + 48, 4); // subsystem version 4.0
    // The image size in memory is counted in whole section alignments: a section of 0x1234 bytes
    // gives 0x1000 + 0x2000 = 0x3000.
    put32(file, opt + 56, kRsrcRva + alignUp(std::max<uint32_t>(rsrcSize, 1), kSectionAlignment));
    put32(file, opt + 60, kHeadersSize);
    put16(file, opt + 68, 2);      // Windows GUI
    put16(file, opt + 70, 0x0100); // NX compatible; no relocations needed, none stripped
    put32(file, opt + 72, 0x100000);
    put32(file, opt + 76, 0x1000);
    put32(file, opt + 80, 0x100000);
    put32(file, opt + 84, 0x1000);
    put32(file, opt + 92, 16); // data directories
    // The resource table is entry 2 of the data directories, which start at offset 96 with 8 bytes
    // each. Sixteen of them end at 0xE0, the optional header size given above.
    put32(file, opt + 96 + 2 * 8, kRsrcRva);
    put32(file, opt + 96 + 2 * 8 + 4, rsrcSize);

    const uint32_t section = opt + 0xE0;
    file.replace(section, 8, QByteArray(".rsrc\0\0\0", 8));
    // The size in memory is the exact one, while the size in the file is padded to the file
    // alignment.
    put32(file, section + 8, rsrcSize);
    put32(file, section + 12, kRsrcRva);
    put32(file, section + 16, rawSize);
    put32(file, section + 20, kHeadersSize);
    put32(file, section + 36, 0x40000040); // initialised data, readable

    file.append(rsrc);
    file.resize(kHeadersSize + rawSize, '\0');
    // Must stay the last change, because the sum covers headers, section and padding.
    put32(file, opt + 64, peChecksum(file, opt + 64));
    return file;
}

bool PackageWriter::write(const QString& path, QString* error) const {
    const QByteArray bytes = build(error);
    // Empty can only mean failure, as a built module has at least 0x400 bytes; build() has then
    // set the error.
    if (bytes.isEmpty()) return false;
    // QSaveFile writes to a temporary file and replaces the target on commit(), so a failed write
    // leaves an existing package as it was.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        if (error) *error = QStringLiteral("cannot write %1: %2").arg(path, out.errorString());
        return false;
    }
    return true;
}

} // namespace content
