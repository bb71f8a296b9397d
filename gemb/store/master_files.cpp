// Stand-in until the catalog files land: asks for the name without listing the files.
#include "gemb/store/master_files.h"

#include "gemb/console/keyboard.h"
#include "gemb/console/screen.h"
#include "gemb/store/record_store.h"

int choose_master_file() {
    store().master_name.clear();
    while (store().master_name.empty()) {
        scr_clear();
        scr_puts(1, 1, ATTR_TITLE, "Master Files on default diskette");
        scr_puts(24, 1, ATTR_NORMAL, "Select one of these or new one:");
        scr_attr(24, 32, ATTR_FIELD, 10);
        field_input(24, 32);
        store().master_name = scr_gets(24, 32, 10);
        if (store().master_name.empty()) error_beep();
    }
    make_file_names();
    return 0;
}
