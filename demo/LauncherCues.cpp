/*
 * Keeps one table of cue names and captions, built on first call and returned by reference.
 */
#include "LauncherCues.h"

namespace demo {

const std::vector<Cue>& launcherCues() {
    // Reordering entries changes the fallback chimes, whose notes follow position modulo 7.
    static const std::vector<Cue> cues = {
        {"Main4_1", "中文儿歌"}, {"Main4_3", "英文儿歌"}, {"Main6_1", "学唐诗"}, {"Main6_2", "三字经"},
        {"Main6_3", "孝经"},     {"Main6_4", "弟子规"},   {"Main6_5", "大学"},   {"Main6_6", "中庸"},
        {"Main6_7", "千字文"},   {"Main6_8", "百家姓"},   {"quit", "退出"},
    };
    return cues;
}

} // namespace demo
