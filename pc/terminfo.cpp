/*
 * Finds a terminal type's compiled terminfo entry on disk and works out from its bytes whether
 * cursor addressing is present. terminfo_entry turns the type's name into candidate paths under
 * each search folder and returns the raw bytes of the first file that opens.
 * terminfo_has_cursor_address takes such bytes and adds up the section sizes in the header to
 * reach the one offset it needs. The two share no state, and the lookup does not judge what it
 * read, so a damaged file in an early folder hides a good one in a later folder.
 */
#include "pc/terminfo.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace pc {

namespace {

constexpr int LEGACY_MAGIC = 0432;    // numbers of 16 bits
constexpr int EXTENDED_MAGIC = 01036;  // numbers of 32 bits
constexpr int CURSOR_ADDRESS = 10;     // `cup`'s place among the string capabilities
constexpr size_t LONGEST_ENTRY = 1 << 16;

// Low byte first, then sign-extended, so FF FF gives -1; the caller must have checked that at + 1
// lies inside the string.
int short_at(const std::string& bytes, size_t at) {
    auto lo = static_cast<unsigned char>(bytes[at]);
    auto hi = static_cast<unsigned char>(bytes[at + 1]);
    return static_cast<int16_t>(lo | hi << 8);
}

std::optional<std::string> read_small_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes;
    bytes.resize(LONGEST_ENTRY);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // gcount holds what arrived even when the file ended early; a file longer than LONGEST_ENTRY
    // is cut there.
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

// The folders in the order the terminfo libraries search them; an empty member of
// TERMINFO_DIRS stands for the system's folders.
std::vector<std::string> terminfo_folders() {
    static const char* const SYSTEM[] = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};
    std::vector<std::string> folders;
    if (const char* own = std::getenv("TERMINFO"); own && *own) folders.emplace_back(own);
    if (const char* home = std::getenv("HOME"); home && *home) folders.push_back(std::string(home) + "/.terminfo");
    bool system_listed = false;
    if (const char* dirs = std::getenv("TERMINFO_DIRS"); dirs && *dirs) {
        std::string list = dirs;
        size_t start = 0;
        // With <=, a trailing colon still yields its empty last member: "a:" gives "a", then "" at
        // start 2.
        while (start <= list.size()) {
            size_t end = list.find(':', start);
            if (end == std::string::npos) end = list.size();
            std::string dir = list.substr(start, end - start);
            if (dir.empty()) {
                folders.insert(folders.end(), std::begin(SYSTEM), std::end(SYSTEM));
                system_listed = true;
            } else {
                folders.push_back(dir);
            }
            start = end + 1;
        }
    }
    if (!system_listed) folders.insert(folders.end(), std::begin(SYSTEM), std::end(SYSTEM));
    return folders;
}

}  // namespace

std::optional<std::string> terminfo_entry(const std::string& term) {
    // A name is looked up as a file name only, never as a path of its own.
    if (term.empty() || term.find('/') != std::string::npos || term[0] == '.') return std::nullopt;
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(term[0]));
    for (const std::string& folder : terminfo_folders()) {
        // Databases name the subfolder by the first letter or by its hex code: "xterm" is tried
        // under x, then under 78.
        for (const std::string& sub : {std::string(1, term[0]), std::string(hex)}) {
            if (auto entry = read_small_file(folder + "/" + sub + "/" + term)) return entry;
        }
    }
    return std::nullopt;
}

bool terminfo_has_cursor_address(const std::string& entry) {
    if (entry.size() < 12) return false;
    int magic = short_at(entry, 0);
    if (magic != LEGACY_MAGIC && magic != EXTENDED_MAGIC) return false;
    int names = short_at(entry, 2), booleans = short_at(entry, 4), numbers = short_at(entry, 6),
        strings = short_at(entry, 8);
    if (names < 0 || booleans < 0 || numbers < 0 || strings <= CURSOR_ADDRESS) return false;
    size_t at = 12 + static_cast<size_t>(names) + static_cast<size_t>(booleans);
    at += at % 2;  // the numbers start on an even byte
    at += static_cast<size_t>(numbers) * (magic == EXTENDED_MAGIC ? 4 : 2);
    // With 20 name bytes, 5 booleans and 10 legacy numbers, 37 rounds up to 38, the numbers end at
    // 58 and the offset is at 78.
    size_t offset_at = at + 2 * CURSOR_ADDRESS;
    if (offset_at + 2 > entry.size()) return false;
    int offset = short_at(entry, offset_at);
    size_t table = at + 2 * static_cast<size_t>(strings);
    // -1 is an absent capability, -2 a cancelled one.
    return offset >= 0 && table + static_cast<size_t>(offset) < entry.size();
}

}  // namespace pc
