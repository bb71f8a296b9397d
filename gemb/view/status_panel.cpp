/*
 * Writes the status fields straight from storage at fixed screen positions. Neither function
 * clears the screen first, so the numbers are padded to a fixed width to cover a longer value
 * already there.
 */
#include "gemb/view/status_panel.h"

#include "gemb/console/dos.h"
#include "gemb/console/screen.h"
#include "gemb/store/record_store.h"

namespace {

// The sort orders the status panel names, in the order it looks for them.
const char* sort_name(const sort_indicator& s) {
    if (s.name) return "Filename";
    if (s.date) return "Date";
    if (s.diskid) return "Diskid";
    if (s.comment) return "Comments";
    if (s.ext) return "Extnsion";
    return "?";
}

}  // namespace

void draw_status_panel(int mode) {
    const record_store& s = store();
    scr_puts(24, 63, ATTR_NORMAL, "# in Storage");
    // last_record is an index, so an empty storage, at -1, shows as 0.
    scr_puts(24, 76, ATTR_FIELD, formatted("%3d", s.last_record + 1));
    scr_puts(23, 48, ATTR_NORMAL, "Your Storage Allows");
    scr_puts(23, 68, ATTR_FIELD, formatted("%3d", s.record_capacity));
    scr_puts(23, 72, ATTR_NORMAL, "Records");
    scr_puts(23, 1, ATTR_NORMAL, "sorted by:");
    scr_puts(23, 11, ATTR_FIELD, sort_name(s.sorted_by));
    scr_puts(24, 1, ATTR_NORMAL, "Master File");
    scr_puts(24, 13, ATTR_FIELD, s.data_file_name);
    scr_puts(24, 30, ATTR_NORMAL, "Cataloging Drive");
    scr_puts(24, 47, ATTR_FIELD, s.catalog_drive);
    if (mode == 0) scr_puts(21, 1, ATTR_NORMAL, "Type the Number of Your Choice:");
    // The choice prompt fills columns 1 to 31, so this puts the cursor right after it; mode 1 gets
    // the same position without the text.
    scr_goto(21, 32);
}

void draw_print_settings() {
    const record_store& s = store();
    scr_puts(20, 1, ATTR_NORMAL, "Lines/Page =");
    scr_puts(20, 14, ATTR_FIELD, formatted("%4d", s.lines_per_page));
    scr_puts(20, 19, ATTR_NORMAL, "0 for continuous printing");
    scr_puts(20, 58, ATTR_NORMAL, "Label Spacing is");
    scr_attr(20, 75, ATTR_FIELD, 3);
    scr_puts(20, 75, ATTR_FIELD, formatted("%3d", s.label_spacing));
}
