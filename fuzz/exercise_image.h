// Everything the program may do to a diskette image, done to one given as bytes: mount,
// list every directory, read every file, ask the free space, then write files, make a
// subdirectory, create a label, rename it, and read it all once more. Shared by the fuzz
// target and the tests that replay what the fuzzer found.
#pragma once

#include "pc/dos_names.h"
#include "pc/fat_image.h"

#include <algorithm>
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

// The length an image claims: its boot sector's sectors, or where the first partition of
// a partition table ends; 0 when neither is within `cap`.
inline size_t claimed_length(const uint8_t* d, size_t size, size_t cap) {
    if (size < 512) return 0;
    auto u16 = [d](size_t at) { return uint64_t(d[at]) | uint64_t(d[at + 1]) << 8; };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    uint64_t sectors = u16(19) ? u16(19) : u32(32);
    uint64_t claim = sectors * u16(11);
    if (claim > cap) claim = 0;
    if (d[510] == 0x55 && d[511] == 0xAA) {
        for (size_t entry = 446; entry < 510; entry += 16) {
            if (d[entry + 4] == 0) continue;
            uint64_t end = (u32(entry + 8) + u32(entry + 12)) * 512;
            if (end <= cap) claim = std::max(claim, end);
            break;
        }
    }
    return static_cast<size_t>(claim);
}

// What the fuzz target does to its input: the bytes as an image or, when they are the
// head of a longer one, the image they begin with the rest zeros, so that small inputs
// reach the FAT16 volumes, 2 MB at least and mostly empty. Heads of larger images are
// taken as they are, a medium too short for its file system.
inline bool exercise_image_head(const uint8_t* data, size_t size) {
    constexpr size_t LONGEST = 2304 * 1024;   // the seeds' FAT16 volumes, with room to grow
    size_t whole = claimed_length(data, size, LONGEST);
    if (whole <= size) return exercise_image(data, size);
    std::vector<uint8_t> image(data, data + size);
    image.resize(whole, 0);
    return exercise_image(image.data(), image.size());
}

}  // namespace fuzz
