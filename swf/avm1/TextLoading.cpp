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

struct PendingLoad {
    Object* receiver = nullptr;
    std::string url;
};

// A file's text: as its byte order mark says, else UTF-8; text that is no
// UTF-8 is read in the movie's code page, as it is when the movie asks for
// the code page (System.useCodepage).
std::string decodeText(Vm& vm, const QByteArray& bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF")) return bytes.mid(3).toStdString();
    if (bytes.startsWith("\xFE\xFF") || bytes.startsWith("\xFF\xFE")) {
        QStringDecoder d(bytes.startsWith("\xFE\xFF") ? QStringDecoder::Utf16BE : QStringDecoder::Utf16LE);
        return QString(d.decode(bytes.mid(2))).toStdString();
    }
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
};

std::shared_ptr<TextLoads> installTextLoading(Vm& vm) {
    auto loads = std::make_shared<TextLoads>();
    vm.clockListeners.push_back([loads, &vm](double) {
        std::vector<PendingLoad> work;
        work.swap(loads->pending);
        for (PendingLoad& l : work) {
            std::string why;
            SpriteInstance* root = vm.root();
            const auto path = localFile(root ? root->context().folder : std::string(), l.url, &why);
            QFile file(path ? QString::fromStdString(*path) : QString());
            Value text;
            if (path && file.size() <= kMaxBytes && file.open(QIODevice::ReadOnly)) {
                const QByteArray bytes = file.readAll();
                if (auto* progress = dynamic_cast<LoadProgress*>(l.receiver->host.get()))
                    progress->bytesLoaded = progress->bytesTotal = static_cast<double>(bytes.size());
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
    if (auto* progress = dynamic_cast<LoadProgress*>(receiver->host.get())) {
        progress->bytesLoaded = 0;
        progress->bytesTotal = -1;
    }
    loads.pending.push_back(PendingLoad{receiver, url});
    return true;
}

Value bytesOf(Object* self, bool total) {
    auto* progress = self ? dynamic_cast<LoadProgress*>(self->host.get()) : nullptr;
    if (!progress) return {};
    const double n = total ? progress->bytesTotal : progress->bytesLoaded;
    return n < 0 ? Value{} : Value(n);
}

} // namespace swf::avm1
