#pragma once
// The module and resource calls that the lesson windows and the launcher were
// written against, answered from ResourceModule. Bare file names are looked
// up in the content folders (ProgramFolders), whatever the current directory is.
#include "ResourceModule.h"

namespace content::win {

using HMODULE = ResourceModule*;
using HRSRC = const ResourceEntry*;
using HGLOBAL = const ResourceEntry*;

// A folder in which bare module names are found instead of the content
// folders (tests); empty: back to the content folders.
QString moduleFolder();
void setModuleFolder(const QString& folder);

// A bare name is resolved against moduleFolder() when one is set, else found
// in the content folders; a path is taken as it is.
// Returns null when the file is missing or is no resource module.
HMODULE LoadLibraryA(QByteArrayView fileName, QString* error = nullptr);
void FreeLibrary(HMODULE module);
// Null when the module holds no resource of that type and name (the name in
// ANSI text, "#N" for numbers).
HRSRC FindResourceA(HMODULE module, QByteArrayView name, const ResourceId& type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
const char* LockResource(HMODULE module, HGLOBAL loaded);
uint32_t SizeofResource(HMODULE module, HRSRC resource);

} // namespace content::win
