/*
 * Converts file names between the dotted form and the fixed field of 8 plus 3 upper-case
 * characters, and compares such fields. Matching is then position by position, because the padding
 * puts the extension at index 8 whatever the length of the base.
 */
#include "pc/dos_names.h"

#include <cctype>
#include <cstring>

namespace pc {

namespace {

// Characters DOS refuses in a file name (besides controls and the blank).
constexpr const char* FORBIDDEN = "\"*+,./:;<=>?[\\]|";

bool name_char(unsigned char c) { return c > ' ' && c != 0x7F && std::strchr(FORBIDDEN, c) == nullptr; }

}  // namespace

std::optional<std::array<char, 11>> fcb_form(const std::string& name, bool wild) {
    std::array<char, 11> out;
    out.fill(' ');
    size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3 || ext.find('.') != std::string::npos) {
        // "*" may stand for a longer part in a pattern; nothing else may.
        if (!wild || base.empty()) return std::nullopt;
    }
    auto fill = [&](const std::string& part, size_t at, size_t width) {
        for (size_t i = 0; i < part.size(); i++) {
            unsigned char c = static_cast<unsigned char>(part[i]);
            if (wild && c == '*') {
                for (size_t j = i; j < width; j++) out[at + j] = '?';
                return true;
            }
            if (i >= width) return false;
            if (!(wild && c == '?') && !name_char(c)) return false;
            out[at + i] = static_cast<char>(std::toupper(c));
        }
        return true;
    };
    if (!fill(base, 0, 8) || !fill(ext, 8, 3)) return std::nullopt;
    return out;
}

// Without an extension no full stop is added.
std::string dotted_form(const std::array<char, 11>& fcb) {
    std::string base(fcb.data(), 8), ext(fcb.data() + 8, 3);
    while (!base.empty() && base.back() == ' ') base.pop_back();
    while (!ext.empty() && ext.back() == ' ') ext.pop_back();
    return ext.empty() ? base : base + "." + ext;
}

bool fcb_match(const std::array<char, 11>& pattern, const std::array<char, 11>& name) {
    for (size_t i = 0; i < 11; i++)
        if (pattern[i] != '?' && pattern[i] != name[i]) return false;
    return true;
}

}  // namespace pc
