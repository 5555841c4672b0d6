/*
 * Wraps ResourceModule in Windows-style calls whose handles are plain pointers. A caller goes from
 * LoadLibraryA through FindResourceA and LoadResource to LockResource and SizeofResource, and ends
 * with FreeLibrary. Null passed from one step to the next yields null or 0.
 */
#include "WinResources.h"

#include "AnsiCodePage.h"
#include "ProgramFolders.h"

#include <QDir>

namespace content::win {

namespace {
QString& folderSetting() {
    static QString folder;
    return folder;
}
} // namespace

QString moduleFolder() { return folderSetting(); }

void setModuleFolder(const QString& folder) { folderSetting() = folder; }

HMODULE LoadLibraryA(QByteArrayView fileName, QString* error) {
    const QString name = AnsiCodePage::toUnicode(fileName);
    QString path = name;
    if (!QDir::isAbsolutePath(name)) {
        // A set module folder is joined without checking that the file exists, so a missing one is
        // reported by open().
        path = moduleFolder().isEmpty() ? ProgramFolders::current().findContent(name)
                                        : QDir(moduleFolder()).filePath(name);
        if (path.isEmpty()) {
            if (error) *error = QStringLiteral("%1 is in no content folder").arg(name);
            return nullptr;
        }
    }
    // Ownership passes to the caller, who must give the module back through FreeLibrary().
    return ResourceModule::open(path, error).release();
}

// Resource handles and locked bytes point into the module and die with it.
void FreeLibrary(HMODULE module) { delete module; }

HRSRC FindResourceA(HMODULE module, QByteArrayView name, const ResourceId& type) {
    if (!module) return nullptr;
    const auto id = ResourceId::fromAnsi(name);
    return id ? module->find(type, *id) : nullptr;
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource) { return module ? resource : nullptr; }

const char* LockResource(HMODULE module, HGLOBAL loaded) {
    return module && loaded ? module->data(*loaded).data() : nullptr;
}

uint32_t SizeofResource(HMODULE module, HRSRC resource) { return module && resource ? resource->size : 0; }

} // namespace content::win
