// XMLNode and XML: a tree of element and text nodes kept beside the script
// objects, read through getters on XMLNode.prototype (childNodes is an
// array rebuilt from the tree whenever the tree changes); Flash Player's
// own lenient parser with its status codes; toString with its escaping;
// load and sendAndLoad of files of the movie's folder.
#include "swf/avm1/NativeHelpers.h"
#include "swf/avm1/TextLoading.h"
#include "swf/avm1/Vm.h"

#include <QString>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace swf::avm1 {

namespace {

using native::Args;
using native::arg;
using native::Member;

// Parser results, as XML.status reports them.
enum Status {
    kOk = 0,
    kCdataUnterminated = -2,
    kDeclarationUnterminated = -3,
    kDoctypeUnterminated = -4,
    kCommentUnterminated = -5,
    kMalformedElement = -6,
    kAttributeUnterminated = -8,
    kUnclosedElement = -9,
    kUnmatchedEnd = -10,
};

constexpr int kElement = 1;

struct XmlNode : HostData {
    double type = kElement;
    Value name = Null{};  // elements
    Value value = Null{}; // text
    Object* parent = nullptr;
    std::vector<Object*> children;
    Object* attributes = nullptr;
    Object* childArray = nullptr;
    // XML documents
    Value xmlDecl, docTypeDecl;
    double status = kOk;

    void trace(Marker& m) const override {
        m.mark(name);
        m.mark(value);
        m.mark(parent);
        m.markAll(children);
        m.mark(attributes);
        m.mark(childArray);
        m.mark(xmlDecl);
        m.mark(docTypeDecl);
    }
};

XmlNode* nodeOf(Object* o) {
    return o ? dynamic_cast<XmlNode*>(o->host.get()) : nullptr;
}

XmlNode& makeNode(Vm& vm, Object* o, double type, const Value& text) {
    auto n = std::make_unique<XmlNode>();
    n->type = type;
    if (type == kElement)
        n->name = text;
    else
        n->value = text;
    n->attributes = vm.newObject();
    n->childArray = vm.newArray();
    XmlNode& ref = *n;
    o->host = std::move(n);
    return ref;
}

// Nodes the player makes (parsing, createElement, cloneNode) take the
// XMLNode class that scripts see at that moment.
Object* newNode(Vm& vm, double type, const Value& text) {
    Object* ctor = vm.getMember(vm.global(), "XMLNode").object();
    Object* proto = ctor ? vm.getMember(ctor, "prototype").object() : nullptr;
    Object* o = vm.newObject(proto);
    if (ctor) o->setOwn("constructor", ctor).flags |= kDontEnum;
    makeNode(vm, o, type, text);
    return o;
}

void syncChildren(XmlNode& n) {
    n.childArray->elements.assign(n.children.begin(), n.children.end());
}

void detach(Object* child) {
    XmlNode* c = nodeOf(child);
    if (!c || !c->parent) return;
    if (XmlNode* p = nodeOf(c->parent)) {
        auto& v = p->children;
        v.erase(std::remove(v.begin(), v.end(), child), v.end());
        syncChildren(*p);
    }
    c->parent = nullptr;
}

// Whether `node` is `ancestor` or below it.
bool within(Object* node, Object* ancestor) {
    for (int guard = 0; node && guard < 100000; ++guard) {
        if (node == ancestor) return true;
        XmlNode* n = nodeOf(node);
        node = n ? n->parent : nullptr;
    }
    return false;
}

void insertChild(Object* parent, Object* child, size_t at) {
    XmlNode* p = nodeOf(parent);
    if (!p || !nodeOf(child) || within(parent, child)) return;
    detach(child);
    at = std::min(at, p->children.size());
    p->children.insert(p->children.begin() + static_cast<long>(at), child);
    nodeOf(child)->parent = parent;
    syncChildren(*p);
}

} // namespace

// ---------------------------------------------------------------- text

