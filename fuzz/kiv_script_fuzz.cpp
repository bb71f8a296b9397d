// libFuzzer target: the script language under hostile input (fuzz/exercise_script.h).
#include "fuzz/exercise_script.h"

#include <climits>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// While an input runs, the current folder is the private one, and that is where libFuzzer
// would write a crash found then under a relative name (its default is "./"), to go with
// the folder. So the places it writes findings to are made absolute, from the folder the
// fuzzer started in; libFuzzer reads its options after this.
void anchor_artifact_paths(int* argc, char*** argv) {
    char here[PATH_MAX];
    if (!getcwd(here, sizeof here)) return;
    static std::vector<std::string> words;
    words.assign(*argv, *argv + *argc);
    bool prefix_given = false;
    for (std::string& word : words) {
        for (const char* option : {"-artifact_prefix=", "-exact_artifact_path="}) {
            size_t length = std::strlen(option);
            if (word.compare(0, length, option) != 0) continue;
            if (option[1] == 'a') prefix_given = true;
            if (word.size() > length && word[length] != '/')
                word = option + std::string(here) + "/" + word.substr(length);
        }
    }
    if (!prefix_given) words.push_back("-artifact_prefix=" + std::string(here) + "/");
    static std::vector<char*> pointers;
    pointers.clear();
    for (std::string& word : words) pointers.push_back(word.data());
    pointers.push_back(nullptr);
    *argc = static_cast<int>(words.size());
    *argv = pointers.data();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    anchor_artifact_paths(argc, argv);
    fuzz::script::setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::script::exercise(data, size);
    return 0;
}
