// libFuzzer target: the script language under hostile input (fuzz/exercise_script.h).
#include "fuzz/exercise_script.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::script::setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::script::exercise(data, size);
    return 0;
}
