#pragma once
// The working files through which movies and the explanation page reach the
// movie surface and the page viewer: "tmp.swf" and "tmp1.swf" alternate for
// movies, "tmp.htm" holds the page. Every bare name is resolved against one
// folder, whatever the current directory is: the working folder that
// ProgramFolders chooses (beside the program, or a private folder of the
// user's).
#include <QString>

namespace content {

class ResourceModule;

class WorkingFiles {
public:
    // Files live in folder. An empty folder (none was safe to write in)
    // writes nothing.
    explicit WorkingFiles(QString folder);
    // The working folder of this run (ProgramFolders::current()).
    static WorkingFiles ofThisRun();

    // Copies the named RT_RCDATA resource into the next working movie file:
    // when "tmp.swf" exists it is deleted and "tmp1.swf" written, otherwise
    // "tmp1.swf" is deleted and "tmp.swf" written. Silent: returns false on
    // any failure, leaving what the completed steps did. A name the package
    // does not hold touches no file. A null module does nothing.
    bool extractMovie(const ResourceModule* module, QByteArrayView ansiName) const;
    // Copies the named resource into "tmp.htm" (deleted first), likewise.
    bool extractPage(const ResourceModule* module, QByteArrayView ansiName) const;

    // The movie choice rule: "tmp.swf" when that file exists, else "tmp1.swf".
    QString chooseMovie() const;
    // The full path of a bare name in the folder.
    QString pathOf(const QString& bareName) const;
    const QString& folder() const { return m_folder; }

    static constexpr const char* kMovieA = "tmp.swf";
    static constexpr const char* kMovieB = "tmp1.swf";
    static constexpr const char* kPage = "tmp.htm";

    // Existence as the old system tested it: a file (or a link), never a folder.
    bool fileExists(const QString& bareName) const;

private:
    QString m_folder;
};

} // namespace content
