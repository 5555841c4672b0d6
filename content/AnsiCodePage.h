#pragma once
// The "ANSI code page" of the old system: lesson lists, resource names and the
// strings of old movies are bytes in this code page. GBK by default, read with
// a GB18030 decoder (a superset: strict GB2312 decoders garble GBK-only
// characters). One setting for the whole program.
#include <QByteArray>
#include <QString>

namespace content {

class AnsiCodePage {
public:
    // The decoder name in use ("GB18030" unless changed).
    static QByteArray name();
    // Switches the code page; returns false (and keeps the old one) when Qt
    // has no codec of that name.
    static bool setName(const QByteArray& codecName);

    static QString toUnicode(QByteArrayView bytes);
    static QByteArray fromUnicode(const QString& text);
};

} // namespace content
