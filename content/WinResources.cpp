#include "WinResources.h"

#include "AnsiCodePage.h"

#include <QCoreApplication>
#include <QDir>

namespace content::win {

namespace {
QString& folderSetting() {
    static QString folder;
    return folder;
}
} // namespace

QString moduleFolder() {
    if (folderSetting().isEmpty() && QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    return folderSetting();
}

void setModuleFolder(const QString& folder) { folderSetting() = folder; }

HMODULE LoadLibraryA(QByteArrayView fileName, QString* error) {
    const QString name = AnsiCodePage::toUnicode(fileName);
    const QString path = QDir::isAbsolutePath(name) ? name : QDir(moduleFolder()).filePath(name);
    return ResourceModule::open(path, error).release();
}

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
