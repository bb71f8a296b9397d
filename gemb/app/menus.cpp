/*
 * Runs the full-screen menus: tables pair keys with captions, screen positions and either an
 * operation or another menu to go to. One loop repeats a single step: draw the menu the shared
 * state names, wait for a key, then act on the same table the drawing came from. An operation
 * takes over the screen and returns, and the next step redraws the menu. The state outlives each
 * step, and with it the current menu, whether the opening screen has passed and the last DOS
 * command. Leaving goes through Esc on the main menu, which asks first when edited comments are
 * unsaved.
 */
#include "gemb/app/menus.h"

#include "gemb/console/keyboard.h"
#include "gemb/console/screen.h"
#include "gemb/print/contents.h"
#include "gemb/print/labels_inserts.h"
#include "gemb/print/listing.h"
#include "gemb/scan/create.h"
#include "gemb/scan/labels.h"
#include "gemb/scan/update.h"
#include "gemb/store/catalog_files.h"
#include "gemb/store/master_files.h"
#include "gemb/store/record_store.h"
#include "gemb/view/comment_editor.h"
#include "gemb/view/record_display.h"
#include "gemb/view/sort.h"
#include "gemb/view/status_panel.h"
#include "pc/command.h"
#include "pc/machine.h"

#include <cctype>
#include <cstdio>

namespace {

// Empties storage after an operation that rewrote the files from it (a return of 0).
template <int (*Operation)()>
int then_empty_storage() {
    int result = Operation();
    // Any other result leaves storage as the operation left it, and the result is passed on
    // unchanged.
    if (result == 0) {
        store().last_record = -1;
        store().last_space = -1;
    }
    return result;
}

// Turns a sort order into a function without parameters, the shape a menu table entry needs; each
// order used in the table gets its own instance.
template <char Order>
int sort_in() {
    return sort_catalog(Order);
}

// Labels and inserts go to the printer: it is checked first, once.
template <int (*Operation)()>
int after_printer_check() {
    check_printer();
    return Operation();
}

// The menu tables. Operations that are not part of the program yet stand as nullptr:
// their keys beep like unlisted ones.
constexpr menu_item MAIN_ITEMS[] = {
    {'1', 0, "1. Create File", 6, 25, create_file},
    {'2', 0, "2. Read in File from Diskette", 7, 25, read_catalog_interactive},
    {'3', 0, "3. Write File to Diskette", 8, 25, write_catalog},
    {'4', 0, "4. Change Master Filename", 9, 25, choose_master_file},
    {'5', 0, "5. Delete Diskid from File", 10, 25, then_empty_storage<delete_diskid_from_file>},
    {'6', 0, "6. Edit Comment Field", 11, 25, edit_comments},
    {'7', 0, "7. Replace/Add Diskette", 12, 25, then_empty_storage<replace_add_diskette>},
    {'8', 0, "8. Sort Options", 14, 25, nullptr, MENU_SORT},
    {'9', 0, "9. Display Options", 15, 25, nullptr, MENU_DISPLAY},
    {'A', 'a', "A. Miscellaneous Options", 16, 25, nullptr, MENU_MISC},
    {'D', 'd', "D. Execute DOS command", 17, 25, run_dos_command},
    {'H', 'h', "H. Process Fixed Disk File", 18, 25, process_fixed_disk_file},
};

// The keys that lead from menu to menu mean the same wherever they are listed: 8 is sort, 9 is
// display, A is miscellaneous.
constexpr menu_item SORT_ITEMS[] = {
    {'1', 0, "1. Sort by Filename,Size,Date,ID", 8, 24, sort_in<SORT_BY_NAME>},
    {'2', 0, "2. Sort by Fileextsn,Name,Size,Date,ID", 9, 24, sort_in<SORT_BY_EXT>},
    {'3', 0, "3. Sort by Diskid then Filename", 10, 24, sort_in<SORT_BY_DISKID>},
    {'4', 0, "4. Sort by Last Date Modified", 11, 24, sort_in<SORT_BY_DATE>},
    {'5', 0, "5. Sort on Comment Field", 12, 24, sort_in<SORT_BY_COMMENT>},
    {'6', 0, "6. Sort Diskette Space Summary", 13, 24, sort_in<SORT_SPACE>},
    {'9', 0, "9. Go to Display Options", 15, 24, nullptr, MENU_DISPLAY},
    {'A', 'a', "A. Miscellaneous Options", 16, 24, nullptr, MENU_MISC},
};

// C shares row 4 with item 1, further right at column 50. An entry's place on the screen comes
// from its own row and column, not from its position in the table.
constexpr menu_item DISPLAY_ITEMS[] = {
    {'1', 0, "1. Display Records", 4, 24, show_records},
    {'C', 'c', "C. Write Contents File", 4, 50, write_contents_file},
    {'2', 0, "2. Print Records", 5, 24, print_record_listing},
    {'3', 0, "3. Display Diskette Space Summary", 7, 24, show_space},
    {'4', 0, "4. Print Diskette Space Summary", 8, 24, print_space},
    {'5', 0, "5. Print Diskette Inserts", 10, 24, after_printer_check<print_inserts>},
    {'6', 0, "6. Change Lines/Page", 11, 24, ask_lines_per_page},
    {'7', 0, "7. Print Labels", 12, 24, after_printer_check<print_labels>},
    {'0', 0, "0. Change Label Spacing", 13, 24, ask_label_spacing},
    {'8', 0, "8. Go to Sort Options", 15, 24, nullptr, MENU_SORT},
    {'A', 'a', "A. Miscellaneous Options", 16, 24, nullptr, MENU_MISC},
};

constexpr menu_item MISC_ITEMS[] = {
    {'1', 0, "1. List Master Files on Diskette", 8, 24, show_master_files},
    {'2', 0, "2. Label a Diskette", 9, 24, label_diskette},
    {'3', 0, "3. Check Label/Rename Option", 10, 24, check_label_rename},
    {'4', 0, "4. Change cataloging drive", 11, 24, change_drive},
    {'8', 0, "8. Go to Sort Options", 13, 24, nullptr, MENU_SORT},
    {'9', 0, "9. Go to Display Options", 14, 24, nullptr, MENU_DISPLAY},
};

// Indexed directly by menu state, so the rows must stand in the order of the MENU_ constants. The
// main menu's -1 is never followed, because its Esc action is taken first.
constexpr menu_screen SCREENS[] = {
    {"MAIN MENU", 3, 35, 20, 25, "End Program", end_program, -1, MAIN_ITEMS},
    {"SORT OPTIONS MENU", 5, 32, 18, 24, "Return to Main Menu", nullptr, MENU_MAIN, SORT_ITEMS},
    {"DISPLAY OPTIONS", 2, 33, 18, 24, "Return to Main Menu", nullptr, MENU_MAIN, DISPLAY_ITEMS},
    {"MISCELLANEOUS OPTIONS", 5, 29, 16, 24, "Return to Main Menu", nullptr, MENU_MAIN, MISC_ITEMS},
};

}  // namespace

