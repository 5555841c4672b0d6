/*
 * Loads a PE32 file into memory and flattens its resource tree into a list that lookups scan.
 * open() maps or reads the file and fromBytes() takes a buffer; both then run parse(), which
 * checks the headers, collects the sections and hands them to a ResourceDirectoryReader. The
 * reader walks types, names and languages, and turns image addresses into file offsets before
 * reading. The resulting entries hold offsets rather than copies, so data() returns views into the
 * module's own bytes. A module whose parse() fails is never handed out.
 */
#include "ResourceModule.h"

#include <QFile>
#include <QHash>

#include <cstring>
#include <limits>

namespace content {

namespace {

// Little-endian reads that never leave [0, size): every offset comes from the
// file and is checked before use.
class ByteReader {
public:
    ByteReader(const uchar* data, qsizetype size) : m_data(data), m_size(static_cast<uint64_t>(size)) {}
    // Subtracting instead of adding offset and length avoids wrap-around. With size 100, offset 90
    // and length 20, the second test compares 20 with 10 and fails.
    bool has(uint64_t offset, uint64_t length) const { return offset <= m_size && length <= m_size - offset; }
    // Neither this nor u32() checks its range; the caller must first have had it accepted by
    // has(), dirOffset() or fileOffset().
    uint16_t u16(uint64_t offset) const { return uint16_t(m_data[offset] | (m_data[offset + 1] << 8)); }
    uint32_t u32(uint64_t offset) const {
        return uint32_t(m_data[offset]) | (uint32_t(m_data[offset + 1]) << 8) | (uint32_t(m_data[offset + 2]) << 16) |
               (uint32_t(m_data[offset + 3]) << 24);
    }
    uint64_t size() const { return m_size; }

private:
    const uchar* m_data;
    uint64_t m_size;
};

struct Section {
    uint32_t virtualAddress;
    uint32_t virtualSize;
    uint32_t rawSize;
    uint32_t rawOffset;
};

constexpr uint16_t kMachineI386 = 0x14C;
constexpr uint16_t kMagicPE32 = 0x10B;
constexpr uint16_t kMagicPE32Plus = 0x20B;
// Data directory entries are 8 bytes each and start at 96 in the PE32 optional header, so entry 2
// lies at 96 + 16 = 112.
constexpr int kResourceDirectoryIndex = 2;
// A package holds a few hundred resources. Directories may share
// subdirectories, so a small file can describe billions of paths; counting
// every entry visited bounds both time and memory.
constexpr size_t kMaxVisitedEntries = 1u << 18;

// Language preference when a name exists in several languages: neutral,
// Chinese (PRC), US English, then whatever comes first.
int languageRank(uint16_t language) {
    // A lower rank wins. Languages sharing rank 3 are told apart in find(), which keeps the
    // earliest.
    switch (language) {
    case 0x0000: return 0;
    case 0x0804: return 1;
    case 0x0409: return 2;
    default: return 3;
    }
}

// Walks the three-level resource tree of one module. It keeps only a reference to the ByteReader,
// which must outlive it, and its visit counter covers one whole walk, so an instance serves a
// single read().
class ResourceDirectoryReader {
public:
    ResourceDirectoryReader(const ByteReader& file, std::vector<Section> sections, uint32_t rootRva,
                            uint32_t rootSize)
        : m_file(file), m_sections(std::move(sections)), m_rootRva(rootRva), m_rootSize(rootSize) {}

    // Maps a range of the loaded image to file offsets; only ranges backed
    // by the file's bytes are accepted.
    std::optional<uint64_t> fileOffset(uint64_t rva, uint64_t length) const {
        for (const Section& s : m_sections) {
            const uint64_t start = s.virtualAddress;
            const uint64_t extent = s.rawSize; // bytes present in the file
            // For a section at address 0x1000 with 0x200 raw bytes at file offset 0x400, address
            // 0x1010 maps to 0x410. A range running past the raw bytes is refused even if it would
            // fit in the loaded section.
            if (rva >= start && rva - start <= extent && length <= extent - (rva - start)) {
                const uint64_t offset = uint64_t(s.rawOffset) + (rva - start);
                // The section's offset and raw size come from the file as well, so the mapped
                // range is checked once more against the real file size.
                if (m_file.has(offset, length)) return offset;
                return std::nullopt;
            }
        }
        return std::nullopt;
    }

