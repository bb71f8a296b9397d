// The inputs the script language's fuzz target once broke on, and its seeds, replayed as
// the target runs them, so that they are run even where clang and libFuzzer are missing.
#include "fuzz/exercise_script.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

TEST(ScriptFuzzInputs, KeptInputsRunThrough) {
    fuzz::script::setup();
    std::vector<std::filesystem::path> kept, seeds;
    for (auto [dir, into] : {std::pair{"/tests/kiv/script/fuzz_crashes", &kept}, {"/fuzz/kiv_script_seeds", &seeds}})
        for (const auto& entry : std::filesystem::directory_iterator(std::string(SOURCE_DIR) + dir))
            if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') into->push_back(entry.path());
    ASSERT_FALSE(kept.empty());
    ASSERT_FALSE(seeds.empty());
    kept.insert(kept.end(), seeds.begin(), seeds.end());
    for (const auto& path : kept) {
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A finding aborts the program, as in the fuzz target: the input's name comes first.
        std::printf("replaying %s\n", path.c_str());
        std::fflush(stdout);
        fuzz::script::exercise(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
}

}  // namespace
