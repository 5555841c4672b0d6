// Any bytes as a lesson list: every line is a piece of the input without
// breaks or NUL, and names come from the line's own bytes.
#include "LessonList.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto lines = content::parseLessonList(bytes);
    qsizetype total = 0;
    for (const auto& line : lines) {
        if (line.raw.contains('\r') || line.raw.contains('\n') || line.raw.contains('\0')) std::abort();
        if (!line.raw.startsWith(line.resourceName())) std::abort();
        total += line.raw.size();
        (void)line.caption();
        (void)content::resourceNameOfLine(line.text);
    }
    if (total > qsizetype(size)) std::abort();
    return 0;
}
