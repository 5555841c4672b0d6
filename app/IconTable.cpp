/*
 * Holds the launcher's icons as one constant table, which the window code walks to build, lay out
 * and connect its controls, and a search of it by control number.
 */
#include "IconTable.h"

namespace launcher {

const std::array<LauncherIcon, 11>& iconTable() {
    // Built on the first call and constant from then on, so the row pointers kept by the
    // launcher's mouse handlers stay valid. Control and label numbers index arrays of 13 in
    // TFrmMain, so each must be unique and below 13. Icons of one column need exactly the same x,
    // because nextIcon groups by it: Right leads from 16 to 168 to 320.
    static const std::array<LauncherIcon, 11> table{{
        {1, {16, 162, 128, 128}, 4, "a girl with a kitten and a ball of wool", 1, {42, 293}, "Main4_3",
         {QStringLiteral("英文儿歌"), QStringLiteral("EnSong"), QStringLiteral("EnSong.dll")}},
        {2, {16, 8, 130, 130}, 11, "a girl with pompoms", 2, {49, 140}, "Main4_1",
         {QStringLiteral("中文儿歌"), QStringLiteral("ChSong"), QStringLiteral("ChSong.dll")}},
        {3, {16, 317, 128, 128}, 4, "a girl with a small green creature", 4, {50, 449}, "Main6_1",
         {QStringLiteral("学唐诗"), QStringLiteral("Poem"), QStringLiteral("poem.dll")}},
        {4, {16, 472, 128, 112}, 5, "a little monk beating a wooden drum", 5, {43, 592}, "Main6_2",
         {QStringLiteral("《三字经》"), QStringLiteral("Szj"), QStringLiteral("szj.dll")}},
        {5, {168, 16, 112, 111}, 2, "a child on a rocking horse", 6, {193, 131}, "Main6_3",
         {QStringLiteral("《孝经》"), QStringLiteral("Xj"), QStringLiteral("xj.dll")}},
        {6, {168, 168, 124, 120}, 17, "two dancing children in grass skirts", 7, {188, 291}, "Main6_4",
         {QStringLiteral("《弟子规》"), QStringLiteral("Dzg"), QStringLiteral("dzg.dll")}},
        {7, {168, 320, 112, 116}, 4, "a teddy bear with a party hat", 8, {197, 440}, "Main6_5",
         {QStringLiteral("《大学》"), QStringLiteral("Dx"), QStringLiteral("dx.dll")}},
        {8, {168, 472, 128, 128}, 7, "a monkey with a banana", 9, {197, 605}, "Main6_6",
         {QStringLiteral("《中庸》"), QStringLiteral("Zy"), QStringLiteral("Zy.dll")}},
        {9, {320, 170, 128, 128}, 2, "a baby wrapped in a blanket", 10, {359, 300}, "Main6_8",
         {QStringLiteral("百家姓"), QStringLiteral("Bjx"), QStringLiteral("bjx.dll")}},
        {10, {320, 16, 100, 120}, 4, "a small creature on a toadstool, with music notes", 3, {344, 139}, "Main6_7",
         {QStringLiteral("千字文"), QStringLiteral("Qzw"), QStringLiteral("qzw.dll")}},
        {12, {320, 480, 100, 120}, 4, "a boy lying on a swimming ring", 12, {360, 603}, "quit",
         {QStringLiteral("退出"), QString(), QString()}},
    }};
    return table;
}

// Row positions and control numbers differ, hence the search: 12 is found at index 10, and 11,
// which no row has, gives null.
const LauncherIcon* iconOfControl(int control) {
    for (const LauncherIcon& icon : iconTable())
        if (icon.control == control)
            return &icon;
    return nullptr;
}

} // namespace launcher
