#pragma once
// Where Tovalin looks for its content packages and "Main.dll", and where it
// writes the working files (tmp.swf, tmp1.swf, tmp.htm).
//
// Content is looked up folder by folder, the first that has the file wins:
//  1. the program's own folder (a copied folder keeps working),
//  2. the user's data folder, $XDG_DATA_HOME/tovalin (~/.local/share/tovalin),
//     where a parent drops new packages,
//  3. the installed share/tovalin, found from the executable's folder as the
//     install laid them out (bin/../share/tovalin).
// A name is matched exactly first, else without regard to letter case, as on
// the Windows file system the packages were made for.
//
// Working files go beside the program when its folder is writable and is no
// installed bin folder (one with an installed share/tovalin beside it: even
// root never writes there). Otherwise they go to a folder of the user's own,
// $XDG_RUNTIME_DIR/tovalin, else the cache folder ($XDG_CACHE_HOME/tovalin,
// ~/.cache/tovalin): created private (0700), owned by the user, never
// reached through a symbolic link; a folder that fails those checks is
// refused and the next one tried.
#include <QString>
#include <QStringList>

#include <optional>

namespace content {

struct FolderPlaces {
    QString program;   // the executable's folder
    QString userData;  // $XDG_DATA_HOME/tovalin
    QString installed; // <prefix>/share/tovalin
    QString runtime;   // $XDG_RUNTIME_DIR/tovalin; empty when the variable is unset
    QString cache;     // $XDG_CACHE_HOME/tovalin
};

class ProgramFolders {
public:
    explicit ProgramFolders(FolderPlaces places);
    // Content and working files in one folder, as tests and the tools use it.
    static ProgramFolders single(const QString& folder);
    // The places of this run, from the executable's folder and the environment.
    static FolderPlaces placesOfThisRun();

    // The process-wide folders, made from placesOfThisRun() on first use.
    static const ProgramFolders& current();
    // Replaces them (tests); nullopt goes back to the places of this run.
    static void setCurrent(std::optional<ProgramFolders> folders);

    const FolderPlaces& places() const { return m_places; }
    // The folders content is looked up in, in order, those that exist only.
    QStringList contentFolders() const;
    // The full path of a package or "Main.dll"; empty when no folder has it.
    QString findContent(const QString& name) const;

    // The folder for working files, created when needed; empty when no
    // candidate is safe to write in. The answer is kept after the first call.
    QString workingFolder() const;
    // Why the last candidate was refused, for messages and tests.
    QString workingFolderProblem() const { return m_problem; }

    // Makes sure path is a private folder of this user: creates it (and its
    // missing parents) when absent, refuses a symbolic link or a folder of
    // another user, and takes group and other permissions away. Returns the
    // empty string when it is fine, else what is wrong.
    static QString ensurePrivateFolder(const QString& path);

private:
    bool programFolderTakesWorkingFiles() const;

    FolderPlaces m_places;
    mutable std::optional<QString> m_working;
    mutable QString m_problem;
};

} // namespace content