std::string escapeXml(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

namespace {

// The entities the player knows and character numbers become their
// characters; any other `&` stays as it is.
std::string unescapeXml(const std::string& s) {
    static const std::pair<const char*, const char*> kEntities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&nbsp;", "\xC2\xA0"},
    };
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        bool matched = false;
        if (s[i] == '&')
            for (const auto& [entity, text] : kEntities) {
                const size_t len = std::char_traits<char>::length(entity);
                if (s.compare(i, len, entity) == 0) {
                    out += text;
                    i += len;
                    matched = true;
                    break;
                }
            }
        if (!matched && s.compare(i, 2, "&#") == 0) {
            const size_t end = s.find(';', i);
            const bool hex = i + 2 < s.size() && (s[i + 2] == 'x' || s[i + 2] == 'X');
            const std::string digits = end == std::string::npos ? "" : s.substr(i + (hex ? 3 : 2), end - i - (hex ? 3 : 2));
            bool ok = !digits.empty() && digits.size() <= 8;
            for (char c : digits)
                ok = ok && (hex ? std::isxdigit(static_cast<unsigned char>(c)) : std::isdigit(static_cast<unsigned char>(c)));
            const unsigned long code = ok ? std::stoul(digits, nullptr, hex ? 16 : 10) : 0;
            if (ok && code > 0 && code <= 0x10FFFF) {
                const char32_t c = static_cast<char32_t>(code);
                out += QString::fromUcs4(&c, 1).toStdString();
                i = end + 1;
                matched = true;
            }
        }
        if (!matched) out += s[i++];
    }
    return out;
}

void write(Vm& vm, Object* o, std::string& out, int depth) {
    XmlNode* n = nodeOf(o);
    if (!n || depth > 10000) return;
    if (n->type != kElement) {
        if (!n->value.isNull() && !n->value.isUndefined()) out += escapeXml(vm.toString(n->value));
        return;
    }
    const bool named = !n->name.isNull() && !n->name.isUndefined();
    if (!named) {
        if (!n->xmlDecl.isUndefined()) out += vm.toString(n->xmlDecl);
        if (!n->docTypeDecl.isUndefined()) out += vm.toString(n->docTypeDecl);
    }
    if (named) {
        out += '<';
        out += vm.toString(n->name);
        // Attributes in the order scripts enumerate them: the last made
        // first (the parser makes them from the last).
        const auto& keys = n->attributes->keys();
        for (auto k = keys.rbegin(); k != keys.rend(); ++k) {
            Property* p = n->attributes->findOwn(*k);
            if (!p || (p->flags & kDontEnum)) continue;
            // Copies first: the conversion may run a script.
            const std::string name = p->name;
            const Value value = p->value;
            out += ' ' + name + "=\"" + escapeXml(vm.toString(value)) + '"';
        }
        if (n->children.empty()) {
            out += " />";
            return;
        }
        out += '>';
    }
    for (Object* c : n->children)
        write(vm, c, out, depth + 1);
    if (named) out += "</" + vm.toString(n->name) + '>';
}

// ---------------------------------------------------------------- parser

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

class Parser {
public:
    Parser(Vm& vm, Object* doc, const std::string& text, bool ignoreWhite)
        : m_vm(vm), m_doc(doc), m_s(text), m_ignoreWhite(ignoreWhite) {}

    int run() {
        m_open.push_back(m_doc);
        while (m_at < m_s.size()) {
            const int r = m_s[m_at] == '<' ? markup() : text();
            if (r != kOk) return r;
        }
        return m_open.size() > 1 ? kUnclosedElement : kOk;
    }

private:
    bool startsWith(const char* p) const { return m_s.compare(m_at, std::char_traits<char>::length(p), p) == 0; }

    void add(Object* node) { insertChild(m_open.back(), node, SIZE_MAX); }

