#include "gemb/scan/update.h"

#include "gemb/console/dates.h"
#include "gemb/console/dos.h"
#include "gemb/console/keyboard.h"
#include "gemb/console/screen.h"
#include "gemb/scan/create.h"
#include "gemb/scan/directory.h"
#include "gemb/scan/labels.h"
#include "gemb/store/catalog_files.h"
#include "gemb/store/record_store.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr uint16_t FILES_HIDDEN_SYSTEM = 0x06;
const std::string COMMENT_BLANKS(28, ' ');
// The size field of a record whose file is no longer on its diskette; no real size
// reaches seven digits.
constexpr char REMOVED_MARK[] = "9999999";
constexpr size_t FIELDS = 60;

template <size_t N>
std::string up_to_blank(const std::array<char, N>& field) {
    return field_copy(field.data(), static_cast<int>(N));
}

template <size_t N>
std::string without_trailing_blanks(const std::array<char, N>& field) {
    std::string text(field.data(), N);
    trim_right(text);
    return text;
}

template <size_t N>
void put_field(std::array<char, N>& field, const std::string& text) {
    for (size_t i = 0; i < N; i++) field[i] = i < text.size() ? text[i] : ' ';
}

bool removed(const catalog_record& r) { return std::memcmp(r.size.data(), REMOVED_MARK, 7) == 0; }

// What one Replace/Add run has made beside the old catalog in storage.
struct replace_run {
    struct added_line {
        std::string diskid;   // empty for a dummy label entry, which no reading replaces
        std::string text;
    };
    struct new_space {
        std::string diskid;
        float bytes_free;
    };
    std::vector<added_line> lines;
    std::vector<new_space> spaces;
    std::vector<bool> superseded;   // per old space entry
    // The lines of the file after those storage had room for: compared and written like
    // the records in storage, so that a catalog larger than storage loses none of them.
    std::vector<catalog_record> beyond;
    int files_now = 0;
};

// The lines of the master data file that storage had no room for (the first
// record_capacity of them were read), split and taken in as Read in File does.
std::vector<catalog_record> lines_beyond() {
    std::vector<catalog_record> out;
    std::string data;
    if (!dos_read_file(store().data_file_name, data, false)) return out;
    const std::vector<std::string> lines = catalog_lines(data);
    for (size_t n = store().record_capacity; n < lines.size(); n++) out.push_back(record_from_line(lines[n]));
    return out;
}

// The space file's entries that the space table had no room for, their DISKIDs ending at
// the first blank as Read in File leaves them.
std::vector<space_entry> spaces_beyond() {
    std::vector<space_entry> out;
    std::string data;
    if (!dos_read_file(store().space_file_name, data, false)) return out;
    for (size_t at = size_t(store().space_capacity) * sizeof(space_entry); at + sizeof(space_entry) <= data.size();
         at += sizeof(space_entry)) {
        space_entry e;
        std::memcpy(&e, data.data() + at, sizeof e);
        for (char& c : e.diskid)
            if (c == ' ') c = '\0';
        out.push_back(e);
    }
    return out;
}

void append_line(std::string& lines, const catalog_record& r) {
    lines.append(reinterpret_cast<const char*>(&r), FIELDS);
    lines += r.line_end;
}

void append_entry(std::string& spaces, const space_entry& e) {
    spaces.append(reinterpret_cast<const char*>(&e), sizeof e);
}

// The pair is replaced only at the end of a run: a folder or diskette where it cannot be
// written is found before the first diskette, by replacing the pair with itself.
bool pair_replaceable() {
    const record_store& s = store();
    std::string data, spaces;
    if (!dos_read_file(s.data_file_name, data, false)) return false;
    if (!dos_read_file(s.space_file_name, spaces, false)) spaces.clear();
    return dos_write_files({{s.data_file_name, data, false}, {s.space_file_name, spaces, false}});
}

