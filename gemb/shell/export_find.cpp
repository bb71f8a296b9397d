#include "gemb/shell/export_find.h"

#include "gemb/console/dos.h"
#include "gemb/shell/catalog_stream.h"
#include "gemb/store/record_store.h"
#include "pc/cp437.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

struct catalog_names {
    std::string data, space;
};

catalog_names names_of(const std::string& master) {
    record_store& s = store();
    s.master_name = master;
    make_file_names();
    return {s.data_file_name, s.space_file_name};
}

// The rows of an export are written through a cursor into a buffer that always has room
// for the longest row: a CP437 byte is at most 3 bytes of UTF-8, and an escaped quote 2.
constexpr size_t ROW_ROOM = 512, FLUSH_AT = 1 << 16;

void put_byte(char*& p, char c) {
    auto b = static_cast<uint8_t>(c);
    if (b >= 0x20 && b < 0x7F) {
        *p++ = c;
    } else {
        std::memcpy(p, cp437_utf8_bytes(b), 4);
        p += cp437_utf8_length(b);
    }
}

void put_text(char*& p, std::string_view cp437) {
    for (char c : cp437) put_byte(p, c);
}

void put_literal(char*& p, std::string_view text) {
    std::memcpy(p, text.data(), text.size());
    p += text.size();
}

// What a field needs on its way out: nothing (printable ASCII, copied whole), UTF-8 for
// some of its bytes, or quotes in a CSV.
struct field_needs {
    bool utf8 = false, quotes = false;
};

field_needs needs_of(std::string_view cp437) {
    bool plain = true, special = false;
    for (char c : cp437) {
        auto b = static_cast<uint8_t>(c);
        plain &= b >= 0x20 && b < 0x7F;
        special |= c == ',' || c == '"' || c == '\\';
    }
    return {!plain, special};
}

// RFC 4180: a field with a comma, a quote or a line break goes in quotes, its quotes
// doubled. CP437 draws every byte as a character, so only the comma and the quote occur.
void put_csv(char*& p, std::string_view cp437) {
    bool quoted = false, plain = true;
    for (char c : cp437) {
        auto b = static_cast<uint8_t>(c);
        quoted |= c == ',' || c == '"';
        plain &= b >= 0x20 && b < 0x7F;
    }
    if (!quoted) {
        if (plain) {
            put_literal(p, cp437);
        } else {
            put_text(p, cp437);
        }
        return;
    }
    *p++ = '"';
    for (char c : cp437) {
        if (c == '"') *p++ = '"';
        put_byte(p, c);
    }
    *p++ = '"';
}

void put_json(char*& p, std::string_view cp437) {
    *p++ = '"';
    field_needs needs = needs_of(cp437);
    if (!needs.quotes && !needs.utf8) {
        put_literal(p, cp437);
        *p++ = '"';
        return;
    }
    for (char c : cp437) {
        // Only the quote and the backslash need escaping: every other byte is a glyph.
        if (c == '"' || c == '\\') *p++ = '\\';
        put_byte(p, c);
    }
    *p++ = '"';
}

// "00" to "99", two bytes each, so that a date is written with four stores.
struct two_digits {
    char text[200];
    constexpr two_digits() : text() {
        for (int n = 0; n < 100; n++) {
            text[2 * n] = static_cast<char>('0' + n / 10);
            text[2 * n + 1] = static_cast<char>('0' + n % 10);
        }
    }
};
constexpr two_digits TWO_DIGITS;

// n below 100.
void put_two(char*& p, int n) {
    std::memcpy(p, TWO_DIGITS.text + 2 * n, 2);
    p += 2;
}

void put_date(char*& p, const record_fields& f) {
    put_two(p, f.year / 100);
    put_two(p, f.year % 100);
    *p++ = '-';
    put_two(p, f.month);
    *p++ = '-';
    put_two(p, f.day);
}

bool has_date(const record_fields& f) { return f.month != 0 && f.day != 0; }

