#pragma once
// A resource type or name as the Windows resource lookup sees it: a 16-bit
// number or a UTF-16 string.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace content {

class ResourceId {
public:
    ResourceId() = default;
    static ResourceId number(uint16_t id);
    static ResourceId name(const QString& name);

    // Reads a name given as ANSI text the way FindResourceA reads it: "#"
    // followed by decimal digits is the numeric id ("#10" and "#010" are both
    // 10); anything else is converted from the ANSI code page to UTF-16. A "#"
    // that is not followed by a number in 0..65535 yields no id at all.
    static std::optional<ResourceId> fromAnsi(QByteArrayView ansi);
    // The same for text that is already Unicode (command-line arguments).
    static std::optional<ResourceId> fromText(const QString& text);

    bool isNumber() const { return m_isNumber; }
    uint16_t id() const { return m_id; }
    const QString& text() const { return m_name; }

    // The loader compares names without regard to letter case: each UTF-16
    // unit is upper-cased on its own (a one-to-one mapping, as Windows does).
    bool matches(const ResourceId& other) const;
    // "#10" for numbers, the name as stored otherwise.
    QString toDisplayString() const;

    static QString upperCased(const QString& name);

private:
    bool m_isNumber = true;
    uint16_t m_id = 0;
    QString m_name;
};

// Well-known numeric resource types.
inline constexpr uint16_t RT_CURSOR = 1;
inline constexpr uint16_t RT_BITMAP = 2;
inline constexpr uint16_t RT_ICON = 3;
inline constexpr uint16_t RT_RCDATA = 10;
inline constexpr uint16_t RT_GROUP_CURSOR = 12;
inline constexpr uint16_t RT_GROUP_ICON = 14;
inline constexpr uint16_t RT_VERSION = 16;

} // namespace content
