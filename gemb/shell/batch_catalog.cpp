#include "gemb/shell/batch_catalog.h"

#include "gemb/scan/directory.h"
#include "gemb/scan/labels.h"
#include "gemb/shell/catalog_stream.h"
#include "gemb/shell/export_find.h"
#include "gemb/store/record_store.h"
#include "pc/drives.h"
#include "pc/foreign_images.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <filesystem>
#include <set>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Each image is put into a drive to be read, as the interactive program reads one: B,
// unless the catalog itself is on B.
char reading_drive_for(const std::string& master) {
    bool on_b = master.size() >= 2 && master[1] == ':' && std::toupper(static_cast<unsigned char>(master[0])) == 'B';
    return on_b ? 'A' : 'B';
}
const std::string COMMENT_BLANKS(28, ' ');

bool image_file_name(const fs::path& p) {
    std::string ext = p.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* known : {".img", ".ima", ".dsk", ".vfd", ".flp", ".imd", ".td0", ".cqm", ".qm"})
        if (ext == known) return true;
    return pc::archive_name(p.filename().string());
}

// A line of the catalog (60 characters, kept in place rather than on the heap: a shelf
// of thousands of diskettes is a hundred thousand lines) or a space entry, and whether
// it is left out.
struct kept_line {
    std::array<char, 60> text;
    bool removed = false;
    std::string_view view() const { return {text.data(), text.size()}; }
};
struct kept_space {
    space_entry entry;
    bool superseded = false;
};

// The catalog as Replace/Add holds it: the old records and space entries, each with its
// mark, and what this run adds, which comes first in the new files. Unlike one
// Replace/Add, a run compares each diskette with what it added itself too, so that two
// images of one DISKID leave one diskette's lines, not both.
struct catalog_run {
    std::deque<kept_line> added, old;   // a deque keeps the places `lines_of` holds
    std::deque<kept_space> added_spaces, old_spaces;
    // The lines and space entries of each DISKID (its text without trailing blanks, and
    // up to its first blank), so that a diskette is compared with its own lines only.
    std::unordered_map<std::string, std::vector<kept_line*>> lines_of;
    std::unordered_map<std::string, std::vector<kept_space*>> spaces_of;
    int skipped = 0;

    void add_line(std::deque<kept_line>& to, std::string_view text) {
        kept_line& kept = to.emplace_back();
        kept.text.fill(' ');
        std::memcpy(kept.text.data(), text.data(), std::min(text.size(), kept.text.size()));
        std::string key(kept.view().substr(11, 8));
        while (!key.empty() && (key.back() == ' ' || key.back() == '\0')) key.pop_back();
        lines_of[key].push_back(&to.back());
    }
    void add_space(std::deque<kept_space>& to, const space_entry& e) {
        to.push_back({e});
        spaces_of[space_key(std::string(e.diskid.data(), e.diskid.size()))].push_back(&to.back());
    }
};

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}
std::string up_to_blank(const std::string& s) { return s.substr(0, s.find(' ')); }

space_entry make_space(const std::string& diskid, float bytes_free) {
    space_entry e{};
    for (size_t i = 0; i < 8; i++) e.diskid[i] = i < diskid.size() ? diskid[i] : ' ';
    e.set_bytes_free(bytes_free);
    return e;
}

// Reads the catalog there is; false, said on stderr, when it is damaged.
bool read_old_catalog(catalog_run& run) {
    const record_store& s = store();
    std::string probe;
    if (!pc::read_dos_file(s.data_file_name, probe, false)) return true;   // a new catalog
    probe.clear();
    std::string error = stream_catalog(s.data_file_name, [&](std::string_view line, const record_fields&) {
        run.add_line(run.old, line);
    });
    if (!error.empty()) {
        std::fprintf(stderr, "gemb: %s; the catalog is left as it is\n", error.c_str());
        return false;
    }
    std::string data;
    if (pc::read_dos_file(s.space_file_name, data, false)) {
        for (size_t at = 0; at + sizeof(space_entry) <= data.size(); at += sizeof(space_entry)) {
            space_entry e;
            std::memcpy(&e, data.data() + at, sizeof e);
            run.add_space(run.old_spaces, e);
        }
    }
    return true;
}