// The size as the line holds it (blanks, then digits: the line has been checked), without
// its blanks or leading zeros.
void put_size(char*& p, std::string_view line) {
    size_t at = 25, end = 31;
    while (at < end - 1 && (line[at] == ' ' || line[at] == '0')) at++;
    std::memcpy(p, line.data() + at, 6);
    p += end - at;
}

// The two bytes besides the controls and the bytes past ASCII that a field of a format
// cannot hold as they are.
struct special_bytes {
    uint8_t a, b;
};
constexpr special_bytes CSV_SPECIAL{',', '"'}, JSON_SPECIAL{'"', '\\'};

// Sixteen bytes in one value, which GCC and Clang work on with the vector instructions
// of any target (or byte by byte where it has none).
using bytes16 = uint8_t __attribute__((vector_size(16)));

// Whether all of the bytes at [at, at + 16) and [again, again + 16) go out as they stand.
bool plain_bytes(std::string_view line, size_t at, size_t again, special_bytes special) {
    auto unplain = [&](size_t from) {
        bytes16 v;
        std::memcpy(&v, line.data() + from, sizeof v);
        return reinterpret_cast<bytes16>(v - 0x20 > 0x5E) | reinterpret_cast<bytes16>(v == special.a) |
               reinterpret_cast<bytes16>(v == special.b);
    };
    bytes16 bad = unplain(at) | unplain(again);
    uint64_t halves[2];
    std::memcpy(halves, &bad, sizeof halves);
    return (halves[0] | halves[1]) == 0;
}

// Which texts of a line go out as they stand: the name, extension and DISKID (bytes 0 to
// 18) together, and the comment (32 to 59). A field's blank padding is looked at too; a
// field padded with NULs takes the long way, which gives the same text.
struct plain_texts {
    bool ids, comment;
};

plain_texts plain_texts_of(std::string_view line, special_bytes special) {
    return {plain_bytes(line, 0, 3, special), plain_bytes(line, 32, 44, special)};
}

// A plain field: its whole width is copied, which the buffer's room allows, and the
// cursor moves on past its text.
void put_field(char*& p, std::string_view line, size_t at, size_t width, std::string_view text) {
    std::memcpy(p, line.data() + at, width);
    p += text.size();
}

void put_csv_row(char*& p, std::string_view line, const record_fields& f, const std::string& free_text) {
    const plain_texts plain = plain_texts_of(line, CSV_SPECIAL);
    if (plain.ids) {
        put_field(p, line, 0, 8, f.name);
        *p++ = ',';
        put_field(p, line, 8, 3, f.ext);
        *p++ = ',';
        put_field(p, line, 11, 8, f.diskid);
    } else {
        put_csv(p, f.name);
        *p++ = ',';
        put_csv(p, f.ext);
        *p++ = ',';
        put_csv(p, f.diskid);
    }
    *p++ = ',';
    if (has_date(f)) put_date(p, f);
    *p++ = ',';
    put_size(p, line);
    *p++ = ',';
    if (plain.comment) {
        put_field(p, line, 32, 28, f.comment);
    } else {
        put_csv(p, f.comment);
    }
    *p++ = ',';
    put_literal(p, free_text);
    put_literal(p, "\r\n");
}

void put_json_field(char*& p, std::string_view line, size_t at, size_t width, std::string_view text, bool plain) {
    if (!plain) {
        put_json(p, text);
        return;
    }
    *p++ = '"';
    put_field(p, line, at, width, text);
    *p++ = '"';
}