// Built on the first call and kept for the whole run; every caller shares this one object.
menu_loop_state& menus() {
    static menu_loop_state m;
    return m;
}

const menu_screen& menu_for(int state) {
    // A state out of range falls back to the main menu, which keeps the index inside the table.
    if (state < MENU_MAIN || state > MENU_MISC) state = MENU_MAIN;
    return SCREENS[state];
}

void draw_menu(int state) {
    const menu_screen& screen = menu_for(state);
    scr_clear();
    scr_puts(1, 36, ATTR_TITLE, "G E M B");
    scr_puts(screen.heading_row, screen.heading_col, ATTR_BRIGHT, screen.heading);
    for (const menu_item& item : screen.items) scr_puts(item.row, item.col, ATTR_NORMAL, item.caption);
    scr_puts(screen.esc_row, screen.esc_col, ATTR_BRIGHT, "Esc");
    // Four columns on leaves room for the three letters of Esc and a space: on the main menu, Esc
    // at 25 and its caption at 29.
    scr_puts(screen.esc_row, screen.esc_col + 4, ATTR_NORMAL, screen.esc_caption);
    draw_status_panel(0);
    if (menus().menu_state == MENU_DISPLAY) draw_print_settings();
}

// These four draw a menu without changing menu_state, so the next key is still looked up in the
// menu that the state names.
void draw_main_menu() { draw_menu(MENU_MAIN); }
void draw_sort_menu() { draw_menu(MENU_SORT); }
void draw_display_menu() { draw_menu(MENU_DISPLAY); }
void draw_misc_menu() { draw_menu(MENU_MISC); }

void show_version() { scr_puts(11, 6, ATTR_NORMAL, "VERSION 5.6"); }

