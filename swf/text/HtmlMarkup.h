#pragma once

#include <QString>

#include <functional>

// The small HTML dialect of Flash text fields: tags, attributes and
// character entities, shared by the initial text of edit fields and by the
// htmlText scripts set.
namespace swf::html {

struct Tag {
    QString name;     // lower case, without '/' or attributes
    bool closing = false;
    QString text;     // everything between '<' and '>', trimmed
};

// Calls onText with each stretch of text between tags (entities not yet
// decoded) and onTag with each tag, in order. A '<' that no '>' follows ends
// the markup.
void walk(const QString& markup, const std::function<void(const QString&)>& onText,
          const std::function<void(const Tag&)>& onTag);

// The value of attribute `name` (any letter case) in a tag's text, or a null
// string when the tag does not have it.
QString attribute(const QString& tagText, const QString& name);

// Replaces &lt; &gt; &amp; &quot; &apos; &nbsp; (any letter case) and
// numeric references (&#65; &#x41;); anything else stays as written.
QString decodeEntities(const QString& text);

} // namespace swf::html
