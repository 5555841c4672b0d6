#include "ResourceId.h"

#include "AnsiCodePage.h"

namespace content {

ResourceId ResourceId::number(uint16_t id) {
    ResourceId r;
    r.m_isNumber = true;
    r.m_id = id;
    return r;
}

ResourceId ResourceId::name(const QString& name) {
    ResourceId r;
    r.m_isNumber = false;
    r.m_name = name;
    return r;
}

namespace {
// "#" + decimal digits: the numeric id. Windows reads the digits as a number
// and refuses values that do not fit in 16 bits; a "#" without digits never
// reaches a named resource either.
template <typename Text> std::optional<ResourceId> parseHashNumber(const Text& digits) {
    if (digits.size() == 0) return std::nullopt;
    uint32_t value = 0;
    for (auto c : digits) {
        const int ch = static_cast<int>(c);
        if (ch < '0' || ch > '9') return std::nullopt;
        value = value * 10 + static_cast<uint32_t>(ch - '0');
        if (value > 0xFFFF) return std::nullopt;
    }
    return ResourceId::number(static_cast<uint16_t>(value));
}
} // namespace

std::optional<ResourceId> ResourceId::fromAnsi(QByteArrayView ansi) {
    if (!ansi.isEmpty() && ansi.front() == '#') return parseHashNumber(ansi.sliced(1));
    return ResourceId::name(AnsiCodePage::toUnicode(ansi));
}

std::optional<ResourceId> ResourceId::fromText(const QString& text) {
    if (text.startsWith(u'#')) {
        const QStringView digits = QStringView(text).sliced(1);
        std::u16string plain(reinterpret_cast<const char16_t*>(digits.utf16()), digits.size());
        return parseHashNumber(plain);
    }
    // Exactly what the program would find: the text as it would arrive in
    // the ANSI code page (characters outside it are lost, as on Windows).
    return ResourceId::name(AnsiCodePage::toUnicode(AnsiCodePage::fromUnicode(text)));
}

QString ResourceId::upperCased(const QString& name) {
    QString upper = name;
    for (QChar& c : upper) {
        // Simple one-to-one mapping per UTF-16 unit; surrogates stay as they are.
        if (!c.isSurrogate()) c = c.toUpper();
    }
    return upper;
}

bool ResourceId::matches(const ResourceId& other) const {
    if (m_isNumber != other.m_isNumber) return false;
    if (m_isNumber) return m_id == other.m_id;
    if (m_name.size() != other.m_name.size()) return false;
    return upperCased(m_name) == upperCased(other.m_name);
}

QString ResourceId::toDisplayString() const {
    return m_isNumber ? QStringLiteral("#%1").arg(m_id) : m_name;
}

} // namespace content