    int text() {
        size_t end = m_s.find('<', m_at);
        if (end == std::string::npos) end = m_s.size();
        const std::string raw = m_s.substr(m_at, end - m_at);
        m_at = end;
        if (m_ignoreWhite && std::all_of(raw.begin(), raw.end(), isSpace)) return kOk;
        add(newNode(m_vm, 3, unescapeXml(raw)));
        return kOk;
    }

    // A declaration or doctype, kept whole; later ones add to it.
    int keep(const char* close, Value& into, int error) {
        const size_t end = m_s.find(close, m_at);
        if (end == std::string::npos) return error;
        const size_t stop = end + std::char_traits<char>::length(close);
        const std::string part = m_s.substr(m_at, stop - m_at);
        m_at = stop;
        into = into.isString() ? Value(into.string() + part) : Value(part);
        return kOk;
    }

    int markup() {
        XmlNode& doc = *nodeOf(m_doc);
        if (startsWith("<!--")) {
            const size_t end = m_s.find("-->", m_at + 4);
            if (end == std::string::npos) return kCommentUnterminated;
            m_at = end + 3;
            return kOk;
        }
        if (startsWith("<![CDATA[")) {
            const size_t end = m_s.find("]]>", m_at + 9);
            if (end == std::string::npos) return kCdataUnterminated;
            add(newNode(m_vm, 3, m_s.substr(m_at + 9, end - m_at - 9)));
            m_at = end + 3;
            return kOk;
        }
        if (startsWith("<?")) return keep("?>", doc.xmlDecl, kDeclarationUnterminated);
        if (startsWith("<!")) {
            // A later doctype takes the place of an earlier one.
            Value decl;
            const int r = keep(">", decl, kDoctypeUnterminated);
            if (r == kOk) doc.docTypeDecl = decl;
            return r;
        }
        if (startsWith("</")) return endTag();
        return startTag();
    }

    int endTag() {
        const size_t close = m_s.find('>', m_at);
        if (close == std::string::npos) return kMalformedElement;
        size_t i = m_at + 2;
        while (i < close && !isSpace(m_s[i]) && m_s[i] != '/')
            ++i;
        const std::string name = m_s.substr(m_at + 2, i - m_at - 2);
        if (name.empty()) return kMalformedElement;
        m_at = close + 1;
        // The element it closes must be the innermost one open; closing an
        // outer one leaves the inner ones unclosed.
        for (size_t k = m_open.size(); k-- > 1;) {
            if (m_vm.toString(nodeOf(m_open[k])->name) != name) continue;
            if (k != m_open.size() - 1) return kUnclosedElement;
            m_open.pop_back();
            return kOk;
        }
        return kUnmatchedEnd;
    }

    int startTag() {
        size_t i = m_at + 1;
        while (i < m_s.size() && !isSpace(m_s[i]) && m_s[i] != '>' && m_s.compare(i, 2, "/>") != 0)
            ++i;
        if (i >= m_s.size() || i == m_at + 1) return kMalformedElement;
        Object* element = newNode(m_vm, kElement, m_s.substr(m_at + 1, i - m_at - 1));
        std::vector<std::pair<std::string, std::string>> attributes;
        for (;;) {
            while (i < m_s.size() && isSpace(m_s[i]))
                ++i;
            if (i >= m_s.size()) return kMalformedElement;
            if (m_s[i] == '>' || m_s.compare(i, 2, "/>") == 0) break;
            const size_t nameStart = i;
            while (i < m_s.size() && !isSpace(m_s[i]) && m_s[i] != '=' && m_s[i] != '>')
                ++i;
            const std::string name = m_s.substr(nameStart, i - nameStart);
            while (i < m_s.size() && isSpace(m_s[i]))
                ++i;
            if (name.empty() || i >= m_s.size() || m_s[i] != '=') return kMalformedElement;
            ++i;
            while (i < m_s.size() && isSpace(m_s[i]))
                ++i;
            if (i >= m_s.size() || (m_s[i] != '"' && m_s[i] != '\'')) return kMalformedElement;
            const size_t end = m_s.find(m_s[i], i + 1);
            if (end == std::string::npos) return kAttributeUnterminated;
            const std::string value = unescapeXml(m_s.substr(i + 1, end - i - 1));
            i = end + 1;
            attributes.emplace_back(name, value);
        }
        Object* own = nodeOf(element)->attributes;
        for (auto a = attributes.rbegin(); a != attributes.rend(); ++a)
            own->setOwn(a->first, a->second);
        // Elements with an id are found by it: on the document itself in
        // movies before Flash 8, in its idMap from Flash 8 on.
        if (Property* id = own->findOwn("id")) m_vm.setMember(idTable(), m_vm.toString(id->value), element);
        const bool empty = m_s[i] == '/';
        m_at = i + (empty ? 2 : 1);
        add(element);
        if (!empty) m_open.push_back(element);
        return kOk;
    }

