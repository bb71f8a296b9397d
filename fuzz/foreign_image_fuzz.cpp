// libFuzzer target: arbitrary bytes as an image in one of libdsk's formats (the input's
// first bytes choose which), read through the child process that holds libdsk and then
// exercised as a FAT diskette. A crash of libdsk is the child's; nothing may crash here.
#include "fuzz/exercise_image.h"
#include "pc/foreign_images.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    std::vector<uint8_t> bytes(data, data + size);
    std::string type = pc::foreign_image_type(bytes);
    if (type.empty()) return 0;
    auto sectors = pc::read_foreign_image(bytes, type);
    if (sectors) fuzz::exercise_image(sectors->data(), sectors->size());
    return 0;
}
