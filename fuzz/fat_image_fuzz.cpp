// Feeds arbitrary bytes to the FAT reader as a diskette image: mounting, listing every
// directory, reading every file, the free space, and then writing a file, a label and a
// rename onto it, and reading it all again. Nothing may crash, hang or read outside it.
#include "pc/fat_image.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

void walk(pc::FatVolume& v, pc::DirPath& dir, int depth) {
    std::vector<pc::DirEntry> entries;
    if (!v.list(dir, entries)) return;
    for (const pc::DirEntry& e : entries) {
        if (e.attr & pc::DOS_VOLUME) continue;
        if (e.attr & pc::DOS_DIRECTORY) {
            if (depth < 4 && pc::fcb_form(e.name)) {
                dir.push_back(e.name);
                walk(v, dir, depth + 1);
                dir.pop_back();
            }
            continue;
        }
        std::string data;
        if (pc::fcb_form(e.name)) v.read_file(dir, e.name, data);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 21)) return 0;
    pc::MemoryStorage storage(std::vector<uint8_t>(data, data + size));
    auto volume = pc::FatVolume::mount(storage);
    if (!volume) return 0;
    pc::DirPath dir;
    walk(*volume, dir, 0);
    (void)volume->space();
    pc::DosStamp stamp{0x5A21, 0x6000};
    std::string text(size % 3000, 'x');
    volume->write_files({{{}, "CONTENTS", text}, {{}, "CAT.SP", "abc"}}, stamp);
    volume->create_label({'F', 'U', 'Z', 'Z', ' ', ' ', ' ', ' ', 'L', 'B', 'L'}, stamp);
    volume->rename({}, {'?', '?', '?', '?', '?', '?', '?', '?', '?', '?', '?'},
                   {'N', 'E', 'W', ' ', ' ', ' ', ' ', ' ', 'L', 'B', 'L'}, true);
    auto again = pc::FatVolume::mount(storage);
    if (again) walk(*again, dir, 0);
    return 0;
}
