/*
 * Prints diskette labels and sleeve inserts on PRN from the catalog records. Both runs sort by
 * DISKID, walk the records once and collect names in a fixed table of the store, while label_run()
 * keeps the DISKID and the number of entries filled. A table goes to the printer when the DISKID
 * changes, when it is full and when the records end. It is blanked after printing or skipping, so
 * a shorter group that follows shows no names left from the one before.
 */
#include "gemb/print/labels_inserts.h"

#include "gemb/console/dos.h"
#include "gemb/console/keyboard.h"
#include "gemb/console/screen.h"
#include "gemb/print/listing.h"
#include "gemb/print/print_job.h"
#include "gemb/store/record_store.h"
#include "gemb/view/sort.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr const char* TEST_DISKID = "TESTTEST";
constexpr const char* TEST_NAME = "12345678";
// Shown when space_of finds no entry, since it then leaves the caller's value alone.
constexpr float NO_SPACE_ENTRY = 999999.0f;

// The separator line above and below an insert: condensed full stops.
const std::string INSERT_SEPARATOR = std::string(epson::CONDENSED_ON) + std::string(75, '.');

std::string diskid_of(const catalog_record& r) { return field_copy(r.diskid.data(), 8); }

void blank_label_names() {
    for (auto& entry : store().label_names) entry.fill(' ');
}

void blank_insert_names() {
    for (auto& entry : store().insert_names) entry.fill(' ');
}

// Entries are padded with spaces and carry no terminator. At most N - 1 characters are copied, so
// longer text is cut and the last byte stays a space.
template <std::size_t N>
void put_entry(std::array<char, N>& entry, const std::string& text) {
    entry.fill(' ');
    std::memcpy(entry.data(), text.data(), std::min(text.size(), N - 1));
}

// Always N - 1 characters with the padding kept, which holds the printed columns in line.
template <std::size_t N>
std::string entry_text(const std::array<char, N>& entry) {
    return std::string(entry.data(), N - 1);
}

// NAME.EXT of a record, or NAME when it has no extension.
std::string insert_name(const catalog_record& r) {
    std::string name = field_copy(r.name.data(), 8);
    std::string ext = field_copy(r.ext.data(), 3);
    return ext.empty() ? name : name + "." + ext;
}

bool no_files_in_memory() {
    if (store().last_record >= 0) return false;
    error_beep();
    scr_clear();
    scr_goto(3, 1);
    scr_puts(1, 1, ATTR_NORMAL, "No Files in Memory");
    scr_puts(2, 1, ATTR_NORMAL, "Press any Key to Continue");
    key_get();
    return true;
}

// Whether to ask before each label or insert; `what` is "labels" or "inserts".
bool ask_select(const std::string& what) {
    const std::string question = "Any other key will print all " + what + ":";
    scr_clear();
    scr_puts(1, 1, ATTR_NORMAL, "Press Y if you wish to select which " + what + " get printed");
    scr_puts(2, 1, ATTR_NORMAL, question);
    // Screen columns count from 1, so size + 1 puts the cursor just behind the colon: for "labels"
    // the question has 36 characters and the cursor stands in column 37.
    scr_goto(2, static_cast<int>(question.size()) + 1);
    int key = key_get();
    return key == 'Y' || key == 'y';
}

// SKIP_IT drops the collected names and the run goes on; CANCEL_RUN ends the whole run.
enum selection { PRINT_IT, SKIP_IT, CANCEL_RUN };

// Asked before each real label or insert when the user chose to select them.
selection ask_selection(bool label) {
    const std::string& diskid = label_run().diskid;
    scr_clear();
    error_beep();
    scr_puts(1, 1, ATTR_NORMAL,
             label ? "do you wish a Label for ==> " + diskid : "Do you wish an insert for ==> " + diskid);
    scr_puts(2, 1, ATTR_NORMAL,
             label ? "Press Y to print this Label, any other key to skip to next:"
                   : "Press Y to print this insert, any other key to skip to next:");
    scr_puts(3, 1, ATTR_NORMAL, "Esc will Cancel Inserts:");
    scr_goto(3, 25);
    int key = key_get();
    if (key == 'Y' || key == 'y') return PRINT_IT;
    if (key == KEY_ESC) return CANCEL_RUN;
    return SKIP_IT;
}