// The diskette in the reading drive, by the rules of Replace/Add: its old space entries
// superseded, its old records refreshed or removed (a label entry kept), its new files
// added. Returns the number of its files and label in the catalog now.
int merge_diskette(catalog_run& run, const std::string& diskid, float bytes_free) {
    const std::string key = trimmed(diskid);
    for (kept_space* k : run.spaces_of[space_key(key)]) k->superseded = true;
    run.add_space(run.added_spaces, make_space(diskid, bytes_free));

    std::vector<dir_entry> entries;
    size_t files_listed = 0;   // the entries before the volume label's
    diskette_listing listing;
    dir_entry entry;
    while (list_diskette(listing, entry)) {
        entries.push_back(entry);
        if (!listing.files_done) files_listed = entries.size();
    }

    int count = 0;
    std::set<std::pair<std::string, std::string>> known;
    {
        // Copied: the new lines below join the same list.
        const std::vector<kept_line*> mine = run.lines_of[key];
        for (kept_line* k : mine) {
            kept_line& kept = *k;
            const std::string_view line = kept.view();
            if (kept.removed) continue;
            const std::string name = up_to_blank(std::string(line.substr(0, 8))),
                              ext = up_to_blank(std::string(line.substr(8, 3)));
            known.emplace(name, ext);
            auto files_end = entries.begin() + static_cast<long>(files_listed);
            auto file = std::find_if(entries.begin(), files_end,
                                     [&](const dir_entry& d) { return d.name_part == name && d.ext_part == ext; });
            if (file != files_end) {
                // The date and the size are refreshed; the comment is the user's and stays.
                std::string fresh = entry_line(*file, diskid, COMMENT_BLANKS);
                std::memcpy(kept.text.data() + 19, fresh.data() + 19, 13);
                count++;
            } else if (name == up_to_blank(key) && ext == "LBL") {
                count++;
            } else {
                kept.removed = true;
            }
        }
    }
    for (const dir_entry& d : entries) {
        if (known.count({up_to_blank(d.name_part), up_to_blank(d.ext_part)})) continue;
        std::string line = entry_line(d, diskid, COMMENT_BLANKS);
        line.pop_back();   // its line end
        run.add_line(run.added, line);
        count++;
    }
    return count;
}

pc::WriteOutcome write_new_catalog(const catalog_run& run) {
    const record_store& s = store();
    // The data file is put together with its CR LF line ends at once, in one buffer of
    // its final size; a line with a LF of its own (a name on a hostile diskette) has that
    // one made a CR LF too, as a text file's every LF is.
    std::string lines, spaces;
    lines.reserve((run.added.size() + run.old.size()) * RECORD_LINE_LENGTH);
    spaces.reserve((run.added_spaces.size() + run.old_spaces.size()) * sizeof(space_entry));
    for (const auto* kept : {&run.added, &run.old})
        for (const kept_line& k : *kept) {
            if (k.removed) continue;
            const std::string_view text = k.view();
            if (text.find('\n') == std::string_view::npos) {
                lines += text;
            } else {
                lines += pc::to_crlf(std::string(text));
            }
            lines += "\r\n";
        }
    for (const auto* kept : {&run.added_spaces, &run.old_spaces})
        for (const kept_space& k : *kept)
            if (!k.superseded) spaces.append(reinterpret_cast<const char*>(&k.entry), sizeof(space_entry));
    std::vector<pc::DosFileWrite> pair;
    pair.push_back({s.data_file_name, std::move(lines), false});
    pair.push_back({s.space_file_name, std::move(spaces), false});
    return pc::write_dos_files(std::move(pair));
}

// A progress line on stderr, for a run that has taken more than a second, when stderr is
// a terminal; it is cleared when the run ends.
struct progress_line {
    bool on = ::isatty(STDERR_FILENO);
    // Lines on stdout go over it only when stdout is the same terminal.
    bool shares_terminal = ::isatty(STDOUT_FILENO);
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now(), shown{};
    bool drawn = false;
    void show(size_t done, size_t total) {
        if (!on) return;
        auto now = std::chrono::steady_clock::now();
        if (now - start < std::chrono::seconds(1) || now - shown < std::chrono::milliseconds(100)) return;
        shown = now;
        drawn = true;
        std::fprintf(stderr, "\rgemb: %zu of %zu diskettes read", done, total);
        std::fflush(stderr);
    }
    void clear(bool at_end = false) {
        if (drawn && (shares_terminal || at_end)) {
            std::fprintf(stderr, "\r\033[K");
            drawn = false;
        }
    }
};

}  // namespace

