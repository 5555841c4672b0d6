/*
 * Converts text to and from one process-wide code page. Each conversion looks the name up anew, so
 * a successful setName() affects later calls only.
 */
#include "AnsiCodePage.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace content {

namespace {
QByteArray& codecName() {
    // Created on first use, so static initialisers in other files can already convert text.
    static QByteArray name = "GB18030";
    return name;
}
} // namespace

QByteArray AnsiCodePage::name() { return codecName(); }

bool AnsiCodePage::setName(const QByteArray& name) {
    QStringDecoder probe(name.constData());
    if (!probe.isValid()) return false;
    codecName() = name;
    return true;
}

QString AnsiCodePage::toUnicode(QByteArrayView bytes) {
    QStringDecoder decoder(codecName().constData(), QStringConverter::Flag::Stateless);
    return decoder.decode(bytes);
}

QByteArray AnsiCodePage::fromUnicode(const QString& text) {
    QStringEncoder encoder(codecName().constData(), QStringConverter::Flag::Stateless);
    return encoder.encode(text);
}

} // namespace content