// Ends a run cut short: condensed print off and the paper out.
void cancel_run(print_job& prn) {
    printing().cancel = true;
    prn.bytes(epson::CONDENSED_OFF);
    prn.bytes(epson::FORM_FEED);
    prn.close();
}

// Prints the label of the current DISKID from the label name table. False when the run
// was cancelled (the printer is then closed).
bool print_one_label(print_job& prn, bool test_label) {
    record_store& s = store();
    label_run_state& run = label_run();
    // Test labels are printed without the question, even when the user chose to select.
    if (!test_label && run.select) {
        selection answer = ask_selection(true);
        if (answer == CANCEL_RUN) {
            cancel_run(prn);
            cursor_show();
            return false;
        }
        if (answer == SKIP_IT) {
            // A skipped label must empty the table just as a printed one does, or its names would
            // show up in the unfilled places of the next label.
            blank_label_names();
            run.count = 0;
            return true;
        }
    }
    prn.bytes(epson::SUBSCRIPT_ON);
    prn.bytes(epson::LINE_SPACING_17);
    prn.text(format_text("%8.8s %s %7.0f", run.diskid.c_str(), s.data_date_text.c_str(),
                         static_cast<double>(label_space(run.diskid))));
    prn.bytes(epson::CONDENSED_ON);
    prn.text("\n");
    // Names run down the columns, ten to a column: row 3 takes entries 3, 13, 23, 33 and 43.
    for (int k = 0; k < 10; k++) {
        std::string line;
        for (int column = 0; column < 5; column++) {
            if (column) line += ' ';
            line += entry_text(s.label_names[static_cast<size_t>(k + 10 * column)]);
        }
        prn.text(line + "\n");
        // poll_cancel clears the flag before it looks for Esc, so the flag has to be tested after
        // each call.
        poll_cancel();
        if (printing().cancel) {
            prn.close();
            cursor_show();
            return false;
        }
    }
    prn.bytes(epson::CONDENSED_OFF);
    prn.bytes(epson::SUBSCRIPT_OFF);
    prn.bytes(epson::advance(s.label_spacing));
    prn.text("\n");
    // The count is left alone here; print_labels sets it after each label, to 1 for a new DISKID
    // or to 0 after a full table.
    blank_label_names();
    return true;
}