std::vector<source_image> diskette_sources(const std::vector<std::string>& sources) {
    std::vector<source_image> out;
    for (const std::string& source : sources) {
        std::error_code ec;
        fs::file_status st = fs::status(source, ec);
        if (ec || !fs::exists(st)) {
            out.push_back({source, true});
            continue;
        }
        if (!fs::is_directory(st)) {
            out.push_back({source});
            continue;
        }
        std::vector<std::string> found;
        for (auto it = fs::recursive_directory_iterator(source, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            std::string leaf = it->path().filename().string();
            if (!leaf.empty() && leaf[0] == '.') {
                if (it->is_directory(ec)) it.disable_recursion_pending();
                continue;
            }
            if (it->is_regular_file(ec) && image_file_name(it->path())) found.push_back(it->path().string());
        }
        std::sort(found.begin(), found.end());
        for (std::string& f : found) out.push_back({std::move(f)});
    }
    return out;
}

std::string diskid_from_file_name(const std::string& host_path) {
    static const std::string DOS_SIGNS = "!#$%&'()-@^_`{}~";
    std::string id;
    for (char c : fs::path(host_path).stem().string()) {
        auto b = static_cast<unsigned char>(c);
        if (id.size() == 8) break;
        if (std::isalnum(b) || DOS_SIGNS.find(c) != std::string::npos) id += static_cast<char>(std::toupper(b));
    }
    return id;
}

int catalog_sources(const std::string& master, const std::vector<std::string>& sources) {
    record_store& s = store();
    s.master_name = master;
    make_file_names();
    const char READING_DRIVE = reading_drive_for(master);
    s.catalog_drive = std::string(1, READING_DRIVE);
    catalog_run run;
    if (!read_old_catalog(run)) return SHELL_ERROR;
    const std::vector<source_image> images = diskette_sources(sources);
    progress_line progress;
    int read = 0;
    // Catalogues the diskette now in the reading drive, named `where` in what is said.
    // A member of an archive that does not read as a diskette is some other file.
    auto one_diskette = [&](const std::string& where, const std::string& file_for_name, bool in_archive) {
        std::optional<float> bytes_free = diskette_free_bytes();
        progress.clear();
        if (!bytes_free && in_archive) {
            std::printf("skipped: %s is no diskette image\n", where.c_str());
            return;
        }
        if (!bytes_free) {
            std::printf("skipped: %s cannot be read as a diskette\n", where.c_str());
            std::fprintf(stderr, "gemb: %s: cannot be read as a FAT diskette\n", where.c_str());
            run.skipped++;
            return;
        }
        diskette_label label = find_label();
        std::string diskid = label.found && !label.diskid.empty() ? label.diskid : diskid_from_file_name(file_for_name);
        diskid = padded_diskid(diskid);
        int files = merge_diskette(run, diskid, *bytes_free);
        read++;
        std::printf("%s %4d files %8.0f bytes free  %s\n", diskid.c_str(), files, static_cast<double>(*bytes_free),
                    where.c_str());
    };
    for (size_t i = 0; i < images.size(); i++) {
        progress.show(i, images.size());
        const std::string& path = images[i].path;
        if (images[i].missing) {
            progress.clear();
            std::printf("skipped: %s: no such file or folder\n", path.c_str());
            std::fprintf(stderr, "gemb: %s: no such file or folder\n", path.c_str());
            run.skipped++;
            continue;
        }
        if (!pc::archive_name(path)) {
            pc::set_drive(READING_DRIVE, pc::make_image_snapshot_drive(path));
            one_diskette(path, path, false);
            continue;
        }
        // Each image inside an archive is a diskette of its own, read from memory.
        bool whole = pc::for_each_archive_member(path, [&](const pc::ArchiveMember& m) {
            const std::string where = path + ":" + m.name;
            auto sectors = pc::member_sectors(m);
            if (!sectors) {
                progress.clear();
                std::printf("skipped: %s is no diskette image\n", where.c_str());
                return true;
            }
            pc::set_drive(READING_DRIVE, pc::make_sectors_drive(std::move(*sectors)));
            one_diskette(where, m.name, true);
            return true;
        });
        if (!whole) {
            progress.clear();
            std::printf("skipped: %s cannot be read as an archive (to its end)\n", path.c_str());
            std::fprintf(stderr, "gemb: %s: cannot be read as an archive (to its end)\n", path.c_str());
            run.skipped++;
        }
    }
    progress.clear(true);
    std::fflush(stdout);
    pc::set_drive(READING_DRIVE, pc::make_absent_drive());
    const pc::WriteOutcome outcome = read > 0 ? write_new_catalog(run) : pc::WRITE_DONE;
    if (outcome == pc::WRITE_FAILED) {
        std::fprintf(stderr, "gemb: %s and %s could not be written; the old catalog is as it was\n",
                     s.data_file_name.c_str(), s.space_file_name.c_str());
        return SHELL_ERROR;
    }
    if (outcome == pc::WRITE_DECIDED) {
        std::fprintf(stderr, "gemb: the new %s and %s are saved and will be put in place at the next start of gemb\n",
                     s.data_file_name.c_str(), s.space_file_name.c_str());
        return SHELL_ERROR;
    }
    return run.skipped > 0 ? SHELL_NONE : SHELL_OK;
}
