#include "swf/format/MovieFile.h"

#include "swf/format/BitReader.h"

#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace swf {

namespace {

// A dictionary larger than this is refused rather than allocated.
constexpr uint64_t kLzmaMemoryLimit = 256u * 1024u * 1024u;

bool inflateZlib(std::span<const uint8_t> in, size_t limit, std::vector<uint8_t>& out) {
    out.resize(limit);
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return false;
    zs.next_in = const_cast<Bytef*>(in.data());
    zs.avail_in = static_cast<uInt>(std::min<size_t>(in.size(), UINT32_MAX));
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(limit);
    int rc = Z_OK;
    while (zs.avail_out > 0 && rc == Z_OK)
        rc = inflate(&zs, Z_NO_FLUSH);
    out.resize(limit - zs.avail_out);
    inflateEnd(&zs);
    return rc == Z_STREAM_END || zs.avail_out == 0;
}

// SWF's LZMA body: 4 bytes compressed length, 5 bytes LZMA properties, then
// raw LZMA data without the size field of the .lzma format. The .lzma
// ("alone") header is rebuilt around it for liblzma.
bool inflateLzma(std::span<const uint8_t> in, size_t limit, std::vector<uint8_t>& out) {
    out.clear();
    if (in.size() < 9) return false;
    std::vector<uint8_t> head(13);
    std::memcpy(head.data(), in.data() + 4, 5);
    uint64_t size = limit;
    for (int i = 0; i < 8; ++i)
        head[5 + i] = static_cast<uint8_t>(size >> (8 * i));
    lzma_stream strm = LZMA_STREAM_INIT;
    if (lzma_alone_decoder(&strm, kLzmaMemoryLimit) != LZMA_OK) return false;
    out.resize(limit);
    strm.next_out = out.data();
    strm.avail_out = limit;
    strm.next_in = head.data();
    strm.avail_in = head.size();
    lzma_ret rc = lzma_code(&strm, LZMA_RUN);
    if (rc == LZMA_OK) {
        strm.next_in = in.data() + 9;
        strm.avail_in = in.size() - 9;
        while (rc == LZMA_OK && strm.avail_out > 0 && strm.avail_in > 0)
            rc = lzma_code(&strm, LZMA_RUN);
        if (rc == LZMA_OK && strm.avail_out > 0) rc = lzma_code(&strm, LZMA_FINISH);
    }
    out.resize(limit - strm.avail_out);
    lzma_end(&strm);
    return rc == LZMA_STREAM_END || out.size() == limit;
}

} // namespace

bool MovieFile::open(std::span<const uint8_t> file, std::string* error) {
    auto fail = [&](const char* message) {
        if (error) *error = message;
        return false;
    };
    m_header = {};
    m_body.clear();
    m_truncated = false;
    if (file.size() < 8) return fail("not a Flash movie: file too short");
    const uint8_t s = file[0];
    if (file[1] != 'W' || file[2] != 'S' || (s != 'F' && s != 'C' && s != 'Z'))
        return fail("not a Flash movie: no FWS, CWS or ZWS signature");
    m_header.version = file[3];
    m_header.declaredLength = static_cast<uint32_t>(file[4]) | (static_cast<uint32_t>(file[5]) << 8) |
                              (static_cast<uint32_t>(file[6]) << 16) | (static_cast<uint32_t>(file[7]) << 24);
    const size_t declaredBody = m_header.declaredLength > 8 ? m_header.declaredLength - 8 : 0;
    const size_t limit = std::min(declaredBody, kMaxBytes);
    auto rest = file.subspan(8);
    bool complete = true;
    if (s == 'F') {
        m_header.compression = Compression::None;
        // Flash Player reads plain movies to the end of the data, whatever
        // the header says; the cap still holds.
        m_body.assign(rest.begin(), rest.begin() + std::min(rest.size(), kMaxBytes));
        complete = rest.size() >= declaredBody;
    } else if (s == 'C') {
        m_header.compression = Compression::Zlib;
        complete = inflateZlib(rest, limit, m_body);
    } else {
        m_header.compression = Compression::Lzma;
        complete = inflateLzma(rest, limit, m_body);
    }
    m_truncated = !complete || declaredBody > kMaxBytes;
    if (m_body.empty()) return fail("not a Flash movie: no data after the header");

    BitReader r(m_body);
    unsigned nbits = r.ubits(5);
    m_header.frameSize.xMin = r.sbits(nbits);
    m_header.frameSize.xMax = r.sbits(nbits);
    m_header.frameSize.yMin = r.sbits(nbits);
    m_header.frameSize.yMax = r.sbits(nbits);
    r.align();
    m_header.frameRate = static_cast<float>(r.u16()) / 256.0f;
    m_header.frameCount = r.u16();
    if (r.overrun()) return fail("not a Flash movie: header cut short");
    m_tagStart = r.position();
    return true;
}