// Handles exactly one key. The results of the operations are ignored: whatever happened, the next
// step draws the menu for the current state.
void menu_step() {
    menu_loop_state& m = menus();
    draw_menu(m.menu_state);
    // The version shows only until the first key, whichever key that is.
    if (!m.title_shown) show_version();
    int key = key_get();
    m.title_shown = true;

    const menu_screen& screen = menu_for(m.menu_state);
    if (key == KEY_ESC) {
        if (screen.esc_action) screen.esc_action();
        else m.menu_state = screen.esc_go_to;
        return;
    }
    for (const menu_item& item : screen.items) {
        // An other_key of 0 means there is no second key. Without that test, a key code of 0 would
        // match the first entry that has none.
        if (key != item.key && (item.other_key == 0 || key != item.other_key)) continue;
        // A menu target wins over an action, which is why entries that lead to a menu carry
        // nullptr as their action.
        if (item.go_to >= 0) {
            m.menu_state = item.go_to;
            return;
        }
        if (item.action) {
            item.action();
            return;
        }
        // A listed key with neither target nor action leaves the loop here and beeps like an
        // unlisted one.
        break;
    }
    error_beep();
}

void menu_loop() {
    // There is no exit condition; the program ends from inside a step, as when end_program calls
    // pc::terminate.
    for (;;) menu_step();
}

int change_drive() {
    scr_clear();
    scr_puts(1, 1, ATTR_NORMAL, "Enter new Drive Letter:");
    scr_attr(1, 24, ATTR_FIELD, 1);
    field_input(1, 24);
    std::string letter = scr_gets(1, 24, 1);
    // The cast to unsigned char matters because toupper is undefined for negative values, which a
    // plain char above 7Fh can have. A typed b is stored as B.
    for (char& c : letter) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    store().catalog_drive = letter;
    return 0;
}

int run_dos_command() {
    menu_loop_state& m = menus();
    scr_clear();
    scr_puts(1, 1, ATTR_NORMAL, "Enter DOS command:");
    scr_attr(1, 19, ATTR_FIELD, 30);
    // The previous command is put back in the field, so it can be run again or edited.
    scr_puts(1, 19, ATTR_FIELD, m.dos_command);
    field_input(1, 19);   // Esc ends the field like Enter: the command is run either way
    m.dos_command = scr_gets(1, 19, 30);

    scr_clear();
    scr_goto(1, 1);
    const std::string command = m.dos_command;
    int start_error = 0;
    // A negative status means the command could not be started, and start_error then tells why.
    int status = pc::console().shell_out([&] { return pc::run_command(command, start_error); });
    // DOS reports whether the interpreter ran, not how the command itself ended: the DOS
    // error number when it could not be started (2 when it is not there), FFFFh when there
    // was no memory to start it.
    unsigned code = status >= 0 ? 0u : start_error == 8 || start_error == 0 ? 0xFFFFu : unsigned(start_error);

    int row = 0, col = 0;
    scr_where(row, col);
    // The message built below is 45 characters long from column 1, so the cursor waits right
    // behind it at column 46.
    scr_goto(row, 46);
    char line[64];
    // A command that started gives 0000h, an interpreter not found (error 2) gives 0002h, and lack
    // of memory (error 8) gives ffffh.
    std::snprintf(line, sizeof line, "Return code = %04xh,Press any key to continue", code);
    scr_puts(row, 1, ATTR_NORMAL, line);
    key_get();
    // The command's output is on the terminal but not in video memory.
    pc::console().invalidate();
    return 0;
}

int end_program() {
    scr_clear();
    scr_goto(1, 1);
    // With no unsaved comment edits the program ends here, without a question.
    if (!store().comments_edited) pc::terminate(0);
    // Column 31 is just behind the 30 characters of the question on row 3, where the answer is
    // awaited.
    scr_goto(3, 31);
    error_beep();
    scr_puts(1, 1, ATTR_NORMAL, "You Edited the Comments in Storage but did not");
    scr_puts(2, 1, ATTR_NORMAL, "Write them back to the File");
    scr_puts(3, 1, ATTR_NORMAL, "Enter Q to Quit without Saving");
    int key = key_get();
    if (key == 'Q' || key == 'q') pc::terminate(0);
    // Any key but Q comes back here; menu_state is untouched, so the main menu returns with the
    // edits still in storage.
    return 1;
}
