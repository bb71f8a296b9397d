// libFuzzer target: arbitrary bytes as a diskette image, or as the head of one. Nothing
// may crash, hang or read outside the image.
#include "fuzz/exercise_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 21)) return 0;
    fuzz::exercise_image_head(data, size);
    return 0;
}
