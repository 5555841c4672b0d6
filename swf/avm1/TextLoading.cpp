// Loading text files next to the movie for XML and LoadVars, on the frame
// clock. Nothing reaches the network and nothing outside the movie's folder
// is read (localFile).
#include "swf/avm1/TextLoading.h"
#include "swf/avm1/DisplayApi.h"
#include "swf/player/SpriteInstance.h"

#include "AnsiCodePage.h"

#include <QFile>
#include <QString>
#include <QStringDecoder>

namespace swf::avm1 {

namespace {

// Loads waiting for the frame clock at most; text files read at most.
constexpr size_t kMaxPending = 64;
constexpr qint64 kMaxBytes = 16 << 20;

int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A property scripts read but for..in does not list.
void setHidden(Vm& vm, Object* o, const char* name, const Value& v) {
    vm.setMember(o, name, v);
    if (Property* p = o->findOwn(name)) p->flags |= kDontEnum;
}

struct PendingLoad {
    Object* receiver = nullptr;
    std::string url;
    uint64_t tick = 0; // when it was asked for
};

// A file's text. Flash 5 movies read its bytes in the code page of their
// own text; later ones as its byte order mark says, else as UTF-8 (or in
// the code page when the movie asks for it with System.useCodepage, or
// when the file is no UTF-8). The text ends at its first NUL.
std::string decodeText(Vm& vm, QByteArray bytes) {
    auto upToNul = [](std::string s) {
        const size_t nul = s.find('\0');
        if (nul != std::string::npos) s.resize(nul);
        return s;
    };
    if (vm.version() < 6) return vm.literal(upToNul(bytes.toStdString()));
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    if (bytes.startsWith("\xFE\xFF") || bytes.startsWith("\xFF\xFE")) {
        QStringDecoder d(bytes.startsWith("\xFE\xFF") ? QStringDecoder::Utf16BE : QStringDecoder::Utf16LE);
        return upToNul(QString(d.decode(bytes.mid(2))).toStdString());
    }
    bytes = bytes.left(bytes.indexOf('\0') < 0 ? bytes.size() : bytes.indexOf('\0'));
    bool codepage = false;
    if (Object* system = vm.getMember(vm.global(), "System").object())
        codepage = vm.toBoolean(vm.getMember(system, "useCodepage"));
    if (!codepage) {
        QStringDecoder utf8(QStringDecoder::Utf8);
        QString text = utf8.decode(bytes);
        if (!utf8.hasError()) return text.toStdString();
    }
    return content::AnsiCodePage::toUnicode(QByteArrayView(bytes)).toStdString();
}

} // namespace

class TextLoads {
public:
    std::vector<PendingLoad> pending;
    std::vector<PendingLoad> working; // the ones the clock is delivering now
    uint64_t tick = 0;                // ticks of the frame clock so far
};

std::shared_ptr<TextLoads> installTextLoading(Vm& vm) {
    auto loads = std::make_shared<TextLoads>();
    vm.addHeapHook({[loads](Marker& m) {
                        for (const auto* list : {&loads->pending, &loads->working})
                            for (const PendingLoad& l : *list)
                                m.mark(l.receiver);
                    },
                    {}});
    vm.loadListeners.push_back([loads, &vm]() {
        ++loads->tick;
        loads->working.clear();
        // Those asked for in this tick (by an enterFrame handler) wait.
        for (auto it = loads->pending.begin(); it != loads->pending.end();)
            if (it->tick < loads->tick) {
                loads->working.push_back(*it);
                it = loads->pending.erase(it);
            } else {
                ++it;
            }
        const std::vector<PendingLoad>& work = loads->working;
        for (PendingLoad l : work) {
            std::string why;
            SpriteInstance* root = vm.root();
            const auto path = localFile(root ? root->context().folder : std::string(), l.url, &why);
            QFile file(path ? QString::fromStdString(*path) : QString());
            Value text;
            if (path && file.size() <= kMaxBytes && file.open(QIODevice::ReadOnly)) {
                const QByteArray bytes = file.readAll();
                setHidden(vm, l.receiver, "_bytesLoaded", static_cast<double>(bytes.size()));
                setHidden(vm, l.receiver, "_bytesTotal", static_cast<double>(bytes.size()));
                text = decodeText(vm, bytes);
            } else if (vm.onLog) {
                vm.onLog("could not load \"" + l.url + "\": " + (path ? "the file cannot be read" : why));
            }
            vm.callMethod(l.receiver, "onData", {text});
        }
    });
    return loads;
}

bool startTextLoad(TextLoads& loads, Vm& vm, Object* receiver, const std::string& url, const char* what) {
    if (!receiver) return false;
    if (loads.pending.size() >= kMaxPending) {
        if (vm.onLog) vm.onLog(std::string("refused ") + what + "(\"" + url + "\"): too many loads at once");
        return false;
    }
    setHidden(vm, receiver, "_bytesLoaded", 0);
    setHidden(vm, receiver, "_bytesTotal", Value{});
    // The address is URL-encoded: the file's name is what it encodes, up to
    // an encoded end of string.
    std::string path;
    for (size_t i = 0; i < url.size(); ++i) {
        if (url[i] == '%' && i + 2 < url.size() && hex(url[i + 1]) >= 0 && hex(url[i + 2]) >= 0) {
            const char c = static_cast<char>(hex(url[i + 1]) * 16 + hex(url[i + 2]));
            if (c == '\0') break;
            path += c;
            i += 2;
        } else {
            path += url[i];
        }
    }
    loads.pending.push_back(PendingLoad{receiver, path, loads.tick});
    return true;
}

Value addRequestHeader(Vm& vm, Object* self, std::vector<Value>& a) {
    if (!self || a.empty()) return {};
    std::vector<std::pair<Value, Value>> pairs;
    if (a.size() >= 2) {
        pairs.emplace_back(a[0], a[1]);
    } else if (Object* list = a[0].object(); list && list->kind == ObjectKind::Array) {
        for (size_t i = 0; i + 1 < list->elements.size(); i += 2)
            pairs.emplace_back(list->elements[i], list->elements[i + 1]);
    }
    Value headers = vm.getMember(self, "_customHeaders");
    for (const auto& [name, value] : pairs) {
        if (!name.isString() || !value.isString()) continue;
        if (headers.isUndefined()) {
            headers = vm.newArray();
            self->setOwn("_customHeaders", headers).flags = kDontEnum | kDontDelete | kOnlySwf6Up;
        }
        if (Object* list = headers.object()) vm.call(vm.getMember(list, "push"), list, {name, value});
    }
    return {};
}

void setLoaded(Vm& vm, Object* self, bool loaded) {
    if (self) setHidden(vm, self, "loaded", loaded);
}

Value getBytesLoaded(Vm& vm, Object* self, std::vector<Value>&) {
    return self ? vm.getMember(self, "_bytesLoaded") : Value{};
}

Value getBytesTotal(Vm& vm, Object* self, std::vector<Value>&) {
    return self ? vm.getMember(self, "_bytesTotal") : Value{};
}

Value receiveText(Vm& vm, Object* self, std::vector<Value>& args, const char* parser) {
    if (!self) return {};
    if (args.empty() || args[0].isUndefined()) {
        vm.callMethod(self, "onLoad", {Value(false)});
        return {};
    }
    vm.call(vm.getMember(self, parser), self, {Value(vm.toString(args[0]))});
    setLoaded(vm, self, true);
    vm.callMethod(self, "onLoad", {Value(true)});
    return {};
}

Value ignoreLoad(Vm&, Object*, std::vector<Value>&) {
    return {};
}

} // namespace swf::avm1