    // Offsets inside the resource directory are relative to its start.
    std::optional<uint64_t> dirOffset(uint64_t relative, uint64_t length) const {
        if (relative > m_rootSize || length > m_rootSize - relative) return std::nullopt;
        return fileOffset(uint64_t(m_rootRva) + relative, length);
    }

    // Only an unreadable root or too many entries makes this fail; a damaged branch further down
    // is skipped and the rest is still listed. After a failure out may already hold entries, which
    // vanish when the caller discards the module.
    bool read(std::vector<ResourceEntry>& out, QString* error) {
        const auto types = readDirectory(0);
        if (!types) {
            if (error) *error = QStringLiteral("the resource directory lies outside the file");
            return false;
        }
        for (const auto& [typeId, typeTarget] : *types) {
            // readDirectory() returns nullopt both for a damaged directory and for the reached
            // limit; this flag tells them apart and ends the walk.
            if (m_tooMany) break;
            if (!typeTarget.isDirectory) continue;
            const auto names = readDirectory(typeTarget.offset);
            if (!names) continue;
            for (const auto& [nameId, nameTarget] : *names) {
                if (m_tooMany) break;
                if (!nameTarget.isDirectory) continue;
                const auto languages = readDirectory(nameTarget.offset);
                if (!languages) continue;
                for (const auto& [langId, leaf] : *languages) {
                    // The third level must hold plain data entries under numeric languages; deeper
                    // directories are not followed, which also stops a directory that points back
                    // to itself.
                    if (leaf.isDirectory || !langId.isNumber()) continue;
                    const auto dataEntry = dirOffset(leaf.offset, 16);
                    if (!dataEntry) continue;
                    const uint32_t dataRva = m_file.u32(*dataEntry);
                    const uint32_t size = m_file.u32(*dataEntry + 4);
                    // The data address is relative to the image, not to the resource directory as
                    // the other offsets are, hence fileOffset() and not dirOffset().
                    const auto dataOffset = fileOffset(dataRva, size);
                    if (!dataOffset) continue; // a lookup will answer "not found"
                    ResourceEntry e;
                    e.type = typeId;
                    e.name = nameId;
                    e.language = langId.id();
                    e.codePage = m_file.u32(*dataEntry + 8);
                    e.offset = static_cast<uint32_t>(*dataOffset);
                    e.size = size;
                    out.push_back(std::move(e));
                }
            }
        }
        if (m_tooMany) {
            if (error) *error = QStringLiteral("the resource directory lists too many resources");
            return false;
        }
        return true;
    }

private:
    // One decoded table entry. The offset has its top bit removed and counts from the start of the
    // resource directory; it leads to a subdirectory or to a 16-byte data entry.
    struct Target {
        bool isDirectory;
        uint32_t offset;
    };
    using Level = std::vector<std::pair<ResourceId, Target>>;

    std::optional<Level> readDirectory(uint32_t relative) {
        const auto header = dirOffset(relative, 16);
        if (!header) return std::nullopt;
        const uint32_t named = m_file.u16(*header + 12);
        const uint32_t ids = m_file.u16(*header + 14);
        // Both counts are 16-bit values, so their sum cannot overflow, and the table takes count *
        // 8 bytes after the 16-byte header.
        const uint32_t count = named + ids;
        const auto table = dirOffset(uint64_t(relative) + 16, uint64_t(count) * 8);
        if (!table) return std::nullopt;
        // Counted before anything is reserved or read, and again each time a shared directory is
        // reached, so the limit holds for paths and not just for distinct directories.
        m_visited += count;
        if (m_visited > kMaxVisitedEntries) {
            m_tooMany = true;
            return std::nullopt;
        }
        Level level;
        level.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t at = *table + uint64_t(i) * 8;
            const uint32_t nameField = m_file.u32(at);
            const uint32_t target = m_file.u32(at + 4);
            ResourceId id;
            // The top bit selects a string: 0x80000120 means the name stored at offset 0x120,
            // while 0x0000000A is the number 10.
            if (nameField & 0x80000000u) {
                const auto name = readName(nameField & 0x7FFFFFFFu);
                // An unreadable name costs only this entry.
                if (!name) continue;
                id = ResourceId::name(*name);
            } else {
                id = ResourceId::number(static_cast<uint16_t>(nameField & 0xFFFF));
            }
            level.push_back({std::move(id), Target{(target & 0x80000000u) != 0, target & 0x7FFFFFFFu}});
        }
        return level;
    }

