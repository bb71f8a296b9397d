#include "gemb/shell/export_find.h"

#include "gemb/console/dos.h"
#include "gemb/shell/catalog_stream.h"
#include "gemb/store/record_store.h"
#include "pc/cp437.h"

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

// RFC 4180: a field with a comma, a quote or a line break goes in quotes, its quotes doubled.
void put_csv(std::string& out, const std::string& utf8) {
    if (utf8.find_first_of(",\"\r\n") == std::string::npos) {
        out += utf8;
        return;
    }
    out += '"';
    for (char c : utf8) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

void put_json(std::string& out, const std::string& utf8) {
    out += '"';
    for (char c : utf8) {
        auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (b < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", b);
            out += esc;
        } else {
            out += c;
        }
    }
    out += '"';
}

std::string free_text(const std::map<std::string, float>& free_bytes, const std::string& diskid) {
    auto at = free_bytes.find(space_key(diskid));
    if (at == free_bytes.end()) return {};
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", static_cast<double>(at->second));
    return text;
}

std::string upper_cp437(std::string s) {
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

std::string padded(const std::string& s, size_t width) {
    return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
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
    std::string row;
    if (csv) std::fputs("name,ext,diskid,date,size,comment,free\r\n", out);
    std::string error = stream_catalog(files.data, [&](const std::string&, const record_fields& f) {
        row.clear();
        std::string date = iso_date(f), free = free_text(free_bytes, f.diskid), size = std::to_string(f.size);
        if (csv) {
            for (const std::string* text : {&f.name, &f.ext, &f.diskid}) {
                put_csv(row, utf8_of(*text));
                row += ',';
            }
            row += date + ',' + size + ',';
            put_csv(row, utf8_of(f.comment));
            row += ',' + free + "\r\n";
        } else {
            row += "{\"name\":";
            put_json(row, utf8_of(f.name));
            row += ",\"ext\":";
            put_json(row, utf8_of(f.ext));
            row += ",\"diskid\":";
            put_json(row, utf8_of(f.diskid));
            row += ",\"date\":";
            if (date.empty()) row += "null";
            else put_json(row, date);
            row += ",\"size\":" + size + ",\"comment\":";
            put_json(row, utf8_of(f.comment));
            row += ",\"free\":" + (free.empty() ? std::string("null") : free) + "}\n";
        }
        std::fwrite(row.data(), 1, row.size(), out);
    });
    if (std::fflush(out) != 0 || std::ferror(out)) {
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

bool find_query::matches(const std::string& name, const std::string& ext, const std::string& diskid,
                         const std::string& comment) const {
    if (!pattern_) {
        const std::string dotted = ext.empty() ? name : name + "." + ext;
        for (const std::string* field : {&dotted, &diskid, &comment})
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
    std::string error = stream_catalog(files.data, [&](const std::string&, const record_fields& f) {
        if (!query.matches(f.name, f.ext, f.diskid, f.comment)) return;
        found++;
        // Padded in CP437, one character a column, before it becomes UTF-8.
        std::string row = padded(f.name, 8) + " " + padded(f.ext, 3) + " " + padded(f.diskid, 8) + "  " +
                          padded(iso_date(f), 10) + " " + std::string(size_t(7 - std::min<size_t>(7, std::to_string(f.size).size())), ' ') +
                          std::to_string(f.size) + "  " + f.comment;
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
