/*
 * Keeps a fixed table of ten lesson categories and, in a parallel array, one changeable state for
 * each. Lookups hand out pointers and references into the table, which is built on first use and
 * stays in place until the program ends. The state is found from the position of such a reference
 * in the table, so callers must pass on the table's own entry and not a copy of it.
 */
#include "LessonCategories.h"

#include "ResourceModule.h"

#include <array>

using namespace Qt::Literals::StringLiterals;

namespace lesson {

namespace {

// Fills the place of a rectangle in rows that have no position to give for it.
constexpr QRect none() {
    return QRect();
}

// The two flags of a row agree with its fourth and fifth rectangles: a false flag goes with
// none(). Bjx has true and false, so only its fifth is empty; Poem and Szj have false twice, so
// both are, and their number before the layout is 0. Keep these in step when editing a row. The
// two module names differ in letter case for ChSong and Poem, which matters wherever names are
// compared exactly. A new row also needs the array size raised here and in unitState().
const std::array<LessonCategory, 10>& table() {
    // Positions are left, top, width x height in the client area, as the
    // forms were designed; the forms are resized to 800 x 600 and keep them.
    // clang-format off
    static const std::array<LessonCategory, 10> categories{{
        {"Bjx", "TFrmBjx", "SetBjx", u"百家姓"_s, u"《百家姓》"_s, u"bjx.dll"_s, u"bjx.dll"_s,
         u"找不到资源文件bjx.dll"_s, true, false, "SpeedButton5", 36,
         {QSize(803, 599), QRect(277, 37, 180, 35), QRect(659, 71, 95, 446), QRect(49, 71, 600, 450),
          QRect(64, 528, 114, 37), none(), QRect(240, 528, 114, 37), QRect(416, 528, 114, 37),
          QRect(592, 528, 114, 37)}},
        {"ChSong", "TFrmChSong", "SetChSong", u"中文儿歌"_s, u"中文儿歌"_s, u"ChSong.dll"_s,
         u"chSong.dll"_s, u"找不到资源文件chSong.dll"_s, true, false, "SpeedButton4", 30,
         {QSize(792, 566), QRect(272, 48, 144, 35), QRect(569, 88, 163, 361), QRect(80, 88, 449, 361),
          QRect(77, 479, 114, 40), none(), QRect(237, 479, 114, 40), QRect(397, 479, 114, 40),
          QRect(557, 479, 114, 40)}},
        {"Dx", "TFrmDx", "SetDx", u"大学"_s, u"《大学》"_s, u"dx.dll"_s, u"dx.dll"_s,
         u"找不到资源文件dx.dll"_s, true, true, "SpeedButton5", 36,
         {QSize(792, 566), QRect(280, 34, 144, 35), QRect(658, 71, 83, 447), QRect(50, 70, 600, 450),
          QRect(61, 526, 114, 35), QRect(199, 527, 114, 36), QRect(337, 526, 114, 35),
          QRect(475, 526, 114, 35), QRect(613, 526, 114, 35)}},
        {"Dzg", "TFrmDzg", "SetDzg", u"弟子规"_s, u"《弟子规》"_s, u"dzg.dll"_s, u"dzg.dll"_s,
         u"找不到资源文件dzg.dll"_s, true, true, "SpeedButton5", 36,
         {QSize(792, 566), QRect(280, 32, 180, 35), QRect(660, 70, 82, 447), QRect(48, 69, 600, 450),
          QRect(61, 525, 114, 37), QRect(199, 526, 114, 38), QRect(337, 525, 114, 37),
          QRect(475, 525, 114, 37), QRect(613, 525, 114, 37)}},
        {"EnSong", "TFrmEnSong", "SetEnSong", u"英文儿歌"_s, u"英文儿歌"_s, u"EnSong.dll"_s,
         u"EnSong.dll"_s, u"找不到资源文件EnSong.dll"_s, true, false, "SpeedButton4", 36,
         {QSize(792, 566), QRect(272, 48, 144, 35), QRect(569, 88, 163, 361), QRect(80, 88, 449, 361),
          QRect(77, 479, 114, 40), none(), QRect(237, 479, 114, 40), QRect(397, 479, 114, 40),
          QRect(557, 479, 114, 40)}},
        {"Poem", "TFrmPoem", "SetPoem", u"唐诗"_s, u"唐诗"_s, u"poem.dll"_s, u"Poem.dll"_s,
         u"找不到资源文件poem.dll"_s, false, false, "SpeedButton4", 0,
         {QSize(792, 566), QRect(272, 40, 72, 35), QRect(582, 76, 162, 406), QRect(46, 76, 529, 410),
          none(), none(), QRect(148, 497, 115, 35), QRect(324, 497, 114, 35), QRect(501, 497, 114, 35)}},
        {"Qzw", "TFrmQzw", "SetQzw", u"千字文"_s, u"《千字文》"_s, u"qzw.dll"_s, u"qzw.dll"_s,
         u"找不到资源文件qzw.dll"_s, true, true, "SpeedButton5", 36,
         {QSize(803, 598), QRect(283, 37, 180, 35), QRect(669, 71, 81, 446), QRect(49, 71, 600, 450),
          QRect(64, 527, 114, 37), QRect(200, 527, 114, 38), QRect(336, 527, 114, 37),
          QRect(480, 527, 114, 37), QRect(616, 527, 114, 37)}},
        {"Szj", "TFrmSzj", "SetSzj", u"三字经"_s, u"三字经"_s, u"szj.dll"_s, u"szj.dll"_s,
         u"找不到资源文件szj.dll"_s, false, false, "SpeedButton4", 0,
         {QSize(792, 566), QRect(272, 48, 108, 35), QRect(579, 88, 163, 393), QRect(48, 88, 521, 395),
          none(), none(), QRect(121, 495, 114, 36), QRect(333, 495, 114, 36), QRect(545, 495, 114, 36)}},
        {"Xj", "TFrmXj", "SetXj", u"孝经"_s, u"《孝经》"_s, u"xj.dll"_s, u"xj.dll"_s,
         u"找不到资源文件xj.dll"_s, true, true, "SpeedButton5", 36,
         {QSize(792, 566), QRect(288, 36, 144, 35), QRect(659, 71, 82, 444), QRect(49, 70, 600, 450),
          QRect(64, 523, 114, 37), QRect(202, 523, 114, 38), QRect(340, 523, 114, 37),
          QRect(478, 523, 114, 37), QRect(616, 523, 114, 37)}},
        {"Zy", "TFrmZy", "SetZy", u"中庸"_s, u"《中庸》"_s, u"Zy.dll"_s, u"Zy.dll"_s,
         u"找不到资源文件Zy.dll"_s, true, true, "SpeedButton5", 36,
         {QSize(792, 566), QRect(299, 37, 144, 35), QRect(661, 71, 81, 446), QRect(49, 71, 600, 450),
          QRect(64, 527, 114, 37), QRect(200, 527, 114, 38), QRect(336, 527, 114, 37),
          QRect(480, 527, 114, 37), QRect(616, 527, 114, 37)}},
    }};
    // clang-format on
    return categories;
}

} // namespace

std::span<const LessonCategory> lessonCategories() {
    return table();
}

// Upper and lower case count as equal, so "bjx" finds "Bjx". An unknown key gives a null pointer,
// which the caller must test for.
const LessonCategory* findLessonCategory(QStringView key) {
    for (const LessonCategory& category : table()) {
        if (key.compare(QLatin1StringView(category.key), Qt::CaseInsensitive) == 0) return &category;
    }
    return nullptr;
}

LessonUnitState& unitState(const LessonCategory& category) {
    // Static, so what is stored for a category lasts for the whole run and is shared by all who
    // ask for it.
    static std::array<LessonUnitState, 10> states;
    // The distance from the first entry is the index: Dzg, the fourth row, uses state 3.
    const auto index = static_cast<std::size_t>(&category - table().data());
    // An entry lying before the table would become a huge unsigned index, so one comparison covers
    // both ends. Q_ASSERT checks this in debug builds only.
    Q_ASSERT(index < states.size());
    return states[index];
}

} // namespace lesson