// Prints the insert of the current DISKID from the insert name table, two to a page.
// False when the run was cancelled (the printer is then closed).
bool print_one_insert(print_job& prn) {
    record_store& s = store();
    label_run_state& run = label_run();
    if (run.select) {
        selection answer = ask_selection(false);
        if (answer == CANCEL_RUN) {
            cancel_run(prn);
            return false;
        }
        if (answer == SKIP_IT) {
            blank_insert_names();
            run.count = 0;
            return true;
        }
    }
    // The lower insert needs no separator of its own on top, because the one that closed the upper
    // insert serves both.
    if (!run.half_page) prn.bytes(INSERT_SEPARATOR);
    prn.text("\n");
    prn.bytes(epson::CONDENSED_OFF);
    prn.bytes(epson::CONDENSED_ON);
    // Double width ends by itself with the line, whereas emphasized print has to be switched off
    // below.
    prn.bytes(epson::DOUBLE_WIDTH_LINE);
    prn.bytes(epson::CONDENSED_ON);
    prn.bytes(epson::EMPHASIZED_ON);
    prn.text(format_text("%s    %s\n", run.diskid.c_str(), s.data_date_text.c_str()));
    prn.bytes(epson::CONDENSED_ON);
    prn.bytes(epson::EMPHASIZED_OFF);
    prn.text("\n");
    prn.text(format_text("Space Available = %7.0f\n\n", static_cast<double>(label_space(run.diskid))));
    // The grid has 23 * 5 = 115 places but INSERT_NAMES is 114, so entry 22 + 23 * 4 = 114 is
    // printed and stays blank. The table must therefore hold at least 115 entries.
    for (int k = 0; k < INSERT_ROWS; k++) {
        std::string line;
        for (int column = 0; column < 5; column++) {
            if (column) line += "   ";
            line += entry_text(s.insert_names[static_cast<size_t>(k + INSERT_ROWS * column)]);
        }
        prn.bytes(epson::CONDENSED_ON);
        prn.text(line + "  :\n");
        poll_cancel();
        if (printing().cancel) {
            prn.bytes(epson::CONDENSED_OFF);
            prn.bytes(epson::FORM_FEED);
            prn.close();
            return false;
        }
    }
    prn.bytes(INSERT_SEPARATOR);
    prn.bytes(epson::CONDENSED_OFF);
    prn.text("\n");
    // Only the lower insert ejects the page. The flag then flips, so inserts alternate between
    // upper and lower half.
    if (run.half_page) prn.bytes(epson::FORM_FEED);
    run.half_page = !run.half_page;
    blank_insert_names();
    // Reset here, unlike in print_one_label, because print_inserts goes straight on filling from
    // entry 0.
    run.count = 0;
    return true;
}

// The test labels before the real ones. False when the user cancelled the run.
bool print_test_labels(print_job& prn) {
    label_run_state& run = label_run();
    scr_clear();
    cursor_hide();
    scr_puts(1, 1, ATTR_NORMAL, "Press any key to print test label");
    scr_puts(2, 1, ATTR_NORMAL, "Esc will Cancel Labels");
    // Esc at this first question cancels the whole run; after a test label the same key moves on
    // to the real ones.
    if (key_get() == KEY_ESC) {
        prn.close();
        cursor_show();
        return false;
    }
    for (;;) {
        // Filled again on each pass, since print_one_label blanks the table once it has printed.
        // That also leaves it empty for the real labels.
        for (int i = 0; i < LABEL_NAMES; i++) put_entry(store().label_names[static_cast<size_t>(i)], TEST_NAME);
        run.diskid = TEST_DISKID;
        if (!print_one_label(prn, true)) return false;
        scr_clear();
        scr_puts(1, 1, ATTR_NORMAL, "Press any key to print another test label");
        scr_puts(2, 1, ATTR_NORMAL, "Press Esc to print real labels");
        if (key_get() == KEY_ESC) return true;
    }
}

}  // namespace

namespace epson {
// The printer takes n as a single byte, so 256 would wrap to 0; ask_label_spacing keeps the number
// within 1 to 255.
std::string advance(int n) { return std::string("\x1bJ") + static_cast<char>(n & 0xFF); }
}  // namespace epson

// One state shared by both kinds of run. It outlives a run, so each run must set the fields it
// relies on before it starts collecting.
label_run_state& label_run() {
    static label_run_state state;
    return state;
}

// Passing true makes space_of search on to the last matching entry; the group headings of the
// listing pass false and take the first.
float label_space(const std::string& diskid) {
    float bytes = NO_SPACE_ENTRY;
    space_of(diskid, true, bytes);
    return bytes;
}

