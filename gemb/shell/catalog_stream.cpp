#include "gemb/shell/catalog_stream.h"

#include "gemb/console/dates.h"
#include "pc/cp437.h"
#include "pc/drives.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr size_t FIELDS = 60;

std::string trimmed_right(const std::string& line, size_t at, size_t width) {
    std::string s = line.substr(at, width);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

// A "%2d" field: digits right-aligned, blank-padded; -1 for anything else.
int number_of(const std::string& line, size_t at, size_t width) {
    long value = 0;
    bool digits = false;
    for (size_t i = at; i < at + width; i++) {
        char c = line[i];
        if (c == ' ' && !digits) continue;
        if (c < '0' || c > '9') return -1;
        digits = true;
        value = value * 10 + (c - '0');
    }
    return digits ? static_cast<int>(value) : -1;
}

std::string quoted(const std::string& text) { return "\"" + utf8_of(text) + "\""; }

}  // namespace

std::optional<record_fields> fields_of_line(const std::string& line, std::string& why) {
    if (line.size() != FIELDS) {
        why = "is " + std::to_string(line.size()) + " characters long, not 60";
        return std::nullopt;
    }
    record_fields f;
    f.name = trimmed_right(line, 0, 8);
    f.ext = trimmed_right(line, 8, 3);
    f.diskid = trimmed_right(line, 11, 8);
    f.comment = trimmed_right(line, 32, 28);
    f.month = number_of(line, 19, 2);
    f.day = number_of(line, 21, 2);
    f.year = field_year(line.data() + 23);
    // Days of old catalogs may be written with blanks for zeros.
    if (line.compare(21, 2, "  ") == 0) f.day = 0;
    if (f.month < 0 || f.month > 12 || f.day < 0 || f.day > 31 || f.year < 0) {
        why = "has no date in its date field " + quoted(line.substr(19, 6));
        return std::nullopt;
    }
    int size = line[31] == '.' ? number_of(line, 25, 6) : -1;
    if (size < 0) {
        why = "has no size in its size field " + quoted(line.substr(25, 7));
        return std::nullopt;
    }
    f.size = size;
    return f;
}

std::string stream_catalog(const std::string& dos_path,
                           const std::function<void(const std::string& line, const record_fields&)>& take) {
    std::string pending, why;
    long number = 0;
    auto one_line = [&](std::string& line) {
        number++;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto f = fields_of_line(line, why);
        if (!f) {
            why = dos_path + ": line " + std::to_string(number) + " " + why;
            return false;
        }
        take(line, *f);
        return true;
    };
    bool whole = pc::read_dos_file_pieces(dos_path, [&](const char* data, size_t n) {
        for (size_t at = 0; at < n;) {
            const void* lf = std::memchr(data + at, '\n', n - at);
            size_t end = lf ? static_cast<size_t>(static_cast<const char*>(lf) - data) : n;
            pending.append(data + at, end - at);
            if (!lf) break;
            if (!one_line(pending)) return false;
            pending.clear();
            at = end + 1;
        }
        // A line is never longer than 62 bytes; a file without line ends is not a catalog.
        if (pending.size() > FIELDS + 1) {
            why = dos_path + ": line " + std::to_string(number + 1) + " has no line end within 62 bytes";
            return false;
        }
        return true;
    });
    if (!why.empty()) return why;
    if (!whole) return dos_path + ": cannot be read (no such file, or no permission)";
    // A last line without its line end counts when it is whole, as Read in File takes it.
    if (!pending.empty() && !one_line(pending)) return why;
    return {};
}

std::string space_key(const std::string& diskid) {
    size_t end = diskid.find_first_of(std::string(" \0", 2));
    return diskid.substr(0, end);
}

std::map<std::string, float> read_free_bytes(const std::string& dos_path) {
    std::map<std::string, float> out;
    std::string data;
    if (!pc::read_dos_file(dos_path, data, false)) return out;
    for (size_t at = 0; at + sizeof(space_entry) <= data.size(); at += sizeof(space_entry)) {
        space_entry e;
        std::memcpy(&e, data.data() + at, sizeof e);
        out.emplace(space_key(std::string(e.diskid.data(), e.diskid.size())), e.bytes_free());
    }
    return out;
}

std::string utf8_of(const std::string& cp437) {
    std::string out;
    out.reserve(cp437.size());
    for (char c : cp437) {
        auto b = static_cast<uint8_t>(c);
        if (b >= 0x20 && b < 0x7F) out += c;
        else out += pc::cp437_utf8(b);
    }
    return out;
}

std::string iso_date(const record_fields& f) {
    if (f.month == 0 || f.day == 0) return {};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", f.year, f.month, f.day);
    return text;
}