    Object* idTable() {
        if (m_vm.version() < 8) return m_doc;
        Property* own = m_doc->findOwn("idMap");
        if (own && own->value.object()) return own->value.object();
        Object* map = m_vm.newObject();
        m_vm.setMember(m_doc, "idMap", map);
        return map;
    }

    Vm& m_vm;
    Object* m_doc;
    const std::string& m_s;
    bool m_ignoreWhite;
    size_t m_at = 0;
    std::vector<Object*> m_open;
};

void parseInto(Vm& vm, Object* doc, const std::string& text) {
    XmlNode* d = nodeOf(doc);
    if (!d) return;
    while (!d->children.empty())
        detach(d->children.front());
    d->xmlDecl = Value{};
    d->docTypeDecl = Value{};
    const bool ignoreWhite = vm.toBoolean(vm.getMember(doc, "ignoreWhite"));
    d->status = Parser(vm, doc, text, ignoreWhite).run();
}

// ---------------------------------------------------------------- XMLNode

Value nodeCtor(Vm& vm, Object* self, Args& a) {
    // Without a type and a value the object is no node.
    if (self && a.size() >= 2) makeNode(vm, self, vm.toNumber(a[0]), Value(vm.toString(a[1])));
    return {};
}

Value getAttributes(Vm&, Object* self, Args&) {
    XmlNode* n = nodeOf(self);
    return n ? Value(n->attributes) : Value{};
}
Value getChildNodes(Vm&, Object* self, Args&) {
    XmlNode* n = nodeOf(self);
    return n ? Value(n->childArray) : Value{};
}
Value getFirstChild(Vm&, Object* self, Args&) {
    XmlNode* n = nodeOf(self);
    if (!n) return {};
    return n->children.empty() ? Value(Null{}) : Value(n->children.front());
}
Value getLastChild(Vm&, Object* self, Args&) {
    XmlNode* n = nodeOf(self);
    if (!n) return {};
    return n->children.empty() ? Value(Null{}) : Value(n->children.back());
}
Value sibling(Object* self, int step) {
    XmlNode* n = nodeOf(self);
    if (!n) return {};
    XmlNode* p = nodeOf(n->parent);
    if (!p) return Null{};
    auto it = std::find(p->children.begin(), p->children.end(), self);
    if (it == p->children.end()) return Null{};
    const long at = (it - p->children.begin()) + step;
    if (at < 0 || at >= static_cast<long>(p->children.size())) return Null{};
    return p->children[static_cast<size_t>(at)];
}
Value getNextSibling(Vm&, Object* self, Args&) {
    return sibling(self, 1);
}
Value getPreviousSibling(Vm&, Object* self, Args&) {
    return sibling(self, -1);
}
Value getParentNode(Vm&, Object* self, Args&) {
    XmlNode* n = nodeOf(self);
    if (!n) return {};
    return n->parent ? Value(n->parent) : Value(Null{});
}
Value getNodeName(Vm&, Object* self, Args&) {
    XmlNode* n = nodeOf(self);
    return n ? n->name : Value{};
}
Value setNodeName(Vm& vm, Object* self, Args& a) {
    if (XmlNode* n = nodeOf(self)) n->name = Value(vm.toString(arg(a, 0)));
    return {};
}
Value getNodeValue(Vm&, Object* self, Args&) {
    XmlNode* n = nodeOf(self);
    return n ? n->value : Value{};
}
Value setNodeValue(Vm& vm, Object* self, Args& a) {
    if (XmlNode* n = nodeOf(self)) n->value = Value(vm.toString(arg(a, 0)));
    return {};
}
Value getNodeType(Vm&, Object* self, Args&) {
    XmlNode* n = nodeOf(self);
    return n ? Value(n->type) : Value{};
}

