#include "gemb/shell/export_find.h"

#include "gemb/console/dos.h"
#include "gemb/shell/catalog_stream.h"
#include "gemb/store/record_store.h"
#include "pc/cp437.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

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

// RFC 4180: a field with a comma, a quote or a line break goes in quotes, its quotes
// doubled. CP437 draws every byte as a character, so only the comma and the quote occur.
void put_csv(std::string& out, std::string_view cp437) {
    if (std::none_of(cp437.begin(), cp437.end(), [](char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; })) {
        append_utf8(out, cp437);
        return;
    }
    out += '"';
    for (size_t at = 0; at < cp437.size();) {
        size_t quote = cp437.find('"', at);
        size_t end = quote == std::string_view::npos ? cp437.size() : quote + 1;
        append_utf8(out, cp437.substr(at, end - at));
        if (quote != std::string_view::npos) out += '"';
        at = end;
    }
    out += '"';
}

void put_json(std::string& out, std::string_view cp437) {
    out += '"';
    size_t start = out.size();
    append_utf8(out, cp437);
    // Only the quote and the backslash need escaping: every other byte became a glyph.
    if (out.find_first_of("\"\\", start) != std::string::npos) {
        std::string text = out.substr(start);
        out.resize(start);
        for (char c : text) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
    }
    out += '"';
}

void put_number(std::string& out, long n) {
    char digits[24];
    size_t len = 0;
    do {
        digits[len++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    while (len > 0) out += digits[--len];
}

// The bytes free of a DISKID as text, empty when the space file has none; the records of
// one diskette follow each other, so the last answer is kept.
struct free_lookup {
    const std::map<std::string, float>& table;
    std::string last_diskid{"\x01"}, last_text;
    const std::string& text_of(std::string_view diskid) {
        if (diskid == last_diskid) return last_text;
        last_diskid.assign(diskid);
        last_text.clear();
        auto at = table.find(space_key(diskid));
        if (at != table.end()) {
            char text[32];
            std::snprintf(text, sizeof text, "%.0f", static_cast<double>(at->second));
            last_text = text;
        }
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
    std::string buffer;
    constexpr size_t FLUSH_AT = 1 << 16;
    buffer.reserve(FLUSH_AT + 1024);
    if (csv) buffer += "name,ext,diskid,date,size,comment,free\r\n";
    bool written = true;
    std::string error = stream_catalog(files.data, [&](std::string_view, const record_fields& f) {
        const std::string& free_text = free.text_of(f.diskid);
        if (csv) {
            put_csv(buffer, f.name);
            buffer += ',';
            put_csv(buffer, f.ext);
            buffer += ',';
            put_csv(buffer, f.diskid);
            buffer += ',';
            append_iso_date(buffer, f);
            buffer += ',';
            put_number(buffer, f.size);
            buffer += ',';
            put_csv(buffer, f.comment);
            buffer += ',';
            buffer += free_text;
            buffer += "\r\n";
        } else {
            buffer += "{\"name\":";
            put_json(buffer, f.name);
            buffer += ",\"ext\":";
            put_json(buffer, f.ext);
            buffer += ",\"diskid\":";
            put_json(buffer, f.diskid);
            buffer += ",\"date\":";
            if (f.month == 0 || f.day == 0) {
                buffer += "null";
            } else {
                buffer += '"';
                append_iso_date(buffer, f);
                buffer += '"';
            }
            buffer += ",\"size\":";
            put_number(buffer, f.size);
            buffer += ",\"comment\":";
            put_json(buffer, f.comment);
            buffer += ",\"free\":";
            buffer += free_text.empty() ? std::string("null") : free_text;
            buffer += "}\n";
        }
        if (buffer.size() >= FLUSH_AT) {
            written = written && std::fwrite(buffer.data(), 1, buffer.size(), out) == buffer.size();
            buffer.clear();
        }
    });
    written = written && std::fwrite(buffer.data(), 1, buffer.size(), out) == buffer.size();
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
