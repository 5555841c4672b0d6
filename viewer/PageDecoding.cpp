/*
 * Works out the encoding of an HTML page and decodes it to text. decodePage tries a byte order
 * mark, then the page's own declaration, then whether the bytes are valid UTF-8, and settles on
 * GB18030 if they are not. The declaration comes from declaredCharset, which walks the meta tags
 * near the start with nextAttribute; decoderForLabel turns that label into a decoder name. An
 * empty result from these helpers means nothing usable was found and hands the decision to the
 * next step.
 */
#include "PageDecoding.h"

#include <QStringDecoder>

#include <array>

namespace viewer {

namespace {

// Browsers look for the declaration near the start of the page; pages of the
// old packages keep it in a short head.
constexpr qsizetype kPrescanBytes = 4096;

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Changes ASCII letters only and ignores the C locale, so bytes from 0x80 up pass through
// unchanged.
char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// Only the text is lowered; word must already be in lower case or it cannot match.
bool startsWithNoCase(QByteArrayView text, qsizetype at, QByteArrayView word) {
    if (at + word.size() > text.size()) return false;
    for (qsizetype i = 0; i < word.size(); ++i) {
        if (lower(text[at + i]) != word[i]) return false;
    }
    return true;
}

QByteArray lowered(QByteArrayView text) {
    QByteArray out(text.toByteArray());
    for (char& c : out)
        c = lower(c);
    return out;
}

// The charset named in a Content-Type value: "text/html; charset=gb2312".
QByteArray charsetFromContentType(QByteArrayView content) {
    const QByteArray text = lowered(content);
    qsizetype at = 0;
    while ((at = text.indexOf("charset", at)) >= 0) {
        qsizetype i = at + 7;
        while (i < text.size() && isSpace(text[i]))
            ++i;
        // The word without an equals sign is not the parameter, so the search goes on after it: in
        // "charset; charset=gbk" the second one is used.
        if (i >= text.size() || text[i] != '=') {
            at = i;
            continue;
        }
        ++i;
        while (i < text.size() && isSpace(text[i]))
            ++i;
        if (i >= text.size()) return {};
        if (text[i] == '"' || text[i] == '\'') {
            const char quote = text[i];
            const qsizetype end = text.indexOf(quote, i + 1);
            // A quote that is never closed gives no charset rather than the rest of the text.
            if (end < 0) return {};
            return text.mid(i + 1, end - i - 1).trimmed();
        }
        qsizetype end = i;
        while (end < text.size() && !isSpace(text[end]) && text[end] != ';')
            ++end;
        return text.mid(i, end - i);
    }
    return {};
}

struct Attribute {
    QByteArray name;
    QByteArray value;
};

// Reads one attribute at pos inside a tag; false at the tag's end.
bool nextAttribute(QByteArrayView text, qsizetype& pos, Attribute& out) {
    while (pos < text.size() && (isSpace(text[pos]) || text[pos] == '/'))
        ++pos;
    if (pos >= text.size() || text[pos] == '>') return false;
    out = {};
    while (pos < text.size() && !isSpace(text[pos]) && text[pos] != '=' && text[pos] != '>' &&
           text[pos] != '/') {
        out.name += lower(text[pos++]);
    }
    while (pos < text.size() && isSpace(text[pos]))
        ++pos;
    if (pos >= text.size() || text[pos] != '=') return true;
    ++pos;
    while (pos < text.size() && isSpace(text[pos]))
        ++pos;
    if (pos >= text.size()) return true;
    if (text[pos] == '"' || text[pos] == '\'') {
        const char quote = text[pos++];
        while (pos < text.size() && text[pos] != quote)
            out.value += text[pos++];
        if (pos < text.size()) ++pos;
    } else {
        // Unlike in a name, "/" does not end an unquoted value, so content=text/html is read
        // whole.
        while (pos < text.size() && !isSpace(text[pos]) && text[pos] != '>')
            out.value += text[pos++];
    }
    return true;
}

bool isValidUtf8(QByteArrayView bytes) {
    // Stateless makes a sequence cut off at the end count as an error instead of being held back
    // for a further call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    // decode returns a lazy object, and converting it to QString does the work. Without that
    // conversion hasError would have nothing to report.
    const QString ignored = decoder.decode(bytes);
    Q_UNUSED(ignored);
    return !decoder.hasError();
}

} // namespace

QByteArray declaredCharset(QByteArrayView bytes) {
    const QByteArrayView head = bytes.first(qMin(bytes.size(), kPrescanBytes));
    qsizetype pos = 0;
    while (pos < head.size()) {
        // Skips comments so that a commented-out meta tag does not count; one that is never closed
        // ends the search.
        if (startsWithNoCase(head, pos, "<!--")) {
            const qsizetype end = QByteArrayView(head).indexOf("-->", pos + 4);
            if (end < 0) return {};
            pos = end + 3;
            continue;
        }
        // The character after the word must be a space or a slash, which keeps "<metadata" from
        // matching.
        if (startsWithNoCase(head, pos, "<meta") && pos + 5 < head.size() &&
            (isSpace(head[pos + 5]) || head[pos + 5] == '/')) {
            pos += 5;
            Attribute attribute;
            QByteArray charset, httpEquiv, content;
            // All attributes are gathered before any is judged, because http-equiv and content may
            // come in either order.
            while (nextAttribute(head, pos, attribute)) {
                if (attribute.name == "charset" && charset.isEmpty())
                    charset = lowered(attribute.value).trimmed();
                else if (attribute.name == "http-equiv")
                    httpEquiv = lowered(attribute.value).trimmed();
                else if (attribute.name == "content")
                    content = attribute.value;
            }
            // The charset attribute takes precedence over the content value. A tag with neither is
            // passed over and the scan goes on to the next one.
            if (!charset.isEmpty()) return charset;
            if (httpEquiv == "content-type") {
                const QByteArray named = charsetFromContentType(content);
                if (!named.isEmpty()) return named;
            }
            continue;
        }
        ++pos;
    }
    return {};
}

QByteArray decoderForLabel(QByteArrayView label) {
    const QByteArray name = lowered(label).trimmed();
    if (name.isEmpty()) return {};
    // GB18030 extends GBK, which extends GB2312, so a single decoder reads pages under any of
    // these labels.
    static const std::array<const char*, 14> chinese = {
        "gb2312",          "gbk",       "x-gbk",   "gb_2312", "gb_2312-80", "chinese",     "csgb2312",
        "csiso58gb231280", "iso-ir-58", "gb18030", "euc-cn",  "cp936",      "windows-936", "ms936"};
    for (const char* alias : chinese) {
        if (name == alias) return "GB18030";
    }
    if (name == "utf-8" || name == "utf8" || name == "unicode-1-1-utf-8") return "UTF-8";
    // A page that could declare itself in ASCII is not UTF-16, whatever it says.
    if (name.startsWith("utf-16")) return "UTF-8";
    if (name == "iso-8859-1" || name == "latin1" || name == "us-ascii" || name == "ascii" || name == "l1")
        return "windows-1252"; // what browsers read for these labels
    // Other labels are kept only if Qt can build a decoder for them; an unknown one returns empty,
    // and decodePage judges by the bytes.
    QStringDecoder probe(name.constData());
    if (probe.isValid()) return name;
    return {};
}

DecodedPage decodePage(QByteArrayView bytes) {
    DecodedPage page;
    page.declared = declaredCharset(bytes);

    // A byte order mark overrides the declaration: a page starting with EF BB BF is read as UTF-8
    // even if it declares gb2312, while page.declared still holds that label.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        page.encoding = "UTF-8";
    else if (bytes.startsWith("\xFF\xFE"))
        page.encoding = "UTF-16LE";
    else if (bytes.startsWith("\xFE\xFF"))
        page.encoding = "UTF-16BE";
    if (page.encoding.isEmpty()) page.encoding = decoderForLabel(page.declared);
    // Plain ASCII passes as UTF-8. The GBK bytes D6 D0 do not, since D0 cannot follow D6 there, so
    // such a page gets GB18030.
    if (page.encoding.isEmpty())
        page.encoding = isValidUtf8(bytes) ? QByteArray("UTF-8") : QByteArray("GB18030");

    QStringDecoder decoder(page.encoding.constData());
    // The name is replaced along with the decoder, so page.encoding matches the one used below.
    if (!decoder.isValid()) {
        page.encoding = "GB18030";
        decoder = QStringDecoder(page.encoding.constData());
    }
    page.text = decoder.decode(bytes);
    return page;
}

} // namespace viewer