// The parts of an element's qualified name "prefix:local".
Value namePart(Vm& vm, Object* self, bool prefix) {
    XmlNode* n = nodeOf(self);
    if (!n) return {};
    if (!n->name.isString()) return Null{};
    const std::string name = vm.toString(n->name);
    const size_t colon = name.find(':');
    if (colon == std::string::npos) return prefix ? std::string() : name;
    return prefix ? name.substr(0, colon) : name.substr(colon + 1);
}
Value getPrefix(Vm& vm, Object* self, Args&) {
    return namePart(vm, self, true);
}
Value getLocalName(Vm& vm, Object* self, Args&) {
    return namePart(vm, self, false);
}

// The namespace a prefix stands for, from the xmlns attributes of the node
// and those above it; nothing when none declares it.
std::optional<std::string> namespaceOf(Vm& vm, Object* node, const std::string& prefix) {
    const std::string attr = prefix.empty() ? "xmlns" : "xmlns:" + prefix;
    for (int guard = 0; node && guard < 100000; ++guard) {
        XmlNode* n = nodeOf(node);
        if (!n) break;
        if (Property* p = n->attributes->findOwn(attr)) return vm.toString(p->value);
        node = n->parent;
    }
    return std::nullopt;
}
Value getNamespaceUri(Vm& vm, Object* self, Args&) {
    XmlNode* n = nodeOf(self);
    if (!n) return {};
    if (!n->name.isString()) return Null{};
    return namespaceOf(vm, self, vm.toString(namePart(vm, self, true))).value_or(std::string());
}
Value getNamespaceForPrefix(Vm& vm, Object* self, Args& a) {
    if (!nodeOf(self) || a.empty()) return {};
    auto ns = namespaceOf(vm, self, vm.toString(a[0]));
    return ns ? Value(*ns) : Value(Null{});
}
Value getPrefixForNamespace(Vm& vm, Object* self, Args& a) {
    if (!nodeOf(self) || a.empty()) return {};
    const std::string uri = vm.toString(a[0]);
    for (Object* node = self; XmlNode* n = nodeOf(node); node = n->parent) {
        for (const auto& k : n->attributes->keys()) {
            Property* p = n->attributes->findOwn(k);
            if (!p) continue;
            const std::string name = p->name; // the conversion may run a script
            if (vm.toString(Value(p->value)) != uri) continue;
            if (name == "xmlns") return std::string();
            if (name.rfind("xmlns:", 0) == 0) return name.substr(6);
        }
    }
    return Null{};
}

// A node already below this one stays where it is.
bool childOf(Object* child, Object* parent) {
    XmlNode* c = nodeOf(child);
    return c && c->parent == parent;
}

Value appendChild(Vm&, Object* self, Args& a) {
    if (nodeOf(self) && !childOf(arg(a, 0).object(), self)) insertChild(self, arg(a, 0).object(), SIZE_MAX);
    return {};
}

