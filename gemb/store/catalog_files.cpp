#include "gemb/store/catalog_files.h"

#include "gemb/console/dates.h"
#include "gemb/console/dos.h"
#include "gemb/console/keyboard.h"
#include "gemb/console/screen.h"
#include "gemb/store/record_store.h"
#include "gemb/store/search.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// A line as written in text mode: 60 characters and the line end.
constexpr size_t TEXT_LINE = 61;
constexpr size_t FIELDS = 60;
constexpr size_t SPACE_ENTRY = 12;

int wait_key() { return key_get(); }

}  // namespace

void draw_progress_box(const char* banner, int total) {
    scr_attr(11, 20, ATTR_FIELD, 14);
    scr_puts(12, 20, ATTR_BUSY, banner);
    scr_puts(13, 20, ATTR_FIELD, formatted("      of %3d  ", total));
    scr_attr(14, 20, ATTR_FIELD, 14);
}

void show_progress(int count) { scr_puts(13, 22, ATTR_FIELD, formatted("%3d", count)); }

bool diskid_in_delete_list(const char* diskid, int width) {
    // A DISKID may hold a blank ("MY DISK"): it is compared whole, without its trailing
    // blanks; the NULs a space entry holds in place of blanks count as blanks.
    std::string id(diskid, static_cast<size_t>(width));
    for (char& c : id)
        if (c == '\0') c = ' ';
    while (!id.empty() && id.back() == ' ') id.pop_back();
    const std::string& list = store().delete_list;
    size_t from = 0;
    for (;;) {
        size_t comma = list.find(',', from);
        std::string item = list.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        size_t a = item.find_first_not_of(' '), b = item.find_last_not_of(' ');
        if (a != std::string::npos && item.substr(a, b - a + 1) == id) return true;
        if (comma == std::string::npos) return false;
        from = comma + 1;
    }
}

int read_data_date() {
    record_store& s = store();
    find_buffer buffer;
    uint16_t first = 0;
    std::string name, ext;
    if (s.data_file_name.empty() || dir_find(s.data_file_name, buffer, 0, first, name, ext) == DOS_NO_MORE_FILES) {
        s.data_date_text.clear();
        return 1;
    }
    unsigned date = buffer.date;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%2u/%2u/", (date & 0x01E0u) / 32, date & 0x001Fu);
    s.data_date_text = std::string(buf) + year_text(dos_date_year(date));
    if (s.data_date_text[3] == ' ') s.data_date_text[3] = '0';
    return 0;
}

// The lines of a master data file as it is on disk, each cut or blank-padded to 60
// characters, so that a line edited by hand cannot shift the ones after it. CR, LF and
// CR LF each end a line, mixed as they come. A last piece without a line end is a line
// only when it is a whole one; a shorter rest is ignored, as the remainder of a file is.
// A file with no line end at all (none in its first 62 bytes nor after them) is read in
// fixed 62-byte slots; one whose first line is only too long is still read by lines.
std::vector<std::string> catalog_lines(const std::string& data) {
    std::vector<std::string> lines;
    if (data.size() >= RECORD_LINE_LENGTH && data.find_first_of("\r\n") == std::string::npos) {
        for (size_t at = 0; at + RECORD_LINE_LENGTH <= data.size(); at += RECORD_LINE_LENGTH)
            lines.push_back(data.substr(at, FIELDS));
        return lines;
    }
    size_t at = 0;
    while (at < data.size()) {
        size_t end = data.find_first_of("\r\n", at);
        if (end == std::string::npos && data.size() - at < FIELDS) break;
        std::string line = data.substr(at, end == std::string::npos ? std::string::npos : end - at);
        line.resize(FIELDS, ' ');
        lines.push_back(std::move(line));
        if (end == std::string::npos) break;
        at = end + (data[end] == '\r' && end + 1 < data.size() && data[end + 1] == '\n' ? 2 : 1);
    }
    return lines;
}

catalog_record record_from_line(const std::string& line) {
    catalog_record r{};
    std::memcpy(&r, line.data(), FIELDS);
    r.line_end = '\n';
    // Days written blank-padded by older catalogs read with a leading zero.
    if (r.day[0] == ' ') r.day[0] = '0';
    if (r.day[1] == ' ') r.day[1] = '0';
    return r;
}

