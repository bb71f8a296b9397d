/*
 * Builds a blank FAT12 image in memory: the size picks a row of the geometry table, which fills
 * the boot sector and places two FAT copies behind it.
 */
#include "pc/fat_format.h"

#include <cstring>

namespace pc {

namespace {

struct geometry {
    int kilobytes;
    uint8_t sectors_per_cluster;
    uint16_t root_entries;
    uint16_t total_sectors;
    uint8_t media;
    // Sectors of one FAT copy, not of both.
    uint16_t fat_sectors;
    uint16_t sectors_per_track;
    uint16_t heads;
};

// The formats DOS gives each diskette size.
constexpr geometry GEOMETRIES[] = {
    {160, 1, 64, 320, 0xFE, 1, 8, 1},     {180, 1, 64, 360, 0xFC, 2, 9, 1},
    {320, 2, 112, 640, 0xFF, 1, 8, 2},    {360, 2, 112, 720, 0xFD, 2, 9, 2},
    {720, 2, 112, 1440, 0xF9, 3, 9, 2},   {1200, 1, 224, 2400, 0xF9, 7, 15, 2},
    {1440, 1, 224, 2880, 0xF0, 9, 18, 2}, {2880, 2, 240, 5760, 0xF0, 9, 36, 2},
};

// Stores the low byte first whatever the host's byte order; bits above 16 are dropped, so the
// serial goes in as two halves.
void put16(uint8_t* p, unsigned v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

std::vector<uint8_t> format_diskette(int kilobytes, uint32_t serial) {
    const geometry* g = nullptr;
    for (const geometry& candidate : GEOMETRIES)
        if (candidate.kilobytes == kilobytes) g = &candidate;
    if (!g) return {};
    // The zeros already mean free clusters and an empty root directory, so neither is written
    // below.
    std::vector<uint8_t> image(size_t(g->total_sectors) * 512, 0);
    uint8_t* b = image.data();
    // Jumps 60 bytes past its own two, to the loop at offset 62.
    b[0] = 0xEB;
    b[1] = 0x3C;
    b[2] = 0x90;
    std::memcpy(b + 3, "GEMB 5.6", 8);
    put16(b + 11, 512);
    b[13] = g->sectors_per_cluster;
    put16(b + 14, 1);
    b[16] = 2;
    put16(b + 17, g->root_entries);
    put16(b + 19, g->total_sectors);
    b[21] = g->media;
    put16(b + 22, g->fat_sectors);
    put16(b + 24, g->sectors_per_track);
    put16(b + 26, g->heads);
    // Marks the serial, label and type fields as present; FatVolume updates the label only when it
    // finds this.
    b[38] = 0x29;
    put16(b + 39, serial & 0xFFFF);
    put16(b + 41, serial >> 16);
    std::memcpy(b + 43, "NO NAME    ", 11);
    std::memcpy(b + 54, "FAT12   ", 8);
    // A boot sector that cannot boot halts with a loop, as formatted data diskettes do.
    b[62] = 0xEB;
    b[63] = 0xFE;
    b[510] = 0x55;
    b[511] = 0xAA;
    for (int copy = 0; copy < 2; copy++) {
        // The 512 skips the one reserved sector; at 360 KB the second copy starts at 512 + 2 * 512
        // = 1536.
        uint8_t* fat = b + 512 + size_t(copy) * g->fat_sectors * 512;
        // Entries 0 and 1 stand for no cluster: F9 FF FF unpacks to FF9 and FFF.
        fat[0] = g->media;
        fat[1] = 0xFF;
        fat[2] = 0xFF;
    }
    return image;
}

}  // namespace pc
