#pragma once
// How the translation viewer reads the explanation page's bytes as text, as a
// browser would: a byte-order mark first, then a charset named by a <meta>
// element, else UTF-8 when the bytes are valid UTF-8, else GBK (the code page
// that the old program's pages were written in).
#include <QByteArray>
#include <QString>

namespace viewer {

struct DecodedPage {
    QString text;
    QByteArray encoding; // the decoder used: "UTF-8", "GB18030", "UTF-16LE", ...
    QByteArray declared; // the charset label found in a <meta> element, lower case; empty if none
};

// The charset label that a <meta charset> or <meta http-equiv="Content-Type">
// in the page's head names, lower case and trimmed; empty when there is none.
QByteArray declaredCharset(QByteArrayView bytes);

// The decoder for a charset label, or empty when none fits. "gb2312" and
// "gbk" (and their aliases) map to GB18030, since pages labelled gb2312 hold
// GBK-only characters that a strict GB2312 decoder would garble.
QByteArray decoderForLabel(QByteArrayView label);

DecodedPage decodePage(QByteArrayView bytes);

} // namespace viewer