    // Directories may share one name string many times: read each once.
    std::optional<QString> readName(uint32_t relative) {
        if (const auto cached = m_names.constFind(relative); cached != m_names.constEnd()) return *cached;
        auto name = readNameAt(relative);
        if (name) m_names.insert(relative, *name);
        return name;
    }

    std::optional<QString> readNameAt(uint32_t relative) const {
        const auto at = dirOffset(relative, 2);
        if (!at) return std::nullopt;
        // The length counts UTF-16 units, not bytes: 5 means 10 bytes after the 2-byte prefix.
        const uint16_t length = m_file.u16(*at);
        const auto chars = dirOffset(uint64_t(relative) + 2, uint64_t(length) * 2);
        if (!chars) return std::nullopt;
        QString name(length, Qt::Uninitialized);
        for (uint16_t i = 0; i < length; ++i) name[i] = QChar(m_file.u16(*chars + uint64_t(i) * 2));
        return name;
    }

    const ByteReader& m_file;
    std::vector<Section> m_sections;
    uint32_t m_rootRva;
    uint32_t m_rootSize;
    size_t m_visited = 0;
    bool m_tooMany = false;
    QHash<uint32_t, QString> m_names;
};

} // namespace

// Defined here because destroying m_file needs the complete QFile type, which the header only
// declares.
ResourceModule::~ResourceModule() = default;

std::unique_ptr<ResourceModule> ResourceModule::open(const QString& path, QString* error) {
    std::unique_ptr<ResourceModule> module(new ResourceModule);
    module->m_path = path;
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly)) {
        if (error) *error = QStringLiteral("cannot open %1: %2").arg(path, file->errorString());
        return nullptr;
    }
    const qint64 size = file->size();
    // ResourceEntry stores offsets and sizes in 32 bits, which a larger file could exceed.
    if (size > std::numeric_limits<uint32_t>::max()) {
        if (error) *error = QStringLiteral("%1 is too large for a 32-bit module").arg(path);
        return nullptr;
    }
    // An empty file is not mapped; m_size stays 0 and parse() rejects it for its missing header.
    if (size > 0) {
        // Mapping keeps extraction a straight copy from the page cache.
        if (uchar* mapped = file->map(0, size)) {
            module->m_data = mapped;
            module->m_size = size;
            // The mapping belongs to the QFile and ends with it, so the module has to take the
            // object over.
            module->m_file = std::move(file);
        } else {
            module->m_bytes = file->readAll();
            module->m_data = reinterpret_cast<const uchar*>(module->m_bytes.constData());
            module->m_size = module->m_bytes.size();
        }
    }
    QString why;
    if (!module->parse(&why)) {
        if (error) *error = QStringLiteral("%1 is not a resource module: %2").arg(path, why);
        return nullptr;
    }
    return module;
}

std::unique_ptr<ResourceModule> ResourceModule::fromBytes(QByteArray bytes, QString* error) {
    std::unique_ptr<ResourceModule> module(new ResourceModule);
    module->m_bytes = std::move(bytes);
    // The pointer is taken after the move, from the array the module owns; m_bytes must not be
    // modified from here on, since that could reallocate it.
    module->m_data = reinterpret_cast<const uchar*>(module->m_bytes.constData());
    module->m_size = module->m_bytes.size();
    QString why;
    if (!module->parse(&why)) {
        if (error) *error = QStringLiteral("not a resource module: %1").arg(why);
        return nullptr;
    }
    return module;
}

