#pragma once
// Small packages made in memory for the tests.
#include "AnsiCodePage.h"
#include "PackageWriter.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <initializer_list>
#include <utility>

inline QByteArray makePackage(std::initializer_list<std::pair<QString, QByteArray>> rcdata) {
    content::PackageWriter writer;
    for (const auto& [name, bytes] : rcdata)
        writer.add({content::ResourceId::number(content::RT_RCDATA), content::ResourceId::name(name), 0x0409, bytes});
    QString error;
    return writer.build(&error);
}

inline bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The test texts are written in UTF-8; packages and lists hold GBK.
inline QByteArray toGbk(const QString& text) { return content::AnsiCodePage::fromUnicode(text); }
inline QByteArray gbk(const char* utf8) { return toGbk(QString::fromUtf8(utf8)); }
