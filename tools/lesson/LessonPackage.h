#pragma once
// A whole category from one text file: its lessons, opening movie and
// explanation page, made into a content package.
//
// The text (UTF-8 or GBK):
//   # a comment
//   voice: cmn                      espeak-ng voice of the lessons
//   opening: 三字经 | 小朋友，跟我一起读！   title | lines of the opening movie
//   yw: szj-yw.html                 explanation page, next to this file
//   [szj1] 人之初                    a lesson: resource name, then caption
//   人之初，性本善。                    its lines, up to the next "[" line
#include "LessonMovie.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace lesson {

struct LessonSource {
    QString resource;
    Verse verse; // title = caption
};

struct PackageSource {
    QString voice = QStringLiteral("cmn");
    Verse opening;
    QString explanationFile; // as written, relative to the source file
    std::vector<LessonSource> lessons;
};

// Text in UTF-8 when it is valid UTF-8 (a byte-order mark is dropped), else
// GBK.
QString decodeText(const QByteArray& bytes);

std::optional<PackageSource> parsePackageSource(const QString& text, QString* error = nullptr);

// The lesson list resource: "name,caption" lines in GBK, CR LF after each.
QByteArray lessonListBytes(const PackageSource& source);

struct PackageBuild {
    QByteArray module;
    std::vector<LessonMovie> movies; // the opening movie first
};

// Builds every movie (narrated with the source's voice, or the melody when
// `speech` is false) and the package module. `sourceDir` locates the page.
std::optional<PackageBuild> buildPackage(const PackageSource& source, const QString& sourceDir,
                                         const swfwrite::GlyphFont& font, bool speech,
                                         const MovieOptions& options, QString* error = nullptr,
                                         const std::function<void(const QString&)>& progress = {});

} // namespace lesson