namespace {

bool file_exists(const std::string& path) {
    find_buffer buffer;
    uint16_t first = 0;
    std::string name, ext;
    return dir_find(path, buffer, 0x06, first, name, ext) != DOS_NO_MORE_FILES;
}

// Takes the entries of a space file's bytes into storage. True when some were left out
// for want of room.
bool take_space_entries(read_mode mode, bool append, const std::string& data) {
    record_store& s = store();
    if (!append) s.last_space = -1;
    int n = static_cast<int>(data.size() / SPACE_ENTRY);
    int room = s.space_capacity - (s.last_space + 1);
    bool cut = false;
    if (n > room) {
        scr_clear();
        scr_goto(3, 27);
        error_beep();
        scr_puts(1, 1, ATTR_NORMAL, formatted("Only the First %d entries will", room));
        scr_puts(2, 1, ATTR_NORMAL, "be read in from the space file");
        scr_puts(3, 1, ATTR_NORMAL, "Press any key to continue:");
        wait_key();
        n = room;
        cut = true;
    }
    for (int i = 0; i < n; i++) {
        space_entry e;
        std::memcpy(&e, data.data() + size_t(i) * SPACE_ENTRY, SPACE_ENTRY);
        // Blanks become NULs, so that the DISKID ends at its first blank.
        for (char& c : e.diskid)
            if (c == ' ') c = '\0';
        if (mode == READ_EXCEPT_DELETED && diskid_in_delete_list(e.diskid.data(), 8)) continue;
        s.spaces[static_cast<size_t>(++s.last_space)] = e;
    }
    return cut;
}

int file_not_read(const std::string& name, bool exists) {
    scr_clear();
    error_beep();
    // A file that is there but cannot be read (a damaged diskette) is not called missing,
    // so that nobody starts it afresh over the catalog.
    scr_puts(1, 1, ATTR_NORMAL, "File " + name + (exists ? " could not be Read" : " Does not Exist"));
    scr_puts(2, 1, ATTR_NORMAL, "Press any key to return to main menu");
    scr_goto(2, 37);
    wait_key();
    return 1;
}

}  // namespace

void read_space_file(read_mode mode, bool append) {
    record_store& s = store();
    std::string data;
    if (s.space_file_name.empty() || !dos_read_file(s.space_file_name, data, false)) {
        if (!append) s.last_space = -1;
        return;
    }
    take_space_entries(mode, append, data);
}

namespace {

// Asked when records are in storage: false on Esc, else whether to append.
bool ask_append(bool& append) {
    scr_clear();
    error_beep();
    scr_goto(3, 26);
    scr_puts(1, 1, ATTR_NORMAL, "Records are already in storage");
    scr_puts(2, 1, ATTR_NORMAL, "Enter Y to append, Esc to return, or");
    scr_puts(3, 1, ATTR_NORMAL, "any other key to replace:");
    int key = wait_key();
    if (key == KEY_ESC) return false;
    append = key == 'Y' || key == 'y';
    return true;
}

// The search argument, the subset flag and the data date describe what storage holds:
// when nothing is read, they go back to what they were.
struct storage_description {
    bool subset = store().subset;
    std::string argument = store().search_argument;
    search_patterns patterns = search();
    std::string date = store().data_date_text;

    int restore() const {
        store().subset = subset;
        store().search_argument = argument;
        search() = patterns;
        store().data_date_text = date;
        return 1;
    }
};

// Both files' bytes, the space file's only when it is there. False, after the screen
// that says so, when the master data file or a space file that is there cannot be read.
bool read_catalog_files(std::string& data, std::string& spaces, bool& have_spaces) {
    const record_store& s = store();
    if (s.data_file_name.empty() || !dos_read_file(s.data_file_name, data, false)) {
        file_not_read(s.data_file_name, !s.data_file_name.empty() && file_exists(s.data_file_name));
        return false;
    }
    // A space file that is there is read before storage changes, so that one that cannot
    // be read stops the read instead of being taken as empty.
    have_spaces = !s.space_file_name.empty() && dos_read_file(s.space_file_name, spaces, false);
    if (!have_spaces && !s.space_file_name.empty() && file_exists(s.space_file_name)) {
        file_not_read(s.space_file_name, true);
        return false;
    }
    return true;
}

// Cuts `n` lines to the free slots, saying so. False when the user stopped (whole mode).
bool fit_to_storage(read_mode mode, int already, int& n, bool& cut) {
    if (n + already <= store().record_capacity) return true;
    n = store().record_capacity - already;
    cut = true;
    error_beep();
    scr_clear();
    scr_puts(1, 1, ATTR_NORMAL, formatted("Only the First %4d Files will be Read in", n));
    if (mode == READ_WHOLE) {
        scr_puts(3, 1, ATTR_NORMAL, "Press C to continue anyway, any other key to stop");
        scr_goto(3, 51);
        int key = wait_key();
        return key == 'C' || key == 'c';
    }
    scr_puts(3, 1, ATTR_NORMAL, "Press any Key to Continue");
    scr_goto(3, 26);
    wait_key();
    return true;
}

// The first `n` lines into storage, each as the mode keeps or drops it.
void take_records(read_mode mode, const std::vector<std::string>& lines, int n) {
    record_store& s = store();
    scr_clear();
    scr_goto(1, 1);
    draw_progress_box(" READING FILE ", n);
    cursor_hide();
    for (int i = 0; i < n; i++) {
        catalog_record r = record_from_line(lines[size_t(i)]);
        show_progress(i + 1);
        bool keep = true;
        if (mode == READ_INTERACTIVE) keep = search_match(r.name.data(), r.ext.data());
        if (mode == READ_EXCEPT_DELETED) keep = !diskid_in_delete_list(r.diskid.data(), 8);
        if (keep) s.records[static_cast<size_t>(++s.last_record)] = r;
    }
    cursor_show();
}

void say_nothing_matched() {
    scr_clear();
    scr_goto(2, 26);
    error_beep();
    scr_puts(1, 1, ATTR_NORMAL, "Nothing Matched your Search Argument");
    scr_puts(2, 1, ATTR_NORMAL, "Press any Key to Continue");
    key_flush();
    wait_key();
}

}  // namespace

