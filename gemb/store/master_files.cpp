/*
 * Asks for a master filename, checks it and lists the .DAT files found. A choice is repeated until
 * the name passes the check, and only then are the two file names derived from it. The list
 * drawing is shared by the prompt and the menu display, which differ in the first row they give
 * it.
 */
#include "gemb/store/master_files.h"

#include "gemb/console/dos.h"
#include "gemb/console/keyboard.h"
#include "gemb/console/screen.h"
#include "gemb/store/record_store.h"
#include "pc/dos_names.h"

#include <cctype>

namespace {

constexpr int PER_COLUMN = 10, COLUMNS = 6, COLUMN_STEP = 14;

}  // namespace

int choose_master_file() {
    record_store& s = store();
    // An earlier choice is dropped first, or the loop below would not ask at all.
    s.master_name.clear();
    while (s.master_name.empty()) {
        scr_clear();
        scr_puts(1, 1, ATTR_TITLE, "Master Files on default diskette");
        list_master_files(2);
        scr_puts(24, 1, ATTR_NORMAL, "Select one of these or new one:");
        scr_attr(24, 32, ATTR_FIELD, MASTER_NAME_MAX);
        field_input(24, 32);
        s.master_name = scr_gets(24, 32, MASTER_NAME_MAX);
        if (!master_name_usable(s.master_name)) {
            error_beep();
            s.master_name.clear();
        }
    }
    make_file_names();
    return 0;
}

bool master_name_usable(const std::string& name) {
    if (name.size() > MASTER_NAME_MAX) return false;
    // A drive letter may name where the catalog is kept ("B:CAT").
    const bool drive = name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]));
    const std::string file = drive ? name.substr(2) : name;
    if (file.empty() || file.find('.') != std::string::npos) return false;
    // Only the first eight characters are checked, so a ten-character name without a drive letter
    // can pass on those eight.
    return pc::fcb_form(file.substr(0, 8)).has_value();
}

int list_master_files(int first_row) {
    find_buffer buffer;
    uint16_t first = 0;
    std::string name, ext;
    int shown = 0;
    while (dir_find("*.dat", buffer, 0, first, name, ext) != DOS_NO_MORE_FILES) {
        // Tested only once a further file is found, so exactly 60 names bring no message.
        if (shown == PER_COLUMN * COLUMNS) {
            // Six columns are all the screen has; say that the list goes on.
            scr_puts(first_row + PER_COLUMN, 1, ATTR_NORMAL, "... and more master files than fit here");
            break;
        }
        // Columns fill downwards: with 23 names shown, the next goes 3 rows below the first row,
        // at column 1 + 14 * 2 = 29.
        scr_puts(first_row + shown % PER_COLUMN, 1 + COLUMN_STEP * (shown / PER_COLUMN), ATTR_NORMAL, name);
        shown++;
    }
    return 0;
}

int show_master_files() {
    scr_clear();
    cursor_hide();
    scr_puts(1, 1, ATTR_TITLE, "Master files on default diskette");
    scr_puts(25, 1, ATTR_NORMAL, "Press any key to continue");
    scr_goto(25, 26);
    cursor_show();
    list_master_files(3);
    key_get();
    return 0;
}
