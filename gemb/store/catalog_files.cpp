#include "gemb/store/catalog_files.h"

#include "gemb/console/dos.h"
#include "gemb/console/keyboard.h"
#include "gemb/console/screen.h"
#include "gemb/store/dates.h"
#include "gemb/store/record_store.h"
#include "gemb/view/search.h"

#include <cstdio>
#include <cstring>

namespace {

// A line as read in text mode: 60 characters and the line end.
constexpr size_t TEXT_LINE = 61;
constexpr size_t FIELDS = 60;
constexpr size_t SPACE_ENTRY = 12;

int wait_key() { return key_get(); }

std::string number_text(const char* format, int n) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, n);
    return buf;
}

}  // namespace

void draw_progress_box(const char* banner, int total) {
    scr_attr(11, 20, ATTR_FIELD, 14);
    scr_puts(12, 20, ATTR_BUSY, banner);
    scr_puts(13, 20, ATTR_FIELD, number_text("      of %3d  ", total));
    scr_attr(14, 20, ATTR_FIELD, 14);
}

void show_progress(int count) { scr_puts(13, 22, ATTR_FIELD, number_text("%3d", count)); }

bool diskid_in_delete_list(const char* diskid, int width) {
    std::string id;
    for (int i = 0; i < width && diskid[i] != ' ' && diskid[i] != '\0'; i++) id += diskid[i];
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

void read_space_file(read_mode mode, bool append) {
    record_store& s = store();
    std::string data;
    if (s.space_file_name.empty() || !dos_read_file(s.space_file_name, data, false)) {
        if (!append) s.last_space = -1;
        return;
    }
    if (!append) s.last_space = -1;
    int n = static_cast<int>(data.size() / SPACE_ENTRY);
    int room = s.space_capacity - (s.last_space + 1);
    if (n > room) {
        scr_clear();
        scr_goto(3, 27);
        error_beep();
        scr_puts(1, 1, ATTR_NORMAL, number_text("Only the First %d entries will", room));
        scr_puts(2, 1, ATTR_NORMAL, "be read in from the space file");
        scr_puts(3, 1, ATTR_NORMAL, "Press any key to continue:");
        wait_key();
        n = room;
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
}

int read_catalog(read_mode mode) {
    record_store& s = store();
    bool append = false;
    if (mode == READ_INTERACTIVE && s.last_record != -1) {
        scr_clear();
        error_beep();
        scr_goto(3, 26);
        scr_puts(1, 1, ATTR_NORMAL, "Records are already in storage");
        scr_puts(2, 1, ATTR_NORMAL, "Enter Y to append, Esc to return, or");
        scr_puts(3, 1, ATTR_NORMAL, "any other key to replace:");
        int key = wait_key();
        if (key == KEY_ESC) return 1;
        append = key == 'Y' || key == 'y';
    }
    if (mode == READ_INTERACTIVE) {
        read_data_date();
        ask_search_argument(append);
    }
    std::string data;
    if (s.data_file_name.empty() || !dos_read_file(s.data_file_name, data, true)) {
        scr_clear();
        error_beep();
        scr_puts(1, 1, ATTR_NORMAL, "File " + s.data_file_name + " Does not Exist");
        scr_puts(2, 1, ATTR_NORMAL, "Press any key to return to main menu");
        scr_goto(2, 37);
        wait_key();
        return 1;
    }
    if (!append) s.last_record = -1;
    s.sorted_by.clear();

    int n = static_cast<int>(data.size() / TEXT_LINE);
    if (n + s.last_record + 1 > s.record_capacity) {
        n = s.record_capacity - (s.last_record + 1);
        error_beep();
        scr_clear();
        scr_puts(1, 1, ATTR_NORMAL, number_text("Only the First %4d Files will be Read in", n));
        if (mode == READ_WHOLE) {
            scr_puts(3, 1, ATTR_NORMAL, "Press C to continue anyway, any other key to stop");
            scr_goto(3, 51);
            int key = wait_key();
            if (key != 'C' && key != 'c') return 1;
        } else {
            scr_puts(3, 1, ATTR_NORMAL, "Press any Key to Continue");
            scr_goto(3, 26);
            wait_key();
        }
    }
    read_space_file(mode, append);

    scr_clear();
    scr_goto(1, 1);
    draw_progress_box(" READING FILE ", n);
    cursor_hide();
    for (int i = 0; i < n; i++) {
        catalog_record r{};
        const char* line = data.data() + size_t(i) * TEXT_LINE;
        std::memcpy(&r, line, FIELDS);
        r.line_end = line[FIELDS];
        if (r.day[0] == ' ') r.day[0] = '0';
        if (r.day[1] == ' ') r.day[1] = '0';
        show_progress(i + 1);
        bool keep = true;
        if (mode == READ_INTERACTIVE) keep = search_match(r.name.data(), r.ext.data());
        if (mode == READ_EXCEPT_DELETED) keep = !diskid_in_delete_list(r.diskid.data(), 8);
        if (keep) s.records[static_cast<size_t>(++s.last_record)] = r;
    }
    cursor_show();
    if (mode == READ_INTERACTIVE && s.last_record == -1) {
        scr_clear();
        scr_goto(2, 26);
        error_beep();
        scr_puts(1, 1, ATTR_NORMAL, "Nothing Matched your Search Argument");
        scr_puts(2, 1, ATTR_NORMAL, "Press any Key to Continue");
        key_flush();
        wait_key();
    }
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
    if (s.data_file_name.empty() ||
        !dos_write_files({{s.data_file_name, lines, true}, {s.space_file_name, spaces, false}})) {
        report_write_error();
        cursor_show();
        return 1;
    }
    s.comments_edited = false;
    cursor_show();
    return 0;
}
