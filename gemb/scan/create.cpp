#include "gemb/scan/create.h"

#include "gemb/console/dos.h"
#include "gemb/console/keyboard.h"
#include "gemb/console/screen.h"
#include "gemb/scan/directory.h"
#include "gemb/scan/labels.h"
#include "gemb/store/record_store.h"
#include "pc/machine.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

constexpr int KEY_F1 = 315;
constexpr int KEY_F2 = 316;
constexpr int PROMPT_ROW = 17, PROMPT_COL = 10, PROMPT_CELLS = 69;
// Where a label that Auto Label could not make is said, between the count and the prompt.
constexpr int NOT_LABELED_ROW = 15;
constexpr int PROCESSED_EMPTY = 4, PROCESSED_FIRST = 5, PROCESSED_WRAP = 24;
constexpr uint16_t FILES_HIDDEN_SYSTEM = 0x06;
constexpr int64_t WRITE_INTERVAL_MS = 1000;
const std::string COMMENT_BLANKS(28, ' ');

// One Create run: what it has written, and the state of its screen.
struct create_run {
    int records_written = 0;
    bool auto_label = false;
    int processed_position = PROCESSED_EMPTY;
    std::string lines;    // the master data file so far, with its CR LF line ends
    std::string spaces;   // the space file so far
    bool unsaved = false; // made since the files were last written
    int64_t written_at = 0;
};

create_run& run_state() {
    static create_run r;
    return r;
}

// Replaces both files with what the run has made so far; the old pair stays whole when
// this fails.
bool write_so_far(create_run& r) {
    const record_store& s = store();
    r.unsaved = false;
    r.written_at = pc::clock().monotonic_ms();
    return !s.data_file_name.empty() &&
           dos_write_files({{s.data_file_name, r.lines, false}, {s.space_file_name, r.spaces, false}}) != pc::WRITE_FAILED;
}

// The count as "%3d", shown after every line of a diskette.
void show_records_written(int count) {
    std::string text = std::to_string(count);
    if (text.size() < 3) text.insert(0, 3 - text.size(), ' ');
    scr_puts(13, 39, ATTR_FIELD, text);
}

void paint_prompt(uint8_t attr) { scr_attr(PROMPT_ROW, PROMPT_COL, attr, PROMPT_CELLS); }

std::string space_bytes(const std::string& diskid, float bytes_free) {
    space_entry e{};
    for (size_t i = 0; i < 8; i++) e.diskid[i] = i < diskid.size() ? diskid[i] : ' ';
    e.set_bytes_free(bytes_free);
    return std::string(reinterpret_cast<const char*>(&e), sizeof e);
}

// The diskette loop of Create File. False when a write failed.
bool catalog_diskettes(create_run& r) {
    record_store& s = store();
    for (;;) {
        // What the run has made is written while the user is waited for, and at least
        // every second; keys typed ahead (Enter after Enter at a disk changer) do not make
        // every diskette wait for the disk.
        bool due = !key_ready() || pc::clock().monotonic_ms() - r.written_at >= WRITE_INTERVAL_MS;
        if (r.unsaved && due && !write_so_far(r)) return false;
        paint_prompt(ATTR_BLINK_BRIGHT);
        for (;;) {
            int key = key_get();
            if (key == KEY_ENTER) break;
            if (key == KEY_ESC) return !r.unsaved || write_so_far(r);
            if (key == KEY_F1) {
                draw_create_screen();
                paint_prompt(ATTR_BLINK_BRIGHT);
            } else if (key == KEY_F2) {
                r.auto_label = !r.auto_label;
                scr_puts(6, 73, ATTR_BRIGHT, r.auto_label ? "ON " : "OFF");
            }
        }
        paint_prompt(0);
        diskette_change_requested(s.catalog_drive);
        diskette_hold hold(s.catalog_drive);

        auto bytes_free = diskette_free_bytes();
        if (!bytes_free) {
            auto line = ask_dummy_label_entry();
            if (line) {
                r.lines += pc::to_crlf(*line);
                r.records_written++;
                r.unsaved = true;
            }
            draw_create_screen();
            cursor_hide();
            continue;
        }

        identify_diskette();
        s.current_diskid = padded_diskid(s.current_diskid);
        diskette_listing listing;
        dir_entry entry;
        while (list_diskette(listing, entry)) {
            show_records_written(++r.records_written);
            r.lines += pc::to_crlf(entry_line(entry, s.current_diskid, COMMENT_BLANKS));
        }
        beep(500, 3);
        r.spaces += space_bytes(s.current_diskid, *bytes_free);
        r.unsaved = true;
    }
}

}  // namespace

