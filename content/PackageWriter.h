#pragma once
// Writes a resource-only PE32 (i386) DLL that the Windows loader accepts:
// DOS and PE headers, one ".rsrc" section, and a resource directory laid out
// as the Windows resource compiler lays it out (names upper-cased, named
// entries sorted before numbered ones), so the loader's binary search finds
// every resource.
#include "ResourceId.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace content {

struct PackageResource {
    ResourceId type;
    ResourceId name;
    uint16_t language = 0x0409;
    QByteArray data;
};

class PackageWriter {
public:
    // Adds a resource; names and named types are stored upper-cased.
    void add(PackageResource resource);
    // The module's bytes, or an empty array with error set (two resources
    // with the same type, name and language).
    QByteArray build(QString* error) const;
    bool write(const QString& path, QString* error) const;

    const std::vector<PackageResource>& resources() const { return m_resources; }

private:
    std::vector<PackageResource> m_resources;
};

} // namespace content