// The old catalog: the records in storage, then the lines beyond them.
std::vector<catalog_record*> old_records(replace_run& run) {
    record_store& s = store();
    std::vector<catalog_record*> out;
    for (int i = 0; i <= s.last_record; i++) out.push_back(&s.records[static_cast<size_t>(i)]);
    for (catalog_record& r : run.beyond) out.push_back(&r);
    return out;
}

void show_files_now(int count) { scr_puts(13, 40, ATTR_FIELD, formatted("%4d", count)); }

// A diskette read again in the same run replaces what its earlier reading added.
void forget_earlier_reading(replace_run& run, const std::string& diskid) {
    std::vector<replace_run::added_line> kept;
    for (auto& l : run.lines) {
        if (!l.diskid.empty() && l.diskid == diskid) {
            run.files_now--;
        } else {
            kept.push_back(std::move(l));
        }
    }
    run.lines = std::move(kept);
    std::erase_if(run.spaces, [&](const replace_run::new_space& e) { return e.diskid == diskid; });
}

void compare_diskette(replace_run& run, const std::string& diskid) {
    record_store& s = store();
    const std::string& drive = s.catalog_drive;

    // Old records: refreshed when the file is still there, dropped when it is gone.
    const std::vector<catalog_record*> old = old_records(run);
    for (catalog_record* record : old) {
        catalog_record& r = *record;
        if (without_trailing_blanks(r.diskid) != diskid) continue;
        std::string name = without_trailing_blanks(r.name), ext = without_trailing_blanks(r.ext);
        find_buffer buffer;
        uint16_t first = 0;
        std::string found_name, found_ext;
        std::string path = drive + ":" + name + (ext.empty() ? "" : "." + ext);
        if (dir_find(path, buffer, FILES_HIDDEN_SYSTEM, first, found_name, found_ext) != DOS_NO_MORE_FILES) {
            if (removed(r)) run.files_now++;   // gone at an earlier reading of this run, and back
            dir_date d = decode_dir_date(buffer.date);
            char text[16];
            std::snprintf(text, sizeof text, "%2d", d.month);
            put_field(r.month, text);
            std::snprintf(text, sizeof text, "%2d", d.day);
            put_field(r.day, text);
            r.year = year_field(1900 + d.year);
            std::snprintf(text, sizeof text, "%6.0f.", static_cast<double>(decode_dir_size(buffer.size)));
            put_field(r.size, text);
        } else if (up_to_blank(r.name) == diskid && without_trailing_blanks(r.ext) == "LBL") {
            // The diskette's label entry stays, found on the diskette or not.
        } else if (!removed(r)) {
            std::memcpy(r.size.data(), REMOVED_MARK, 7);
            run.files_now--;
        }
        show_files_now(run.files_now);
    }

    // New files: those storage has no record of.
    diskette_listing listing;
    dir_entry entry;
    while (list_diskette(listing, entry)) {
        bool known = false;
        for (size_t i = 0; i < old.size() && !known; i++) {
            const catalog_record& r = *old[i];
            known = up_to_blank(r.diskid) == diskid && up_to_blank(r.name) == entry.name_part &&
                    up_to_blank(r.ext) == entry.ext_part;
        }
        if (known) continue;
        // The name and extension as the directory gives them, which is what parsing the
        // full name would give, except for a volume label with a full stop in it.
        std::string line = catalog_line(entry.name_part, entry.ext_part, padded_diskid(diskid),
                                        decode_dir_date(entry.date), decode_dir_size(entry.size), COMMENT_BLANKS);
        run.lines.push_back({diskid, line});
        show_files_now(++run.files_now);
    }
}