void put_json_row(char*& p, std::string_view line, const record_fields& f, const std::string& free_text) {
    const plain_texts plain = plain_texts_of(line, JSON_SPECIAL);
    put_literal(p, "{\"name\":");
    put_json_field(p, line, 0, 8, f.name, plain.ids);
    put_literal(p, ",\"ext\":");
    put_json_field(p, line, 8, 3, f.ext, plain.ids);
    put_literal(p, ",\"diskid\":");
    put_json_field(p, line, 11, 8, f.diskid, plain.ids);
    put_literal(p, ",\"date\":");
    if (has_date(f)) {
        *p++ = '"';
        put_date(p, f);
        *p++ = '"';
    } else {
        put_literal(p, "null");
    }
    put_literal(p, ",\"size\":");
    put_size(p, line);
    put_literal(p, ",\"comment\":");
    put_json_field(p, line, 32, 28, f.comment, plain.comment);
    put_literal(p, ",\"free\":");
    put_literal(p, free_text.empty() ? std::string_view("null") : std::string_view(free_text));
    put_literal(p, "}\n");
}

// A number of bytes free as "%.0f" writes it: whole numbers, all that a space file
// holds in practice, without going through printf.
void put_free_text(std::string& out, float bytes) {
    const double value = static_cast<double>(bytes);
    if (value >= 1 && value < 1e15 && value == static_cast<double>(static_cast<long long>(value))) {
        char digits[24];
        auto n = static_cast<long long>(value);
        size_t len = 0;
        for (; n > 0; n /= 10) digits[len++] = static_cast<char>('0' + n % 10);
        while (len > 0) out += digits[--len];
        return;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", value);
    out = text;
}

// The bytes free of a DISKID as text, empty when the space file has none; the records of
// one diskette follow each other, so the last answer is kept. The cache is keyed by the
// line's DISKID field as it stands, blanks included: the same eight bytes always name
// the same diskette.
struct free_lookup {
    const free_bytes_table& table;
    bool known = false;
    char last_field[8] = {};
    std::string last_text;
    const std::string& text_of(std::string_view line, std::string_view diskid) {
        if (known && std::memcmp(last_field, line.data() + 11, sizeof last_field) == 0) return last_text;
        known = true;
        std::memcpy(last_field, line.data() + 11, sizeof last_field);
        last_text.clear();
        if (auto bytes = table.find(diskid)) put_free_text(last_text, *bytes);
        return last_text;
    }
};

std::string upper_cp437(std::string_view text) {
    std::string s(text);
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The UTF-8 text of the command line in CP437; a character CP437 lacks becomes a byte no
// record holds, so that it matches nothing.
std::string cp437_of(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        auto b = static_cast<unsigned char>(utf8[i]);
        int extra = b < 0x80 ? 0 : b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
        uint32_t code = extra == 0 ? b : extra == 1 ? b & 0x1F : extra == 2 ? b & 0x0F : b & 0x07;
        size_t n = 1;
        for (int k = 0; k < extra && i + n < utf8.size(); k++, n++)
            code = code << 6 | (static_cast<unsigned char>(utf8[i + n]) & 0x3F);
        int ch = extra < 0 ? -1 : pc::cp437_from_unicode(code);
        out += ch > 0 ? static_cast<char>(ch) : '\0';
        i += n;
    }
    return out;
}

// `*` any run, `?` any one character, over the whole of `text`.
bool glob_match(const char* p, const char* t) {
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*t) {
        if (*p == '?' || (*p && *p == *t)) {
            p++;
            t++;
        } else if (*p == '*') {
            star = p++;
            resume = t;
        } else if (star) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (*p == '*') p++;
    return *p == 0;
}

std::string padded(std::string_view s, size_t width) {
    std::string out(s);
    if (out.size() < width) out.append(width - out.size(), ' ');
    return out;
}

}  // namespace