Value insertBefore(Vm&, Object* self, Args& a) {
    XmlNode* n = nodeOf(self);
    Object* child = arg(a, 0).object();
    Object* before = arg(a, 1).object();
    if (!n || !nodeOf(child) || !before || child == before || childOf(child, self)) return {};
    if (std::find(n->children.begin(), n->children.end(), before) == n->children.end()) return {};
    if (within(self, child)) return {};
    detach(child);
    const auto at = std::find(n->children.begin(), n->children.end(), before) - n->children.begin();
    insertChild(self, child, static_cast<size_t>(at));
    return {};
}

Value removeNode(Vm&, Object* self, Args&) {
    detach(self);
    return {};
}

Value hasChildNodes(Vm&, Object* self, Args&) {
    XmlNode* n = nodeOf(self);
    return n ? Value(!n->children.empty()) : Value{};
}

Object* clone(Vm& vm, Object* source, bool deep, int depth) {
    XmlNode* n = nodeOf(source);
    Object* copy = newNode(vm, n->type, n->type == kElement ? n->name : n->value);
    XmlNode* c = nodeOf(copy);
    for (const auto& k : n->attributes->keys())
        if (Property* p = n->attributes->findOwn(k)) c->attributes->setOwn(p->name, p->value);
    if (deep && depth < 10000)
        for (Object* child : n->children)
            insertChild(copy, clone(vm, child, true, depth + 1), SIZE_MAX);
    return copy;
}

Value cloneNode(Vm& vm, Object* self, Args& a) {
    if (!nodeOf(self)) return {};
    return clone(vm, self, vm.toBoolean(arg(a, 0)), 0);
}

Value nodeToString(Vm& vm, Object* self, Args&) {
    if (!nodeOf(self)) return {};
    std::string out;
    write(vm, self, out, 0);
    return out;
}

// ---------------------------------------------------------------- XML

Value xmlCtor(Vm& vm, Object* self, Args& a) {
    if (!self) return {};
    makeNode(vm, self, kElement, Null{});
    if (!a.empty() && !a[0].isUndefined()) parseInto(vm, self, vm.toString(a[0]));
    return {};
}

Value createElement(Vm& vm, Object*, Args& a) {
    return newNode(vm, kElement, Value(vm.toString(arg(a, 0))));
}

Value createTextNode(Vm& vm, Object*, Args& a) {
    return newNode(vm, 3, Value(vm.toString(arg(a, 0))));
}

Value parseXml(Vm& vm, Object* self, Args& a) {
    if (nodeOf(self) && !a.empty()) parseInto(vm, self, vm.toString(a[0]));
    return {};
}

Value getStatus(Vm&, Object* self, Args&) {
    XmlNode* n = nodeOf(self);
    return n ? Value(n->status) : Value{};
}
Value setStatus(Vm& vm, Object* self, Args& a) {
    if (XmlNode* n = nodeOf(self)) n->status = vm.toNumber(arg(a, 0));
    return {};
}
Value getXmlDecl(Vm&, Object* self, Args&) {
    XmlNode* n = nodeOf(self);
    return n ? n->xmlDecl : Value{};
}
Value setXmlDecl(Vm& vm, Object* self, Args& a) {
    if (XmlNode* n = nodeOf(self)) n->xmlDecl = Value(vm.toString(arg(a, 0)));
    return {};
}
Value getDocTypeDecl(Vm&, Object* self, Args&) {
    XmlNode* n = nodeOf(self);
    return n ? n->docTypeDecl : Value{};
}
Value setDocTypeDecl(Vm& vm, Object* self, Args& a) {
    if (XmlNode* n = nodeOf(self)) n->docTypeDecl = Value(vm.toString(arg(a, 0)));
    return {};
}

// The default onData: the text is parsed and onLoad told whether it came.
Value onData(Vm& vm, Object* self, Args& a) {
    return receiveText(vm, self, a, "parseXML");
}

struct Accessor {
    const char* name;
    native::Fn get;
    native::Fn set = nullptr;
};

