/*
 * Finds the files that match a wildcard spec and prints their names in sorted columns. dir_list
 * splits the spec into folder and pattern, filters the folder through wildcard_match and keeps
 * copies of the names in a string pool. The name list holds only pointers into that pool, so the
 * pool has to live until the last name is printed, and each way out after its creation destroys
 * it.
 */
#include "kiv/command/dir_list.h"

#include "kiv/command/string_pool.h"
#include "kiv/core/console_io.h"
#include "pc/video.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <climits>
#include <dirent.h>
#include <string>
#include <vector>

namespace {

constexpr size_t DIR_POOL_CHUNK = 128;

bool glob(const char* p, const char* n) {
    for (; *p; p++, n++) {
        if (*p == '*') {
            for (;; n++) {
                // The rest of the pattern is tried at every position, starting with the current
                // one, so a star can stand for nothing. "*.c" against "a.b.c" fails at the first
                // dot and succeeds at the second.
                if (glob(p + 1, n)) return true;
                if (!*n) return false;
            }
        }
        if (!*n) return false;
        if (*p != '?' && std::tolower(static_cast<unsigned char>(*p)) != std::tolower(static_cast<unsigned char>(*n)))
            return false;
    }
    return !*n;
}


}  // namespace

bool wildcard_match(const char* pattern, const char* name) {
    if (std::strcmp(pattern, "*.*") == 0) return true;
    if (glob(pattern, name)) return true;
    size_t n = std::strlen(pattern);
    // "read*.*" fails on "README" in glob for want of a dot; cut to "read*" it matches. A name
    // that has a dot does not get this second try.
    if (n >= 2 && std::strcmp(pattern + n - 2, ".*") == 0 && !std::strchr(name, '.')) {
        std::string stem(pattern, n - 2);
        return glob(stem.c_str(), name);
    }
    return false;
}

void dir_list(const char* spec) {
    con_blank_rest_of_row();
    // Host names run to NAME_MAX bytes and come behind the folder as typed: a chunk takes
    // the longest name the listing can hold, so that no name is refused for its length.
    size_t longest_entry = std::strpbrk(spec, "*?") ? std::strlen(spec) + NAME_MAX + 1 : std::strlen(spec) + 1;
    std::unique_ptr<StringPool> pool = pool_create(std::max(DIR_POOL_CHUNK, longest_entry));
    if (!pool) {
        con_printf("?? Out of memory\r\n");
        return;
    }
    std::vector<const char*> names;
    size_t longest = 0;
    bool out_of_memory = false;
    auto keep = [&](const std::string& name) {
        // Once memory has run out no more names are taken, but those already kept are still listed
        // after the message.
        if (out_of_memory || names.size() >= DIR_LIST_MAX) return;
        const char* copy = pool_strdup(*pool, name.c_str());
        if (!copy) {
            out_of_memory = true;
            return;
        }
        names.push_back(copy);
        longest = std::max(longest, name.size());
    };

    if (!std::strpbrk(spec, "*?")) {
        // The disk is not looked at here, so a name without wildcards is listed even if there is
        // no such file.
        keep(spec);
    } else {
        const char* last_sep = nullptr;
        for (const char* p = spec; *p; p++)
            if (*p == '/' || *p == '\\' || *p == ':') last_sep = p;
        std::string folder = last_sep ? std::string(spec, static_cast<size_t>(last_sep - spec + 1)) : std::string();
        const char* pattern = last_sep ? last_sep + 1 : spec;
        if (DIR* dir = opendir(folder.empty() ? "." : folder.c_str())) {
            while (dirent* entry = readdir(dir)) {
                // The limit applies in the order readdir delivers, before sorting, so a larger
                // folder shows an arbitrary part of its names.
                if (names.size() >= DIR_LIST_MAX || out_of_memory) break;
                // The folder itself and its parent are not files of it.
                if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
                if (wildcard_match(pattern, entry->d_name)) keep(folder + entry->d_name);
            }
            closedir(dir);
        }
    }
    if (out_of_memory) con_printf("?? Out of memory\r\n");
    if (names.empty()) {
        if (!out_of_memory) con_printf("%s: not found.\r\n", spec);
        pool_destroy(pool);
        return;
    }

    std::sort(names.begin(), names.end(), [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
    int count = static_cast<int>(names.size());
    int width = static_cast<int>(longest) + 2;
    // At least one column, even when the longest name is wider than the screen; rows is divided by
    // this.
    int columns = std::max(1, pc::SCREEN_COLS / width);
    // Enough rows for every name, and no more: a count that fills the last row exactly
    // needs no row after it.
    int rows = (count + columns - 1) / columns;
    for (int i = 0; i < rows; i++) {
        for (int j = 0; j < columns; j++) {
            // Names run down the columns. With 7 names in 4 columns there are 2 rows: the first
            // shows 0, 2, 4 and 6, the second 1, 3 and 5, and index 7 is skipped.
            int index = j * rows + i;
            if (index >= count) continue;
            int row = 0, col = 0;
            pc::bios_get_cursor(row, col);
            pc::bios_set_cursor(row, j * width);
            con_printf("%s", names[static_cast<size_t>(index)]);
        }
        con_new_line();
    }
    pool_destroy(pool);
}
