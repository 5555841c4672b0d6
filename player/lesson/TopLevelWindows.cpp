#include "TopLevelWindows.h"

#include <QGuiApplication>
#include <QStringDecoder>
#include <QWindow>

#ifdef TOVALIN_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <vector>
#endif

namespace lesson {

QString decodeCompoundText(QByteArrayView bytes) {
    // The 94 x 94 sets are read through their EUC forms (each byte with its
    // high bit set); ASCII and Latin-1 are read directly.
    enum class Set { Ascii, Latin1, Gb2312, Jis0208, Ksc5601, Other };
    auto euc = [](Set set) -> const char* {
        switch (set) {
        case Set::Gb2312:
            return "GB18030";
        case Set::Jis0208:
            return "EUC-JP";
        case Set::Ksc5601:
            return "EUC-KR";
        default:
            return nullptr;
        }
    };
    auto wideSet = [](char final) {
        switch (final) {
        case 'A':
            return Set::Gb2312;
        case '@':
        case 'B':
            return Set::Jis0208;
        case 'C':
            return Set::Ksc5601;
        default:
            return Set::Other;
        }
    };
    Set left = Set::Ascii;   // GL: bytes 0x21..0x7E
    Set right = Set::Latin1; // GR: bytes 0xA0..0xFF
    bool utf8 = false;       // inside ESC % G ... ESC % @
    QString out;
    QByteArray pending; // bytes of one multi-byte run, waiting to be decoded
    const char* pendingCodec = nullptr;
    auto flush = [&] {
        if (!pending.isEmpty()) {
            QStringDecoder decoder(pendingCodec);
            out += decoder.isValid() ? decoder.decode(pending) : QString(QChar::ReplacementCharacter);
        }
        pending.clear();
        pendingCodec = nullptr;
    };
    auto add = [&](const char* codec, char byte) {
        if (pendingCodec != codec) flush();
        pendingCodec = codec;
        pending.append(byte);
    };
    qsizetype i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == 0x1B) {
            flush();
            qsizetype end = i + 1;
            while (end < bytes.size() && bytes[end] >= 0x20 && bytes[end] <= 0x2F)
                ++end;
            if (end >= bytes.size()) break;
            const QByteArrayView sequence = bytes.sliced(i + 1, end - i);
            const char final = sequence.back();
            if (sequence == "%G")
                utf8 = true;
            else if (sequence == "%@")
                utf8 = false;
            else if (sequence == "(B")
                left = Set::Ascii;
            else if (sequence == "-A")
                right = Set::Latin1;
            else if (sequence.size() == 2 && sequence[0] == '$')
                left = wideSet(final); // ESC $ F
            else if (sequence.size() == 3 && sequence.startsWith("$("))
                left = wideSet(final);
            else if (sequence.size() == 3 && sequence.startsWith("$)"))
                right = wideSet(final);
            else if (sequence.startsWith("("))
                left = Set::Other;
            else
                right = Set::Other;
            i = end + 1;
            continue;
        }
        ++i;
        if (utf8) {
            add("UTF-8", char(c));
            continue;
        }
        const bool isRight = c >= 0xA0;
        const bool graphic = (c >= 0x21 && c <= 0x7E) || isRight;
        const Set set = !graphic ? Set::Ascii : isRight ? right : left;
        if (const char* codec = euc(set)) {
            add(codec, char(c | 0x80));
            continue;
        }
        flush();
        if (set == Set::Ascii || set == Set::Latin1)
            out += QChar(isRight ? c : (c & 0x7F));
        else
            out += QChar(QChar::ReplacementCharacter);
    }
    flush();
    return out;
}

bool ownTopLevelWindowTitled(const QString& title) {
    // A window counts from the moment it exists on the platform until it is
    // destroyed, shown or not, as FindWindowA also finds hidden windows. A
    // widget that was never shown has no platform window yet.
    const auto windows = QGuiApplication::topLevelWindows();
    for (const QWindow* window : windows) {
        if (window->handle() != nullptr && window->title() == title) return true;
    }
    return false;
}

#ifdef TOVALIN_HAVE_XCB
namespace {

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    const auto cookie = xcb_intern_atom(connection, 1, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply) return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

// At most this many windows are asked for their titles in one look, so that
// a crowded desktop cannot stall a tick.
constexpr std::size_t kMaxWindows = 2048;

} // namespace
#endif

bool otherX11WindowTitled(const QString& title) {
#ifdef TOVALIN_HAVE_XCB
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11) return false;
    xcb_connection_t* connection = x11->connection();
    if (!connection || xcb_connection_has_error(connection)) return false;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    if (!screens.rem) return false;
    const xcb_window_t root = screens.data->root;

    const xcb_atom_t clientList = internAtom(connection, "_NET_CLIENT_LIST");
    const xcb_atom_t netWmName = internAtom(connection, "_NET_WM_NAME");
    const xcb_atom_t utf8String = internAtom(connection, "UTF8_STRING");
    const xcb_atom_t compoundText = internAtom(connection, "COMPOUND_TEXT");

    // The top-level windows: the window manager's clients (with a
    // reparenting manager the root's children are its frames) and the root's
    // own children (unmanaged windows, or no manager at all).
    std::vector<xcb_window_t> windows;
    if (clientList != XCB_ATOM_NONE) {
        const auto cookie =
            xcb_get_property(connection, 0, root, clientList, XCB_ATOM_WINDOW, 0, kMaxWindows);
        if (xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr)) {
            if (reply->format == 32) {
                const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
                const int count = xcb_get_property_value_length(reply) / 4;
                windows.insert(windows.end(), ids, ids + count);
            }
            std::free(reply);
        }
    }
    if (xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr)) {
        const xcb_window_t* children = xcb_query_tree_children(tree);
        const int count = xcb_query_tree_children_length(tree);
        windows.insert(windows.end(), children, children + count);
        std::free(tree);
    }
    if (windows.size() > kMaxWindows) windows.resize(kMaxWindows);

    // Send every request first, then read the answers: one round trip.
    const uint32_t maxWords = 256; // titles longer than 1 KiB cannot match
    std::vector<xcb_get_property_cookie_t> netNames, plainNames;
    netNames.reserve(windows.size());
    plainNames.reserve(windows.size());
    for (const xcb_window_t window : windows) {
        netNames.push_back(xcb_get_property(connection, 0, window, netWmName, utf8String, 0, maxWords));
        plainNames.push_back(xcb_get_property(connection, 0, window, XCB_ATOM_WM_NAME,
                                              XCB_GET_PROPERTY_TYPE_ANY, 0, maxWords));
    }
    bool found = false;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        for (const bool utf8 : {true, false}) {
            xcb_generic_error_t* error = nullptr; // a window that has gone since: ignored
            xcb_get_property_reply_t* reply =
                xcb_get_property_reply(connection, utf8 ? netNames[i] : plainNames[i], &error);
            std::free(error);
            if (!reply) continue;
            if (!found && reply->format == 8 && reply->type != XCB_ATOM_NONE) {
                const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply));
                const QByteArrayView value(bytes, xcb_get_property_value_length(reply));
                if (reply->type == utf8String)
                    found = QString::fromUtf8(value) == title;
                else if (reply->type == XCB_ATOM_STRING)
                    found = QString::fromLatin1(value) == title;
                else if (reply->type == compoundText)
                    found = decodeCompoundText(value) == title;
            }
            std::free(reply);
        }
    }
    return found;
#else
    Q_UNUSED(title);
    return false;
#endif
}

bool topLevelWindowTitled(const QString& title) {
    return ownTopLevelWindowTitled(title) || otherX11WindowTitled(title);
}

} // namespace lesson