// One diskette of the run; the prompt has been answered.
void replace_diskette(replace_run& run) {
    record_store& s = store();
    auto bytes_free = diskette_free_bytes();
    if (!bytes_free) {
        if (auto line = ask_dummy_label_entry()) {
            run.lines.push_back({"", *line});
            run.files_now++;
        }
        return;
    }
    label_check(ASK_MODE);
    const std::string diskid = s.current_diskid;
    forget_earlier_reading(run, diskid);
    for (int i = 0; i <= s.last_space; i++)
        if (field_copy(s.spaces[static_cast<size_t>(i)].diskid.data(), 8) == diskid)
            run.superseded[static_cast<size_t>(i)] = true;
    run.spaces.push_back({diskid, *bytes_free});

    scr_clear();
    scr_puts(12, 20, ATTR_NORMAL, "Comparing New Diskette with Old");
    scr_puts(13, 25, ATTR_NORMAL, "# of files now:");
    show_files_now(run.files_now);
    compare_diskette(run, diskid);
}

int replace_add() {
    record_store& s = store();
    if (read_catalog(READ_WHOLE) == 1) return 1;
    if (!pair_replaceable()) {
        report_write_error();
        return 0;
    }
    replace_run run;
    run.beyond = lines_beyond();
    run.files_now = s.last_record + 1 + static_cast<int>(run.beyond.size());
    run.superseded.assign(static_cast<size_t>(s.last_space + 1), false);

    scr_clear();
    scr_puts(12, 20, ATTR_NORMAL, "Recreating the Data Files");
    for (;;) {
        scr_clear();
        scr_puts(1, 1, ATTR_NORMAL, "Insert diskette to be added/replaced into drive " + s.catalog_drive + ":");
        scr_puts(2, 1, ATTR_NORMAL, "Then press any key:");
        scr_goto(2, 20);
        key_get();
        diskette_change_requested(s.catalog_drive);
        replace_diskette(run);

        scr_clear();
        scr_goto(1, 65);
        scr_puts(1, 1, ATTR_NORMAL, "Press Y to Add/Replace Another Diskette - Any Other Key to Stop");
        int key = key_get();
        if (key != 'Y' && key != 'y') break;
    }

    // The lines added in this run first, then the old catalog refreshed, minus what is
    // gone; the new space entries first, then the old ones not superseded.
    std::string lines;
    for (const auto& l : run.lines) lines += l.text;
    scr_clear();
    draw_progress_box(" WRITING FILE ", s.last_record + 1);
    for (int i = 0; i <= s.last_record; i++) {
        const catalog_record& r = s.records[static_cast<size_t>(i)];
        show_progress(i + 1);
        if (!removed(r)) append_line(lines, r);
    }
    for (const catalog_record& r : run.beyond)
        if (!removed(r)) append_line(lines, r);
    scr_clear();
    scr_puts(12, 20, ATTR_NORMAL, "Closing Files");
    std::string spaces;
    for (const auto& e : run.spaces) {
        space_entry entry{};
        // The DISKID's text, then a NUL when it is shorter than 8.
        for (size_t i = 0; i < 8 && i < e.diskid.size(); i++) entry.diskid[i] = e.diskid[i];
        entry.set_bytes_free(e.bytes_free);
        spaces.append(reinterpret_cast<const char*>(&entry), sizeof entry);
    }
    for (int i = 0; i <= s.last_space; i++)
        if (!run.superseded[static_cast<size_t>(i)])
            spaces.append(reinterpret_cast<const char*>(&s.spaces[static_cast<size_t>(i)]), sizeof(space_entry));
    // Entries the space table had no room for are not lost with it: those of diskettes
    // this run did not read are kept from the file.
    for (const space_entry& e : spaces_beyond()) {
        std::string id = field_copy(e.diskid.data(), 8);
        bool read_now = std::any_of(run.spaces.begin(), run.spaces.end(),
                                    [&](const replace_run::new_space& n) { return n.diskid == id; });
        if (!read_now) append_entry(spaces, e);
    }
    pc::WriteOutcome outcome = dos_write_files({{s.data_file_name, lines, true}, {s.space_file_name, spaces, false}});
    if (outcome == pc::WRITE_FAILED) report_write_error();
    if (outcome == pc::WRITE_DECIDED) report_write_pending();
    return 0;
}