int export_catalog(const std::string& format, const std::string& master, std::FILE* out) {
    if (format != "csv" && format != "json") {
        std::fprintf(stderr, "gemb: --export takes csv or json, not '%s'\n", format.c_str());
        return SHELL_ERROR;
    }
    const bool csv = format == "csv";
    const catalog_names files = names_of(master);
    const auto free_bytes = read_free_bytes(files.space);
    free_lookup free{free_bytes};
    std::vector<char> buffer(FLUSH_AT + ROW_ROOM);
    char* cursor = buffer.data();
    bool written = true;
    auto flush = [&] {
        size_t n = static_cast<size_t>(cursor - buffer.data());
        written = written && std::fwrite(buffer.data(), 1, n, out) == n;
        cursor = buffer.data();
    };
    if (csv) put_literal(cursor, "name,ext,diskid,date,size,comment,free\r\n");
    std::string error = stream_catalog(files.data, [&](std::string_view line, const record_fields& f) {
        const std::string& free_text = free.text_of(line, f.diskid);
        // A cursor of the call's own, which the compiler keeps in a register.
        char* p = cursor;
        if (csv) {
            put_csv_row(p, line, f, free_text);
        } else {
            put_json_row(p, line, f, free_text);
        }
        cursor = p;
        if (static_cast<size_t>(cursor - buffer.data()) >= FLUSH_AT) flush();
    });
    flush();
    if (!written || std::fflush(out) != 0) {
        std::fprintf(stderr, "gemb: the export could not be written to standard output\n");
        return SHELL_ERROR;
    }
    if (!error.empty()) {
        std::fprintf(stderr, "gemb: %s\n", error.c_str());
        return SHELL_ERROR;
    }
    return SHELL_OK;
}

find_query::find_query(const std::string& text_utf8) : text_(upper_cp437(cp437_of(text_utf8))) {
    pattern_ = text_.find_first_of("*?") != std::string::npos;
    if (!pattern_) return;
    file_control_block fcb;
    parse_name(fcb, text_);
    name_pattern_.assign(fcb.name.data(), fcb.name.size());
    ext_pattern_.assign(fcb.ext.data(), fcb.ext.size());
}

bool find_query::matches(std::string_view name, std::string_view ext, std::string_view diskid,
                         std::string_view comment) const {
    if (!pattern_) {
        const std::string dotted = ext.empty() ? std::string(name) : std::string(name) + "." + std::string(ext);
        const std::string diskid_text(diskid), comment_text(comment);
        for (const std::string* field : {&dotted, &diskid_text, &comment_text})
            if (upper_cp437(*field).find(text_) != std::string::npos) return true;
        return false;
    }
    // As the search argument does, position by position over the blank-padded fields.
    std::string n = upper_cp437(padded(name, 8)), e = upper_cp437(padded(ext, 3));
    bool name_match = true;
    for (size_t i = 0; i < 8 && name_match; i++) name_match = name_pattern_[i] == '?' || name_pattern_[i] == n[i];
    for (size_t i = 0; i < 3 && name_match; i++) name_match = ext_pattern_[i] == '?' || ext_pattern_[i] == e[i];
    return name_match || glob_match(text_.c_str(), upper_cp437(diskid).c_str()) ||
           glob_match(text_.c_str(), upper_cp437(comment).c_str());
}

int find_records(const std::string& text, const std::string& master, std::FILE* out) {
    const catalog_names files = names_of(master);
    const find_query query(text);
    long found = 0;
    std::string error = stream_catalog(files.data, [&](std::string_view, const record_fields& f) {
        if (!query.matches(f.name, f.ext, f.diskid, f.comment)) return;
        found++;
        // Padded in CP437, one character a column, before it becomes UTF-8.
        std::string row = padded(f.name, 8) + " " + padded(f.ext, 3) + " " + padded(f.diskid, 8) + "  " +
                          padded(iso_date(f), 10) + " " + std::string(size_t(7 - std::min<size_t>(7, std::to_string(f.size).size())), ' ') +
                          std::to_string(f.size) + "  " + std::string(f.comment);
        std::string line = utf8_of(row);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), out);
    });
    std::fflush(out);
    if (!error.empty()) {
        std::fprintf(stderr, "gemb: %s\n", error.c_str());
        return SHELL_ERROR;
    }
    return found > 0 ? SHELL_OK : SHELL_NONE;
}
