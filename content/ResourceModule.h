#pragma once
// A resource-only PE32 (i386) module read from its bytes: the lesson packages
// and "Main.dll". Works on any system; lookups answer as the Windows loader
// answers (see ResourceId). Malformed files fail to load with a message, or a
// lookup answers "not found"; nothing is ever read outside the file.
#include "ResourceId.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

class QFile;

namespace content {

struct ResourceEntry {
    ResourceId type;
    ResourceId name;
    uint16_t language = 0;
    uint32_t codePage = 0;
    uint32_t offset = 0; // in the file
    uint32_t size = 0;
};

class ResourceModule {
public:
    ~ResourceModule();
    ResourceModule(const ResourceModule&) = delete;
    ResourceModule& operator=(const ResourceModule&) = delete;

    // Opens a module file. On failure returns null and, if error is given,
    // a sentence saying why.
    static std::unique_ptr<ResourceModule> open(const QString& path, QString* error = nullptr);
    // Reads a module held in memory (the module keeps the bytes).
    static std::unique_ptr<ResourceModule> fromBytes(QByteArray bytes, QString* error = nullptr);

    // The resource of that type and name, or null. When a name exists in
    // several languages, the neutral one is taken, else Chinese (PRC), else
    // US English, else the first stored.
    const ResourceEntry* find(const ResourceId& type, const ResourceId& name) const;
    // The bytes of a resource: a view into the module, valid while it is open.
    QByteArrayView data(const ResourceEntry& entry) const;
    // Convenience: find + data; an empty optional when not found.
    std::optional<QByteArrayView> lookup(const ResourceId& type, const ResourceId& name) const;

    // Every resource, in directory order (types, then names, then languages).
    const std::vector<ResourceEntry>& entries() const { return m_entries; }
    const QString& path() const { return m_path; }

private:
    ResourceModule() = default;
    bool parse(QString* error);

    QString m_path;
    std::unique_ptr<QFile> m_file; // kept open while mapped
    const uchar* m_data = nullptr;
    qsizetype m_size = 0;
    QByteArray m_bytes; // owns the bytes when not mapped
    std::vector<ResourceEntry> m_entries;
};

} // namespace content