int read_catalog(read_mode mode) {
    record_store& s = store();
    bool append = false;
    if (mode == READ_INTERACTIVE && s.last_record != -1 && !ask_append(append)) return 1;
    const storage_description before;
    if (mode == READ_INTERACTIVE) {
        read_data_date();
        ask_search_argument(append);
    }
    std::string data, spaces;
    bool have_spaces = false;
    if (!read_catalog_files(data, spaces, have_spaces)) return before.restore();

    const std::vector<std::string> lines = catalog_lines(data);
    int n = static_cast<int>(lines.size());
    bool cut = false;
    // Storage is emptied only once the user has said to go on.
    if (!fit_to_storage(mode, append ? s.last_record + 1 : 0, n, cut)) return before.restore();
    if (!append) s.last_record = -1;
    s.sorted_by.clear();
    if (have_spaces) {
        if (take_space_entries(mode, append, spaces)) cut = true;
    } else if (!append) {
        s.last_space = -1;
    }
    take_records(mode, lines, n);
    // A read cut short holds only part of the file, as a search does: Write File warns.
    s.subset = (mode == READ_INTERACTIVE && s.subset) || cut;
    if (mode == READ_INTERACTIVE && s.last_record == -1) say_nothing_matched();
    return 0;
}

int read_catalog_interactive() { return read_catalog(READ_INTERACTIVE); }

int write_catalog() {
    record_store& s = store();
    if (s.last_record == -1) {
        scr_clear();
        scr_goto(3, 26);
        error_beep();
        scr_puts(1, 1, ATTR_NORMAL, "There are no Records to Write out - This Would");
        scr_puts(2, 1, ATTR_NORMAL, "Delete the File - Option Cancelled");
        scr_puts(3, 1, ATTR_NORMAL, "Press any Key to Continue");
        key_flush();
        wait_key();
        scr_clear();
        return 1;
    }
    if (s.subset) {
        scr_clear();
        scr_goto(25, 56);
        error_beep();
        scr_puts(1, 1, ATTR_NORMAL, "Only a Subset of your Total File was Selected");
        scr_puts(2, 1, ATTR_NORMAL, "Data in your File will be Lost if You Continue");
        scr_puts(25, 1, ATTR_NORMAL, "Type W to Write out File - any Other Character to Quit:");
        key_flush();
        int key = wait_key();
        if (key != 'W' && key != 'w') return 1;
    }
    scr_clear();
    draw_progress_box(" WRITING FILE ", s.last_record + 1);
    cursor_hide();

    std::string lines;
    lines.reserve(size_t(s.last_record + 1) * TEXT_LINE);
    for (int i = 0; i <= s.last_record; i++) {
        const catalog_record& r = s.records[static_cast<size_t>(i)];
        if (r.line_end == DELETE_MARK) continue;
        lines.append(reinterpret_cast<const char*>(&r), FIELDS);
        lines += '\n';
        show_progress(i + 1);
    }
    std::string spaces;
    for (int i = 0; i <= s.last_space; i++)
        spaces.append(reinterpret_cast<const char*>(&s.spaces[static_cast<size_t>(i)]), SPACE_ENTRY);

    // Both files are replaced together only once both are wholly written; a failure
    // leaves the old ones as they were.
    pc::WriteOutcome outcome = s.data_file_name.empty()
                                   ? pc::WRITE_FAILED
                                   : dos_write_files({{s.data_file_name, lines, true}, {s.space_file_name, spaces, false}});
    if (outcome == pc::WRITE_FAILED) {
        report_write_error();
        cursor_show();
        return 1;
    }
    if (outcome == pc::WRITE_DECIDED) report_write_pending();
    s.comments_edited = false;
    cursor_show();
    return 0;
}