void draw_create_screen() {
    create_run& r = run_state();
    r.processed_position = PROCESSED_EMPTY;
    scr_clear();
    scr_goto(25, 48);
    scr_puts(1, 35, ATTR_TITLE, "G E M B");
    scr_puts(3, 35, ATTR_BRIGHT, "CREATE");
    scr_puts(3, 1, ATTR_NORMAL, "Already");
    scr_puts(4, 1, ATTR_TITLE, "Processed");
    scr_puts(5, 70, ATTR_NORMAL, "Auto Label");
    scr_puts(6, 73, ATTR_BRIGHT, r.auto_label ? "ON" : "OFF");
    scr_puts(8, 27, ATTR_NORMAL, "Processing Diskid:");
    scr_attr(8, 48, ATTR_FIELD, 8);
    for (int row : {11, 13, 14}) scr_attr(row, 28, ATTR_FIELD, 25);
    scr_puts(12, 28, ATTR_FIELD, " Records Written to File ");
    show_records_written(r.records_written);
    scr_puts(PROMPT_ROW, 19, 0, "Insert Diskette in Drive " + store().catalog_drive + ": and Press Enter");
    scr_attr(23, 1, ATTR_TITLE, 80);
    scr_puts(24, 1, ATTR_BRIGHT, "F1");
    scr_puts(24, 4, ATTR_NORMAL, "Redraw screen");
    scr_puts(24, 32, ATTR_NORMAL, "Press");
    scr_puts(24, 38, ATTR_BRIGHT, "Esc");
    scr_puts(24, 42, ATTR_NORMAL, "to end");
    scr_puts(24, 57, ATTR_BRIGHT, "F2");
    scr_puts(24, 60, ATTR_NORMAL, "Toggle Auto Label");
}

void identify_diskette() {
    record_store& s = store();
    create_run& r = run_state();
    scr_puts(NOT_LABELED_ROW, 19, ATTR_NORMAL, std::string(62, ' '));
    diskette_label label = find_label();
    if (label.found) {
        s.current_diskid = label.diskid;
    } else {
        error_beep();
        scr_puts(8, 27, ATTR_BRIGHT, std::string(18, ' '));
        scr_puts(8, 27, ATTR_BRIGHT, " Enter Diskid  ==>");
        // The field still shows the previous diskette's DISKID; typing over it would mix the two.
        scr_puts(8, 48, ATTR_FIELD, std::string(8, ' '));
        cursor_show();
        field_input(8, 48);
        cursor_hide();
        s.current_diskid = upper(scr_gets(8, 48, 8));
        scr_puts(8, 27, ATTR_NORMAL, "Processing Diskid:");
        // The run goes on: the reason stays on the screen until the next diskette.
        if (r.auto_label) {
            std::string reason = create_label(s.current_diskid);
            if (!reason.empty()) scr_puts(NOT_LABELED_ROW, 19, ATTR_BRIGHT, not_labeled_text(reason));
        }
    }
    scr_puts(8, 48, ATTR_FIELD, std::string(8, ' '));
    scr_puts(8, 48, ATTR_FIELD, s.current_diskid.substr(0, 8));

    // The newest DISKID of the column is the bright one; the column wraps at row 24.
    if (r.processed_position != PROCESSED_EMPTY) scr_attr(r.processed_position, 2, ATTR_NORMAL, 8);
    if (++r.processed_position == PROCESSED_WRAP) r.processed_position = PROCESSED_FIRST;
    scr_puts(r.processed_position, 2, ATTR_BRIGHT, std::string(8, ' '));
    scr_puts(r.processed_position, 2, ATTR_BRIGHT, s.current_diskid.substr(0, 8));
}

std::optional<std::string> ask_dummy_label_entry() {
    scr_clear();
    cursor_show();
    error_beep();
    scr_puts(1, 1, ATTR_NORMAL, "The Diskette Could not be Read, It may not be");
    scr_puts(2, 1, ATTR_NORMAL, "a Standard DOS Diskette");
    scr_puts(3, 1, ATTR_NORMAL, "A Dummy label entry will be made in the Master File");
    scr_puts(4, 1, ATTR_NORMAL, "if you type in the DISKID below. Otherwise just press the Enter Key");
    scr_puts(6, 1, ATTR_NORMAL, "Enter DISKID");
    scr_attr(6, 14, ATTR_FIELD, 8);
    field_input(6, 14);
    std::string diskid = upper(scr_gets(6, 14, 8));
    if (diskid.empty()) return std::nullopt;
    scr_puts(8, 1, ATTR_NORMAL, "Enter Comment for this Diskette");
    scr_attr(8, 33, ATTR_FIELD, 28);
    field_input(8, 33);
    std::string comment = scr_gets(8, 33, 28);
    std::string today;
    date_text(today);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%-8.8sLBL%-8.8s%6.6s     0.%-28.28s\n", diskid.c_str(), diskid.c_str(),
                  today.c_str(), comment.c_str());
    return std::string(buf);
}

