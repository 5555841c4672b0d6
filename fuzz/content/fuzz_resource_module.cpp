// Any bytes as a package: loading either fails or gives entries whose bytes
// lie inside the input; lookups by name and number never read outside it.
#include "ResourceModule.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using content::ResourceId;
    QString error;
    auto module = content::ResourceModule::fromBytes(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), &error);
    if (!module) return 0;
    uint64_t sum = 0;
    for (const auto& entry : module->entries()) {
        if (uint64_t(entry.offset) + entry.size > size) std::abort();
        const QByteArrayView bytes = module->data(entry);
        if (!bytes.isEmpty()) sum += uchar(bytes.front()) + uchar(bytes.back());
        if (!module->find(entry.type, entry.name)) std::abort();
    }
    for (const char* name : {"list", "Flash0", "yw", "dragon", "#1", "#10"}) {
        if (auto id = ResourceId::fromAnsi(name)) {
            if (auto found = module->lookup(ResourceId::number(content::RT_RCDATA), *id))
                sum += found->size();
        }
    }
    return sum == 0xFFFFFFFFFFFFFFFFull;
}