void defineAccessors(Vm& vm, Object* on, std::span<const Accessor> list) {
    for (const Accessor& acc : list) {
        Property& p = on->setOwn(acc.name, Value{});
        p.flags = kDontEnum | kDontDelete;
        p.getter = vm.newFunction(acc.get);
        if (acc.set) p.setter = vm.newFunction(acc.set);
    }
}

constexpr Accessor kNodeAccessors[] = {
    {"attributes", getAttributes},
    {"childNodes", getChildNodes},
    {"firstChild", getFirstChild},
    {"lastChild", getLastChild},
    {"nextSibling", getNextSibling},
    {"previousSibling", getPreviousSibling},
    {"parentNode", getParentNode},
    {"nodeName", getNodeName, setNodeName},
    {"nodeValue", getNodeValue, setNodeValue},
    {"nodeType", getNodeType},
    {"prefix", getPrefix},
    {"localName", getLocalName},
    {"namespaceURI", getNamespaceUri},
};

constexpr Member kNodeMembers[] = {
    {"appendChild", appendChild},
    {"insertBefore", insertBefore},
    {"removeNode", removeNode},
    {"cloneNode", cloneNode},
    {"hasChildNodes", hasChildNodes},
    {"toString", nodeToString},
    {"getNamespaceForPrefix", getNamespaceForPrefix},
    {"getPrefixForNamespace", getPrefixForNamespace},
};

constexpr Accessor kXmlAccessors[] = {
    {"status", getStatus, setStatus},
    {"xmlDecl", getXmlDecl, setXmlDecl},
    {"docTypeDecl", getDocTypeDecl, setDocTypeDecl},
};

constexpr Member kXmlMembers[] = {
    {"createElement", createElement},
    {"createTextNode", createTextNode},
    {"parseXML", parseXml},
    {"onData", onData},
    {"onLoad", ignoreLoad},
    {"getBytesLoaded", getBytesLoaded},
    {"getBytesTotal", getBytesTotal},
    {"addRequestHeader", addRequestHeader},
};

} // namespace

void installXml(Vm& vm, Object* global, const std::shared_ptr<TextLoads>& loads) {
    Object* nodeProto = vm.newObject();
    Object* nodeClass = vm.newFunction(nodeCtor, nodeProto);
    global->setOwn("XMLNode", nodeClass).flags |= kDontEnum;
    native::defineMembers(vm, nodeProto, kNodeMembers);
    defineAccessors(vm, nodeProto, kNodeAccessors);

    Object* proto = vm.newObject(nodeProto);
    Object* xmlClass = vm.newFunction(xmlCtor, proto);
    global->setOwn("XML", xmlClass).flags |= kDontEnum;
    proto->setOwn("__constructor__", nodeClass).flags |= kDontEnum;
    native::defineMembers(vm, proto, kXmlMembers);
    defineAccessors(vm, proto, kXmlAccessors);
    proto->setOwn("ignoreWhite", false).flags = kDontEnum;
    proto->setOwn("contentType", "application/x-www-form-urlencoded").flags = kDontEnum;

    // Loading: the text goes to the receiver's onData on the frame clock.
    auto load = [loads](Vm& vm, Object* self, Args& a) -> Value {
        if (!self || a.empty()) return false;
        setLoaded(vm, self, false);
        return startTextLoad(*loads, vm, self, vm.toString(a[0]), "XML.load");
    };
    native::method(vm, proto, "load", load);
    native::method(vm, proto, "sendAndLoad", [loads](Vm& vm, Object*, Args& a) -> Value {
        Object* target = arg(a, 1).object();
        if (!target || a.empty()) return false;
        setLoaded(vm, target, false);
        return startTextLoad(*loads, vm, target, vm.toString(a[0]), "XML.sendAndLoad");
    });
    native::method(vm, proto, "send", [](Vm& vm, Object*, Args& a) -> Value {
        if (vm.onLog) vm.onLog("refused XML.send(\"" + vm.toString(arg(a, 0)) + "\"): the player sends nothing");
        return false;
    });
}

} // namespace swf::avm1