std::span<const uint8_t> MovieFile::tagData() const {
    return std::span<const uint8_t>(m_body).subspan(std::min(m_tagStart, m_body.size()));
}

std::vector<TagView> splitTags(std::span<const uint8_t> data) {
    std::vector<TagView> tags;
    BitReader r(data);
    while (r.remaining() >= 2) {
        TagView tag;
        tag.offset = r.position();
        uint16_t codeAndLength = r.u16();
        tag.code = codeAndLength >> 6;
        uint32_t length = codeAndLength & 0x3f;
        if (length == 0x3f) length = r.u32();
        if (r.overrun()) break;
        tag.body = r.bytes(length);
        if (tag.code == 0) break;
        tags.push_back(tag);
    }
    return tags;
}

const char* tagName(uint16_t code) {
    switch (code) {
    case 0:
        return "End";
    case 1:
        return "ShowFrame";
    case 2:
        return "DefineShape";
    case 4:
        return "PlaceObject";
    case 5:
        return "RemoveObject";
    case 6:
        return "DefineBits";
    case 7:
        return "DefineButton";
    case 8:
        return "JPEGTables";
    case 9:
        return "SetBackgroundColor";
    case 10:
        return "DefineFont";
    case 11:
        return "DefineText";
    case 12:
        return "DoAction";
    case 13:
        return "DefineFontInfo";
    case 14:
        return "DefineSound";
    case 15:
        return "StartSound";
    case 17:
        return "DefineButtonSound";
    case 18:
        return "SoundStreamHead";
    case 19:
        return "SoundStreamBlock";
    case 20:
        return "DefineBitsLossless";
    case 21:
        return "DefineBitsJPEG2";
    case 22:
        return "DefineShape2";
    case 23:
        return "DefineButtonCxform";
    case 24:
        return "Protect";
    case 26:
        return "PlaceObject2";
    case 28:
        return "RemoveObject2";
    case 32:
        return "DefineShape3";
    case 33:
        return "DefineText2";
    case 34:
        return "DefineButton2";
    case 35:
        return "DefineBitsJPEG3";
    case 36:
        return "DefineBitsLossless2";
    case 37:
        return "DefineEditText";
    case 39:
        return "DefineSprite";
    case 41:
        return "ProductInfo";
    case 43:
        return "FrameLabel";
    case 45:
        return "SoundStreamHead2";
    case 46:
        return "DefineMorphShape";
    case 48:
        return "DefineFont2";
    case 56:
        return "ExportAssets";
    case 57:
        return "ImportAssets";
    case 58:
        return "EnableDebugger";
    case 59:
        return "DoInitAction";
    case 60:
        return "DefineVideoStream";
    case 61:
        return "VideoFrame";
    case 62:
        return "DefineFontInfo2";
    case 63:
        return "DebugID";
    case 64:
        return "EnableDebugger2";
    case 65:
        return "ScriptLimits";
    case 66:
        return "SetTabIndex";
    case 69:
        return "FileAttributes";
    case 70:
        return "PlaceObject3";
    case 71:
        return "ImportAssets2";
    case 73:
        return "DefineFontAlignZones";
    case 74:
        return "CSMTextSettings";
    case 75:
        return "DefineFont3";
    case 76:
        return "SymbolClass";
    case 77:
        return "Metadata";
    case 78:
        return "DefineScalingGrid";
    case 82:
        return "DoABC";
    case 83:
        return "DefineShape4";
    case 84:
        return "DefineMorphShape2";
    case 86:
        return "DefineSceneAndFrameLabelData";
    case 87:
        return "DefineBinaryData";
    case 88:
        return "DefineFontName";
    case 89:
        return "StartSound2";
    case 90:
        return "DefineBitsJPEG4";
    case 91:
        return "DefineFont4";
    default:
        return nullptr;
    }
}

} // namespace swf