// Delete Diskid on a catalog larger than storage: what storage had no room for is matched
// against the delete list too and written after it, so that nothing else is lost.
bool write_with_beyond(std::vector<catalog_record> beyond, std::vector<space_entry> beyond_spaces) {
    record_store& s = store();
    std::erase_if(beyond, [](const catalog_record& r) { return diskid_in_delete_list(r.diskid.data(), 8); });
    std::erase_if(beyond_spaces, [](const space_entry& e) { return diskid_in_delete_list(e.diskid.data(), 8); });
    if (s.last_record == -1 && beyond.empty()) return write_catalog() == 0;   // says there is nothing to write
    const int total = s.last_record + 1 + static_cast<int>(beyond.size());
    scr_clear();
    draw_progress_box(" WRITING FILE ", total);
    cursor_hide();
    std::string lines, spaces;
    for (int i = 0; i <= s.last_record; i++) {
        append_line(lines, s.records[static_cast<size_t>(i)]);
        show_progress(i + 1);
    }
    for (const catalog_record& r : beyond) append_line(lines, r);
    show_progress(total);
    for (int i = 0; i <= s.last_space; i++) append_entry(spaces, s.spaces[static_cast<size_t>(i)]);
    for (const space_entry& e : beyond_spaces) append_entry(spaces, e);
    bool written = dos_write_files({{s.data_file_name, lines, true}, {s.space_file_name, spaces, false}});
    cursor_show();
    if (!written) report_write_error();
    return written;
}

}  // namespace

void delete_diskids() {
    record_store& s = store();
    scr_clear();
    scr_puts(1, 1, ATTR_NORMAL, "Enter the DISKIDS to be Deleted, Maximum of 35 Characters");
    scr_puts(2, 1, ATTR_NORMAL, "Separated by Commas:");
    scr_puts(3, 17, ATTR_NORMAL, "Esc will return");
    scr_attr(2, 21, ATTR_FIELD, 35);
    if (field_input(2, 21) == 1) return;
    s.delete_list = upper(scr_gets(2, 21, 35));

    // Without a master data file there is nothing to delete from, and storage must not
    // be written under this name; the read has said that the file does not exist.
    if (read_catalog(READ_EXCEPT_DELETED) == 1) return;
    std::vector<catalog_record> beyond = lines_beyond();
    std::vector<space_entry> beyond_spaces = spaces_beyond();
    if (beyond.empty() && beyond_spaces.empty()) {
        if (write_catalog() != 0) return;   // refused or failed: the files are as they were
    } else if (!write_with_beyond(beyond, beyond_spaces)) {
        return;
    }

    scr_clear();
    scr_goto(2, 27);
    scr_puts(1, 1, ATTR_NORMAL, "DISKIDS " + s.delete_list + " deleted");
    scr_puts(2, 1, ATTR_NORMAL, "Press any Key to Continue");
    key_get();
}

int update_catalog(update_mode mode) {
    record_store& s = store();
    if (s.last_record != -1) {
        error_beep();
        scr_clear();
        scr_goto(3, 20);
        scr_puts(1, 1, ATTR_NORMAL, "You have Files in Memory - They will be Lost");
        scr_puts(2, 1, ATTR_NORMAL, "if This Option is Continued");
        scr_puts(3, 1, ATTR_NORMAL, "Type C to Continue:");
        int key = key_get();
        if (key != 'C' && key != 'c') return 1;
    }
    if (mode == UPDATE_DELETE) {
        delete_diskids();
        return 0;
    }
    return replace_add();
}

int replace_add_diskette() { return update_catalog(UPDATE_REPLACE); }
int delete_diskid_from_file() { return update_catalog(UPDATE_DELETE); }
