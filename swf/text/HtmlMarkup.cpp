#include "swf/text/HtmlMarkup.h"

#include <QRegularExpression>

namespace swf::html {

void walk(const QString& markup, const std::function<void(const QString&)>& onText,
          const std::function<void(const Tag&)>& onTag) {
    static const QRegularExpression nameEnd("[\\s/]");
    qsizetype pos = 0;
    while (pos < markup.size()) {
        const qsizetype lt = markup.indexOf('<', pos);
        if (lt < 0) {
            onText(markup.mid(pos));
            return;
        }
        if (lt > pos) onText(markup.mid(pos, lt - pos));
        const qsizetype gt = markup.indexOf('>', lt);
        if (gt < 0) return;
        Tag tag;
        tag.text = markup.mid(lt + 1, gt - lt - 1).trimmed();
        tag.closing = tag.text.startsWith('/');
        tag.name = (tag.closing ? tag.text.mid(1) : tag.text).section(nameEnd, 0, 0).toLower();
        pos = gt + 1;
        onTag(tag);
    }
}

QString attribute(const QString& tagText, const QString& name) {
    static const QRegularExpression re("([A-Za-z_:-]+)\\s*=\\s*(\"([^\"]*)\"|'([^']*)'|([^\\s>]+))");
    auto it = re.globalMatch(tagText);
    while (it.hasNext()) {
        const auto m = it.next();
        if (m.captured(1).compare(name, Qt::CaseInsensitive) != 0) continue;
        if (m.capturedStart(3) >= 0) return m.captured(3);
        if (m.capturedStart(4) >= 0) return m.captured(4);
        return m.captured(5);
    }
    return {};
}

QString decodeEntities(const QString& text) {
    if (!text.contains('&')) return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype semi = text[i] == '&' ? text.indexOf(';', i) : -1;
        if (semi > i + 1 && semi - i <= 10) {
            const QString name = text.mid(i + 1, semi - i - 1).toLower();
            char32_t c = 0;
            if (name == "lt") c = '<';
            else if (name == "gt") c = '>';
            else if (name == "amp") c = '&';
            else if (name == "quot") c = '"';
            else if (name == "apos") c = '\'';
            else if (name == "nbsp") c = 0xa0;
            else if (name.startsWith('#')) {
                bool ok = false;
                const bool hex = name.startsWith("#x");
                const uint v = name.mid(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
                if (ok && v > 0 && v < 0x110000 && (v < 0xd800 || v > 0xdfff)) c = v;
            }
            if (c) {
                out += QString::fromUcs4(&c, 1);
                i = semi;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

} // namespace swf::html