int print_labels() {
    record_store& s = store();
    label_run_state& run = label_run();
    printing().cancel = false;
    if (no_files_in_memory()) return 1;
    run.select = ask_select("labels");
    // Groups are found by comparing neighbouring records, so the records of one diskette must
    // stand together.
    sort_by_diskid_if_needed();
    print_job prn;
    if (!prn.open("PRN")) return 1;
    blank_label_names();
    if (!print_test_labels(prn)) return 1;

    // Replaces the DISKID the test labels left behind. Record 0 exists, because no_files_in_memory
    // has already ended an empty run.
    run.diskid = diskid_of(s.records[0]);
    run.count = 0;
    for (int i = 0; i <= s.last_record; i++) {
        const catalog_record& r = s.records[static_cast<size_t>(i)];
        const std::string name = field_text(r.name);
        const std::string diskid = diskid_of(r);
        auto& names = s.label_names;
        // The DISKID is compared before the name, so a name that also ends the previous diskette
        // is not dropped as a repeat.
        if (diskid != run.diskid) {
            // A diskette whose names just filled a label has nothing left to print.
            if (run.count != 0 && !print_one_label(prn, false)) return 1;
            put_entry(names[0], name);
            run.count = 1;
            run.diskid = diskid;
        } else if (i > 0 && std::memcmp(s.records[static_cast<size_t>(i - 1)].name.data(), r.name.data(), 8) == 0) {
            // The same name with another extension, also when the name before it was the
            // last of a full label.
            continue;
        } else if (run.count == 0) {
            put_entry(names[0], name);
            run.count = 1;
        } else {
            put_entry(names[static_cast<size_t>(run.count)], name);
            // A full table is printed at once and the same DISKID goes on with a new label: 60
            // different names give one label of 50 and one of 10.
            if (++run.count == LABEL_NAMES) {
                if (!print_one_label(prn, false)) return 1;
                run.count = 0;
            }
        }
    }
    // The loop prints only on a change of DISKID or a full table, so the last group is still
    // waiting here.
    if (run.count != 0 && !print_one_label(prn, false)) return 1;
    bool ok = prn.close();
    cursor_show();
    prn_init();
    return ok ? 0 : 1;
}

int print_inserts() {
    record_store& s = store();
    label_run_state& run = label_run();
    printing().cancel = false;
    if (no_files_in_memory()) return 1;
    run.select = ask_select("inserts");
    sort_by_diskid_if_needed();
    print_job prn;
    if (!prn.open("PRN")) return 1;
    // A run that was cancelled may have left this set, and the first insert would then lose its
    // top separator.
    run.half_page = false;
    blank_insert_names();
    run.count = 0;

    for (int i = 0; i <= s.last_record; i++) {
        const catalog_record& r = s.records[static_cast<size_t>(i)];
        const std::string diskid = diskid_of(r);
        // Without this the first record would be compared with the DISKID of an earlier run.
        if (i == 0) run.diskid = diskid;
        if (diskid != run.diskid) {
            // A diskette whose files just filled an insert has nothing left to print.
            if (run.count != 0 && !print_one_insert(prn)) return 1;
            run.diskid = diskid;
        }
        // Unlike on labels, each record gets an entry, so names that differ only in extension are
        // kept apart. The index stays below INSERT_NAMES because a full table is printed at once:
        // 115 files fill one insert and put 1 name on the next.
        put_entry(s.insert_names[static_cast<size_t>(run.count)], insert_name(r));
        if (++run.count == INSERT_NAMES && !print_one_insert(prn)) return 1;
    }
    if (run.count != 0 && !print_one_insert(prn)) return 1;
    // After an odd number of inserts the last page is only half used and has not been ejected yet.
    if (run.half_page) prn.bytes(epson::FORM_FEED);
    return prn.close() ? 0 : 1;
}

int ask_label_spacing() {
    for (;;) {
        scr_clear();
        scr_puts(1, 1, ATTR_NORMAL, "Enter # of 216th to skip between labels");
        scr_puts(2, 1, ATTR_NORMAL, "Number must be in the range 1-255");
        scr_attr(1, 41, ATTR_FIELD, 3);
        field_input(1, 41);   // Esc ends the field like Enter
        // Text that does not start with a number reads as 0 and is refused like any figure out of
        // range; a fraction is cut off, so "2.5" is taken as 2.
        long value = field_number(scr_gets(1, 41, 3));
        if (value >= 1 && value <= 255) {
            store().label_spacing = static_cast<int>(value);
            return 0;
        }
        error_beep();
    }
}
