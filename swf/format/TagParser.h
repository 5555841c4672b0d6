#pragma once
// Parsers of single tag bodies into plain data. Each reads from the tag's
// own bytes only; a body cut short parses to what it holds.
#include "swf/format/BitReader.h"
#include "swf/format/Types.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace swf {

namespace tags {
enum : uint16_t {
    End = 0,
    ShowFrame = 1,
    DefineShape = 2,
    PlaceObject = 4,
    RemoveObject = 5,
    DefineBits = 6,
    DefineButton = 7,
    JpegTables = 8,
    SetBackgroundColor = 9,
    DefineFont = 10,
    DefineText = 11,
    DoAction = 12,
    DefineFontInfo = 13,
    DefineSound = 14,
    StartSound = 15,
    DefineButtonSound = 17,
    SoundStreamHead = 18,
    SoundStreamBlock = 19,
    DefineBitsLossless = 20,
    DefineBitsJpeg2 = 21,
    DefineShape2 = 22,
    DefineButtonCxform = 23,
    PlaceObject2 = 26,
    RemoveObject2 = 28,
    DefineShape3 = 32,
    DefineText2 = 33,
    DefineButton2 = 34,
    DefineBitsJpeg3 = 35,
    DefineBitsLossless2 = 36,
    DefineEditText = 37,
    DefineSprite = 39,
    FrameLabel = 43,
    SoundStreamHead2 = 45,
    DefineMorphShape = 46,
    DefineFont2 = 48,
    ExportAssets = 56,
    ImportAssets = 57,
    DoInitAction = 59,
    DefineVideoStream = 60,
    VideoFrame = 61,
    DefineFontInfo2 = 62,
    FileAttributes = 69,
    PlaceObject3 = 70,
    ImportAssets2 = 71,
    DefineFont3 = 75,
    DefineScalingGrid = 78,
    DefineShape4 = 83,
    DefineMorphShape2 = 84,
    StartSound2 = 89,
    DefineBitsJpeg4 = 90,
    DefineFont4 = 91,
};
} // namespace tags

Rect readRect(BitReader& r);
Matrix readMatrix(BitReader& r);
ColorTransform readColorTransform(BitReader& r, bool withAlpha);
Rgba readRgb(BitReader& r);
Rgba readRgba(BitReader& r);

Shape parseShape(uint16_t code, std::span<const uint8_t> body);
MorphShape parseMorphShape(uint16_t code, std::span<const uint8_t> body);
// A PlaceObject3 filter list (a count, then the filters); stops at the
// first filter it does not know or that is cut short.
std::vector<Filter> readFilters(BitReader& r);
// The grid of DefineScalingGrid, from its body after the character id.
std::optional<Rect> parseScalingGrid(std::span<const uint8_t> bodyAfterId);
PlaceObject parsePlaceObject(uint16_t code, std::span<const uint8_t> body);
RemoveObject parseRemoveObject(uint16_t code, std::span<const uint8_t> body);
SoundDefinition parseDefineSound(std::span<const uint8_t> body);
StartSound parseStartSound(uint16_t code, std::span<const uint8_t> body);
SoundStreamHead parseSoundStreamHead(std::span<const uint8_t> body);
// ImportAssets (57) or ImportAssets2 (71); the assets listed before the
// body runs out, none past its end.
ImportAssets parseImportAssets(uint16_t code, std::span<const uint8_t> body);

} // namespace swf
