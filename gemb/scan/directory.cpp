#include "gemb/scan/directory.h"

#include "gemb/console/dates.h"
#include "gemb/store/record_store.h"

#include <cctype>
#include <cmath>
#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Normal, hidden and system files; subdirectories and the label are not returned.
constexpr uint16_t FILES_HIDDEN_SYSTEM = 0x06;

// The drive number of the cataloging drive (1 = A), or 0 when it names no drive: 0 would
// be the default drive, which is never the cataloging drive by mistake.
int catalog_drive_number() {
    const std::string& d = store().catalog_drive;
    if (d.size() != 1 || !std::isalpha(static_cast<unsigned char>(d[0]))) return 0;
    return std::toupper(static_cast<unsigned char>(d[0])) - 'A' + 1;
}

}  // namespace

bool list_diskette(diskette_listing& listing, dir_entry& entry) {
    if (!listing.files_done) {
        std::string name, ext;
        std::string pattern = store().catalog_drive + ":*.*";
        if (dir_find(pattern, listing.buffer, FILES_HIDDEN_SYSTEM, listing.first_call, name, ext) !=
            DOS_NO_MORE_FILES) {
            entry.name = listing.buffer.name;
            entry.name_part = name;
            entry.ext_part = ext;
            entry.date = listing.buffer.date;
            entry.size = listing.buffer.size;
            return true;
        }
        listing.files_done = true;
    }
    if (listing.label_done) return false;
    listing.label_done = true;
    int drive = catalog_drive_number();
    std::string label;
    if (drive == 0 || vol_label(drive, label) == DOS_NO_MORE_FILES) return false;
    entry.name = label + ".LBL";
    entry.name_part = label;
    entry.ext_part = "LBL";
    entry.date = 0;
    entry.size = 0;
    return true;
}

dir_date decode_dir_date(uint16_t date) {
    dir_date d;
    d.year = (date & 0xFE00) / 512 + 80;
    d.month = (date & 0x01E0) / 32;
    d.day = date & 0x001F;
    return d;
}

float decode_dir_size(uint32_t size) {
    const float b0 = static_cast<float>(size & 0xFF);
    const float b1 = static_cast<float>((size >> 8) & 0xFF);
    const float b2 = static_cast<float>((size >> 16) & 0xFF);
    float bytes = b2 * 65536.0f + b1 * 256.0f + b0;
    return bytes >= 1000000.0f ? 999999.0f : bytes;
}

std::optional<float> diskette_free_bytes() {
    uint16_t error = 0, bytes_per_sector = 0, sectors_per_cluster = 0, free_clusters = 0;
    int drive = catalog_drive_number();
    if (drive == 0) return std::nullopt;
    drive_space(error, bytes_per_sector, sectors_per_cluster, free_clusters, drive - 1);
    if (error == DRIVE_ERROR) return std::nullopt;
    // A diskette whose directory cannot be read (a bad sector in a real drive) would
    // otherwise be catalogued as empty.
    if (!root_readable(drive - 1)) return std::nullopt;
    // The counts are unsigned: a drive with more than 32767 free clusters has that much
    // room, not a negative amount.
    return static_cast<float>(free_clusters) * static_cast<float>(sectors_per_cluster) * 1.0f *
           static_cast<float>(bytes_per_sector);
}

std::string padded_diskid(const std::string& diskid) {
    std::string id = diskid.substr(0, 8);
    id.resize(8, ' ');
    return id;
}

namespace {

// A line is put together in a buffer on the stack and made a string once: a catalog of
// many diskettes is mostly this formatting. The buffer has room for the longest line
// (every number at its most digits).
struct line_buffer {
    char text[160];
    size_t size = 0;

    // Left-aligned and blank-padded to `width`, cut at `width` ("%-8.8s").
    void put_left(const std::string& s, size_t width) {
        size_t n = std::min(s.size(), width);
        std::memcpy(text + size, s.data(), n);
        std::memset(text + size + n, ' ', width - n);
        size += width;
    }
    // Right-aligned in `width` ("%2d", "%6ld"); the numbers of a line are never negative.
    void put_number(long value, size_t width) {
        char digits[24];
        size_t n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value > 0 && n < sizeof digits);
        if (n < width) {
            std::memset(text + size, ' ', width - n);
            size += width - n;
        }
        while (n > 0) text[size++] = digits[--n];
    }
    void put(char c) { text[size++] = c; }
};

}  // namespace

std::string catalog_line(const std::string& name, const std::string& ext, const std::string& diskid,
                         const dir_date& date, float size, const std::string& comment) {
    // Field by field, as "%-8.8s%-3.3s%-8.8s%2d%2d%2s%6.0f.%-28.28s\n" would write it.
    line_buffer line;
    line.put_left(name, 8);
    line.put_left(ext, 3);
    line.put_left(diskid, 8);
    line.put_number(std::max(date.month, 0), 2);
    line.put_number(std::max(date.day, 0), 2);
    const std::array<char, 2> year = year_field(1900 + date.year);
    line.put(year[0]);
    line.put(year[1]);
    line.put_number(std::lround(std::max(size, 0.0f)), 6);
    line.put('.');
    line.put_left(comment, 28);
    line.put('\n');
    return std::string(line.text, line.size);
}

std::string entry_line(const dir_entry& entry, const std::string& diskid, const std::string& comment) {
    return catalog_line(entry.name_part, entry.ext_part, padded_diskid(diskid), decode_dir_date(entry.date),
                        decode_dir_size(entry.size), comment);
}
