#include "kiv/command/local_files.h"

#include "kiv/core/messages.h"

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

std::string file_name_with_ext(const char* name, const char* ext) {
    if (!name) return {};
    std::string clean;
    for (const char* p = name; *p; p++)
        if (static_cast<unsigned char>(*p) >= 32 && *p != 127) clean += *p;

    // The extension is looked for in the last part of the path only: folders may have
    // dots in their names, and leading dots (".." or a hidden file) are part of the name.
    size_t last_part = clean.find_last_of("/\\");
    last_part = last_part == std::string::npos ? 0 : last_part + 1;
    size_t dot = std::string::npos;
    for (size_t i = last_part; i < clean.size(); i++) {
        if (clean[i] != '.') continue;
        bool leading = i == last_part || clean[i - 1] == '.';
        bool doubled = i + 1 < clean.size() && clean[i + 1] == '.';
        if (!leading && !doubled) {
            dot = i;
            break;
        }
    }
    std::string base = dot == std::string::npos ? clean : clean.substr(0, dot);
    std::string typed = dot == std::string::npos ? std::string() : clean.substr(dot + 1);
    // A name without an extension stays without one: a trailing dot, which DOS ignored,
    // names another file here.
    if (ext) return base + "." + ext;
    if (!typed.empty()) return base + "." + typed;
    return base;
}

std::string path_join(const char* dir, const char* name) {
    if (!dir) return name ? name : "";
    if (!name) return dir;
    std::string out = dir;
    if (out.empty() || (out.back() != '/' && out.back() != '\\')) out += '/';
    const char* rest = name;
    if (*rest == '/' || *rest == '\\') rest++;
    return out + rest;
}

namespace {

// A folder opens like a file on this system but holds no lines: it is not a local file.
std::FILE* open_file(const std::string& name, const char* mode) {
    std::FILE* f = std::fopen(name.c_str(), mode);
    struct stat st {};
    if (f && fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(f);
        return nullptr;
    }
    return f;
}

// The name in `name`'s folder that equals its last part without regard to case (the
// first in byte order when there are several), or an empty string.
std::string other_case(const std::string& name) {
    size_t slash = name.rfind('/');
    std::string folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
    std::string last = name.substr(folder.size());
    if (last.empty()) return {};
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return {};
    std::string found;
    while (const dirent* entry = readdir(dir))
        if (strcasecmp(entry->d_name, last.c_str()) == 0 && (found.empty() || entry->d_name < found))
            found = entry->d_name;
    closedir(dir);
    return found.empty() ? found : folder + found;
}

}  // namespace

std::FILE* open_any_case(const std::string& name, const char* mode, std::string* opened) {
    std::FILE* f = open_file(name, mode);
    std::string on_disk;
    if (!f && mode[0] == 'r' && !(on_disk = other_case(name)).empty()) f = open_file(on_disk, mode);
    if (f && opened) *opened = on_disk.empty() ? name : on_disk;
    return f;
}

std::FILE* open_local(const char* name, const char* mode, bool report, std::string* opened) {
    std::string path;
    std::FILE* f = open_any_case(name, mode, &path);
    const char* folder = std::getenv("KIV");
    if (!f && mode[0] == 'r' && folder) f = open_any_case(path_join(folder, name), mode, &path);
    if (!f && report) show_message(0, "?? Unable to open local file %s.", name);
    if (f && opened) {
        // The name as typed, with the case its file has on disk.
        std::string typed = name;
        size_t typed_slash = typed.rfind('/'), found_slash = path.rfind('/');
        *opened = typed.substr(0, typed_slash == std::string::npos ? 0 : typed_slash + 1) +
                  path.substr(found_slash == std::string::npos ? 0 : found_slash + 1);
    }
    return f;
}

std::FILE* close_local(std::FILE* file, const char* name) {
    if (file && std::fclose(file) != 0) show_message(0, "?? Error closing %s.", name);
    return nullptr;
}