void create_catalog(create_mode mode) {
    record_store& s = store();
    create_run& r = run_state();
    r = create_run{};
    make_file_names();

    scr_clear();
    scr_goto(2, 46);
    scr_puts(1, 1, ATTR_NORMAL, "This option will erase File " + s.data_file_name);
    scr_puts(2, 1, ATTR_NORMAL, "Press C to continue - any other key to quit");
    int key = key_get();
    if (key != 'C' && key != 'c') return;

    if (mode == CREATE_FIXED_DISK) {
        process_fixed_disk();
        return;
    }

    // The files start afresh: the empty pair is written with the first diskettes, or
    // at the first prompt the user is waited for, whichever comes first.
    cursor_hide();
    r.unsaved = true;
    r.written_at = pc::clock().monotonic_ms();
    draw_create_screen();
    if (!catalog_diskettes(r)) {
        report_write_error();
        return;
    }

    scr_clear();
    cursor_show();
    if (r.records_written > s.record_capacity) {
        error_beep();
        scr_puts(1, 1, ATTR_NORMAL, "Caution: The Program will Read in");
        scr_puts(2, 1, ATTR_NORMAL, formatted("only the First %3d Files  Press Enter to Continue", s.record_capacity));
        field_input(3, 1);
    }
    scr_goto(7, 26);
    scr_puts(4, 1, ATTR_NORMAL, "The Records have been Written to Disk");
    scr_puts(5, 1, ATTR_NORMAL, "Use the Read Option if you want the records in storage");
    scr_puts(7, 1, ATTR_NORMAL, "Press any Key to Continue");
    key_get();
}

int create_file() {
    create_catalog(CREATE_DISKETTES);
    return 0;
}

int process_fixed_disk_file() {
    create_catalog(CREATE_FIXED_DISK);
    return 0;
}

bool word_reader::next(std::string& word) {
    auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (at_ < text_.size() && blank(text_[at_])) at_++;
    if (at_ >= text_.size()) return false;
    size_t from = at_;
    while (at_ < text_.size() && !blank(text_[at_])) at_++;
    word = text_.substr(from, at_ - from);
    return true;
}

void process_fixed_disk() {
    record_store& s = store();
    std::string lines;   // with their CR LF line ends
    int64_t written_at = pc::clock().monotonic_ms();
    auto write_lines = [&] {
        written_at = pc::clock().monotonic_ms();
        return !s.data_file_name.empty() && dos_write_files({{s.data_file_name, lines, false}}) != pc::WRITE_FAILED;
    };
    if (!write_lines()) {
        report_write_error();
        return;
    }
    std::string listing;
    if (!dos_read_file("CHKDSK.FIL", listing, true)) {
        error_beep();
        scr_clear();
        scr_goto(3, 14);
        scr_puts(1, 1, ATTR_NORMAL, "File CHKDSK.FIL does not exist");
        scr_puts(3, 1, ATTR_NORMAL, "Press Any Key");
        key_get();
        return;
    }
    word_reader words(std::move(listing));
    std::string word;
    std::string volume;
    // A disk without a volume label has no "Volume ... created" line: the listing begins
    // with its first directory, whose files are listed like the others, under no name.
    const bool unlabeled = words.next(word) && word == "Directory";
    if (!unlabeled && words.next(word)) volume = word;
    volume = padded_diskid(volume);

    scr_clear();
    cursor_hide();
    scr_puts(5, 27, ATTR_NORMAL, "Processing Volume " + volume);
    bool found_directory = unlabeled;
    while (!found_directory && words.next(word)) found_directory = word == "Directory";
    if (!found_directory) {
        error_beep();
        scr_puts(11, 27, ATTR_NORMAL, "I'll bet you forgot the /V on CHKDSK");
        scr_puts(12, 27, ATTR_NORMAL, "Press any key");
        key_get();
    }

    words.next(word);   // the directory named after "Directory"
    size_t written = 0;
    while (words.next(word)) {
        if (word == "Directory") {
            // Whole directories are written at least every second, so that a later
            // failure keeps them.
            if (lines.size() != written && pc::clock().monotonic_ms() - written_at >= WRITE_INTERVAL_MS) {
                if (!write_lines()) {
                    report_write_error();
                    return;
                }
                written = lines.size();
            }
            words.next(word);
            continue;
        }
        if (word.find('\\') == std::string::npos) break;   // the summary lines have begun
        scr_clear_box(7, 1, 8, 80, ATTR_NORMAL);
        // A path too long for the two blanked rows is shown cut, not over the rows below.
        scr_puts(7, 27, ATTR_NORMAL, ("Processing File: " + word).substr(0, 2 * 80 - 26));
        find_buffer buffer;
        uint16_t first = 0;
        std::string name, ext;
        if (dir_find(word, buffer, FILES_HIDDEN_SYSTEM, first, name, ext) == DOS_NO_MORE_FILES) continue;
        std::string directory = word.substr(0, word.rfind('\\') + 1);
        lines += pc::to_crlf(
            catalog_line(name, ext, volume, decode_dir_date(buffer.date), decode_dir_size(buffer.size), directory));
    }
    if (!write_lines()) {
        report_write_error();
        return;
    }
    cursor_show();
}
