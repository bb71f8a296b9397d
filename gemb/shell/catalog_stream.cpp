#include "gemb/shell/catalog_stream.h"

#include "gemb/console/dates.h"
#include "pc/cp437.h"
#include "pc/drives.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace {

constexpr size_t FIELDS = 60;

// The N bytes of a line from FROM as a number, the first byte lowest and the bytes past
// N 0. Always read as eight bytes within the line and then cut: a number put together
// from narrower stores would wait for them to land.
template <size_t FROM, size_t N>
uint64_t word_of(std::string_view line) {
    static_assert(N >= 1 && N <= 8 && FROM + N <= FIELDS);
    constexpr size_t LOAD = FROM + 8 <= FIELDS ? FROM : FIELDS - 8;
    uint64_t w = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&w, line.data() + LOAD, 8);
    } else {
        for (size_t i = 0; i < 8; i++) w |= uint64_t(static_cast<uint8_t>(line[LOAD + i])) << (8 * i);
    }
    w >>= 8 * (FROM - LOAD);
    if constexpr (N < 8) w &= (uint64_t(1) << (8 * N)) - 1;
    return w;
}

// The top bit of each byte of `w` that is neither a blank nor a NUL (the padding of a field).
uint64_t text_bytes(uint64_t w) {
    constexpr uint64_t LOW7 = 0x7F7F7F7F7F7F7F7Full, TOP = 0x8080808080808080ull, BLANKS = 0x2020202020202020ull;
    auto nonzero = [](uint64_t x) { return (((x & LOW7) + LOW7) | x) & TOP; };
    return nonzero(w) & nonzero(w ^ BLANKS);
}

// A field without its padding of blanks and NULs, found eight bytes at a time without a
// branch a byte: most fields end in a run of blanks of any length.
template <size_t AT, size_t WIDTH>
std::string_view trimmed_right(std::string_view line) {
    size_t length = 0;
    auto word = [&]<size_t START>() {
        constexpr size_t N = std::min<size_t>(8, WIDTH - START);
        uint64_t text = text_bytes(word_of<AT + START, N>(line));
        const size_t end = START + static_cast<size_t>(63 - std::countl_zero(text | 1)) / 8 + 1;
        length = text ? end : length;
    };
    word.template operator()<0>();
    if constexpr (WIDTH > 8) word.template operator()<8>();
    if constexpr (WIDTH > 16) word.template operator()<16>();
    if constexpr (WIDTH > 24) word.template operator()<24>();
    static_assert(WIDTH <= 32);
    return line.substr(AT, length);
}

// A "%6d" field: digits right-aligned, blank-padded; -1 for anything else. Worked out
// without a branch a character, as the number of digits differs from line to line.
int number_of(std::string_view line, size_t at, size_t width) {
    long value = 0;
    bool digits = false, bad = false;
    for (size_t i = at; i < at + width; i++) {
        const auto c = static_cast<unsigned char>(line[i]);
        const unsigned d = c - '0';
        const bool digit = d <= 9;
        bad |= !digit && (c != ' ' || digits);
        digits |= digit;
        value = digit ? value * 10 + d : value;
    }
    return digits && !bad ? static_cast<int>(value) : -1;
}

// number_of over two characters, without a branch on the tens: " 7" and "07" are 7.
int two_digit_number_of(std::string_view line, size_t at) {
    const unsigned tens = static_cast<unsigned char>(line[at]) - '0', units = static_cast<unsigned char>(line[at + 1]) - '0';
    const bool blank = line[at] == ' ';
    if (units > 9 || (!blank && tens > 9)) return -1;
    return static_cast<int>((blank ? 0 : tens) * 10 + units);
}

std::string quoted(std::string_view text) { return "\"" + utf8_of(text) + "\""; }

// The UTF-8 of every CP437 byte, looked up once.
struct utf8_table {
    std::array<std::array<char, 4>, 256> bytes{};
    std::array<uint8_t, 256> length{};
    utf8_table() {
        for (int b = 0; b < 256; b++) {
            const char* text = b >= 0x20 && b < 0x7F ? nullptr : pc::cp437_utf8(static_cast<uint8_t>(b));
            if (!text) {
                bytes[b][0] = static_cast<char>(b);
                length[b] = 1;
                continue;
            }
            size_t n = std::min<size_t>(std::strlen(text), 4);
            std::memcpy(bytes[b].data(), text, n);
            length[b] = static_cast<uint8_t>(n);
        }
    }
};

const utf8_table& utf8() {
    static const utf8_table table;
    return table;
}

void put_two(std::string& out, int n) {
    out += static_cast<char>('0' + n / 10 % 10);
    out += static_cast<char>('0' + n % 10);
}

}  // namespace

std::optional<record_fields> fields_of_line(std::string_view line, std::string& why) {
    record_fields f;
    if (!read_fields(line, f, why)) return std::nullopt;
    return f;
}

