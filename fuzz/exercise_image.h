// Everything the program may do to a diskette image, done to one given as bytes: mount,
// list every directory, read every file, ask the free space, then write files, make a
// subdirectory, create a label, rename it, and read it all once more. Shared by the fuzz
// target and the tests that replay what the fuzzer found.
#pragma once

#include "pc/dos_names.h"
#include "pc/fat_image.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

inline void walk(pc::FatVolume& v, pc::DirPath& dir, int depth) {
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

// Returns whether the bytes mounted as a FAT file system.
inline bool exercise_image(const uint8_t* data, size_t size) {
    pc::MemoryStorage storage(std::vector<uint8_t>(data, data + size));
    auto volume = pc::FatVolume::mount(storage);
    if (!volume) return false;
    pc::DirPath dir;
    walk(*volume, dir, 0);
    (void)volume->space();
    pc::DosStamp stamp{0x5A21, 0x6000};
    std::string text(size % 3000, 'x');
    volume->write_files({{{}, "CONTENTS", text}, {{}, "CAT.SP", "abc"}}, stamp);
    volume->make_directory({}, "NEWDIR", stamp);
    volume->write_files({{{"NEWDIR"}, "INSIDE.TXT", text}}, stamp);
    volume->set_attributes({}, "CAT.SP", pc::DOS_HIDDEN);
    volume->create_label({'F', 'U', 'Z', 'Z', ' ', ' ', ' ', ' ', 'L', 'B', 'L'}, stamp);
    volume->rename({}, {'?', '?', '?', '?', '?', '?', '?', '?', '?', '?', '?'},
                   {'N', 'E', 'W', ' ', ' ', ' ', ' ', ' ', 'L', 'B', 'L'}, true);
    auto again = pc::FatVolume::mount(storage);
    if (again) walk(*again, dir, 0);
    return true;
}

}  // namespace fuzz