// Validates the headers from the front, each range before it is read. Here error must not be null,
// as fail() writes through it; open() and fromBytes() pass their own string.
bool ResourceModule::parse(QString* error) {
    const ByteReader file(m_data, m_size);
    auto fail = [&](const char* why) {
        *error = QString::fromLatin1(why);
        return false;
    };
    if (!file.has(0, 64) || m_data[0] != 'M' || m_data[1] != 'Z') return fail("no MZ header");
    const uint32_t peOffset = file.u32(0x3C);
    if (!file.has(peOffset, 24)) return fail("the PE header lies outside the file");
    if (std::memcmp(m_data + peOffset, "PE\0\0", 4) != 0) return fail("no PE signature");
    const uint16_t machine = file.u16(peOffset + 4);
    const uint16_t sectionCount = file.u16(peOffset + 6);
    const uint16_t optionalSize = file.u16(peOffset + 20);
    // The 4-byte signature and the 20-byte file header come first, 24 bytes together.
    const uint64_t optional = uint64_t(peOffset) + 24;
    if (!file.has(optional, 2)) return fail("truncated optional header");
    const uint16_t magic = file.u16(optional);
    // Tested before the machine type so that a 64-bit module gets this more telling message.
    if (magic == kMagicPE32Plus) return fail("a 64-bit module cannot be loaded into a 32-bit process");
    if (magic != kMagicPE32) return fail("unknown optional header");
    if (machine != kMachineI386) return fail("not a module for the i386 processor");
    // PE32 optional header: the data directories start at 96.
    if (optionalSize < 96 || !file.has(optional, optionalSize)) return fail("truncated optional header");
    const uint32_t directoryCount = file.u32(optional + 92);
    const uint64_t directories = optional + 96;
    const uint64_t directoryBytes = uint64_t(optionalSize) - 96;
    std::vector<Section> sections;
    // The table follows the optional header at its declared size, which may differ from one module
    // to another.
    const uint64_t sectionTable = optional + optionalSize;
    if (!file.has(sectionTable, uint64_t(sectionCount) * 40)) return fail("the section table lies outside the file");
    for (uint16_t i = 0; i < sectionCount; ++i) {
        const uint64_t s = sectionTable + uint64_t(i) * 40;
        // The values follow the field order of Section, not their order in the file, where the
        // virtual size at 8 precedes the address at 12.
        sections.push_back({file.u32(s + 12), file.u32(s + 8), file.u32(s + 16), file.u32(s + 20)});
    }
    // The declared count and the header's real size must both reach entry 2, which takes 3 * 8 =
    // 24 bytes of directories, or an optional header of at least 120 bytes.
    if (directoryCount <= kResourceDirectoryIndex || directoryBytes < (kResourceDirectoryIndex + 1) * 8) {
        return true; // a valid module without resources
    }
    const uint32_t rsrcRva = file.u32(directories + kResourceDirectoryIndex * 8);
    const uint32_t rsrcSize = file.u32(directories + kResourceDirectoryIndex * 8 + 4);
    if (rsrcRva == 0 && rsrcSize == 0) return true;
    ResourceDirectoryReader reader(file, std::move(sections), rsrcRva, rsrcSize);
    return reader.read(m_entries, error);
}

// The pointer refers into m_entries, which is filled only during loading, so it stays valid as
// long as the module.
const ResourceEntry* ResourceModule::find(const ResourceId& type, const ResourceId& name) const {
    const ResourceEntry* best = nullptr;
    for (const ResourceEntry& e : m_entries) {
        if (!e.type.matches(type) || !e.name.matches(name)) continue;
        // The strict comparison keeps the first of equal rank. With 0x0409 stored before 0x0804,
        // rank 1 replaces rank 2.
        if (!best || languageRank(e.language) < languageRank(best->language)) best = &e;
    }
    return best;
}

// Nothing is checked here: the entry must come from this same module, whose reader has already
// verified its range.
QByteArrayView ResourceModule::data(const ResourceEntry& entry) const {
    return QByteArrayView(reinterpret_cast<const char*>(m_data) + entry.offset, entry.size);
}

std::optional<QByteArrayView> ResourceModule::lookup(const ResourceId& type, const ResourceId& name) const {
    // An empty resource yields a view of length 0, which is distinct from the nullopt of a missing
    // one.
    if (const ResourceEntry* e = find(type, name)) return data(*e);
    return std::nullopt;
}

} // namespace content