bool read_fields(std::string_view line, record_fields& f, std::string& why) {
    if (line.size() != FIELDS) {
        why = "is " + std::to_string(line.size()) + " characters long, not 60";
        return false;
    }
    f.name = trimmed_right<0, 8>(line);
    f.ext = trimmed_right<8, 3>(line);
    f.diskid = trimmed_right<11, 8>(line);
    f.comment = trimmed_right<32, 28>(line);
    f.month = two_digit_number_of(line, 19);
    f.day = two_digit_number_of(line, 21);
    f.year = field_year(line.data() + 23);
    // Days of old catalogs may be written with blanks for zeros.
    if (line[21] == ' ' && line[22] == ' ') f.day = 0;
    if (f.month < 0 || f.month > 12 || f.day < 0 || f.day > 31 || f.year < 0) {
        why = "has no date in its date field " + quoted(line.substr(19, 6));
        return false;
    }
    int size = line[31] == '.' ? number_of(line, 25, 6) : -1;
    if (size < 0) {
        why = "has no size in its size field " + quoted(line.substr(25, 7));
        return false;
    }
    f.size = size;
    return true;
}

std::string stream_catalog(const std::string& dos_path,
                           const std::function<void(std::string_view line, const record_fields&)>& take) {
    std::string pending, why;
    long number = 0;
    record_fields f;
    auto one_line = [&](std::string_view line) {
        number++;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!read_fields(line, f, why)) {
            why = dos_path + ": line " + std::to_string(number) + " " + why;
            return false;
        }
        take(line, f);
        return true;
    };
    bool whole = pc::read_dos_file_pieces(dos_path, [&](const char* data, size_t n) {
        for (size_t at = 0; at < n;) {
            const void* lf = std::memchr(data + at, '\n', n - at);
            size_t end = lf ? static_cast<size_t>(static_cast<const char*>(lf) - data) : n;
            if (!lf) {
                pending.append(data + at, end - at);
                break;
            }
            // A line within the piece is taken where it stands; only one cut by the end
            // of a piece is put together first.
            bool ok;
            if (pending.empty()) {
                ok = one_line(std::string_view(data + at, end - at));
            } else {
                pending.append(data + at, end - at);
                ok = one_line(pending);
                pending.clear();
            }
            if (!ok) return false;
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

std::string space_key(std::string_view diskid) {
    size_t end = diskid.find_first_of(std::string_view(" \0", 2));
    return std::string(diskid.substr(0, end));
}

namespace {

// The first byte highest, so that keys sort as their texts do.
uint64_t packed_space_key(std::string_view diskid) {
    uint64_t key = 0;
    for (size_t i = 0; i < std::min<size_t>(8, diskid.size()) && diskid[i] != ' ' && diskid[i] != '\0'; i++)
        key |= uint64_t(static_cast<uint8_t>(diskid[i])) << (8 * (7 - i));
    return key;
}

}  // namespace

std::optional<float> free_bytes_table::find(std::string_view diskid) const {
    const uint64_t key = packed_space_key(diskid);
    // A catalog sorted by DISKID asks for the entry after the last one found.
    if (next_ < entries_.size() && entries_[next_].first == key) return entries_[next_++].second;
    auto at = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const std::pair<uint64_t, float>& e, uint64_t k) { return e.first < k; });
    if (at == entries_.end() || at->first != key) return std::nullopt;
    next_ = static_cast<size_t>(at - entries_.begin()) + 1;
    return at->second;
}

free_bytes_table read_free_bytes(const std::string& dos_path) {
    free_bytes_table table;
    std::string data;
    if (!pc::read_dos_file(dos_path, data, false)) return table;
    auto& entries = table.entries_;
    entries.reserve(data.size() / sizeof(space_entry));
    for (size_t at = 0; at + sizeof(space_entry) <= data.size(); at += sizeof(space_entry)) {
        space_entry e;
        std::memcpy(&e, data.data() + at, sizeof e);
        entries.emplace_back(packed_space_key(std::string_view(e.diskid.data(), e.diskid.size())), e.bytes_free());
    }
    // Stable, so that of the entries of one DISKID the first in the file is kept.
    auto by_key = [](const auto& x, const auto& y) { return x.first < y.first; };
    std::stable_sort(entries.begin(), entries.end(), by_key);
    entries.erase(std::unique(entries.begin(), entries.end(),
                              [](const auto& x, const auto& y) { return x.first == y.first; }),
                  entries.end());
    return table;
}

const char* cp437_utf8_bytes(uint8_t b) { return utf8().bytes[b].data(); }
size_t cp437_utf8_length(uint8_t b) { return utf8().length[b]; }

void append_utf8(std::string& out, std::string_view cp437) {
    const utf8_table& t = utf8();
    // Runs of printable ASCII, most of a catalog, go across as they are.
    size_t run = 0;
    for (size_t i = 0; i < cp437.size(); i++) {
        auto b = static_cast<uint8_t>(cp437[i]);
        if (b >= 0x20 && b < 0x7F) continue;
        out.append(cp437.data() + run, i - run);
        out.append(t.bytes[b].data(), t.length[b]);
        run = i + 1;
    }
    out.append(cp437.data() + run, cp437.size() - run);
}

std::string utf8_of(std::string_view cp437) {
    std::string out;
    append_utf8(out, cp437);
    return out;
}

void append_iso_date(std::string& out, const record_fields& f) {
    if (f.month == 0 || f.day == 0) return;
    put_two(out, f.year / 100);
    put_two(out, f.year);
    out += '-';
    put_two(out, f.month);
    out += '-';
    put_two(out, f.day);
}

std::string iso_date(const record_fields& f) {
    std::string out;
    append_iso_date(out, f);
    return out;
}
