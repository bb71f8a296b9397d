/*
 * Writes the listing of the diskette in the cataloging drive to a file called contents on that
 * same drive. Consent to overwrite comes first, then the label check and, if needed, a sort by
 * DISKID; only then is the file opened. The heading and line layout are the ones the record
 * listing uses.
 */
#include "gemb/print/contents.h"

#include "gemb/console/dos.h"
#include "gemb/console/keyboard.h"
#include "gemb/console/screen.h"
#include "gemb/print/listing.h"
#include "gemb/print/print_job.h"
#include "gemb/scan/labels.h"
#include "gemb/store/record_store.h"
#include "gemb/view/sort.h"

namespace {

// Asks before an existing CONTENTS file is overwritten: true to go on.
bool may_overwrite(const std::string& path) {
    find_buffer found;
    uint16_t first_call = 0;
    std::string name, ext;
    // Only DOS_NO_MORE_FILES counts as no old file; any other result of the search leads to the
    // question.
    if (dir_find(path, found, 0, first_call, name, ext) == DOS_NO_MORE_FILES) return true;
    scr_clear();
    error_beep();
    scr_puts(1, 1, ATTR_NORMAL, "The diskette already contains a file called CONTENTS");
    scr_puts(2, 1, ATTR_NORMAL, "If you continue, the file will be overwritten");
    scr_puts(4, 1, ATTR_NORMAL, "Press C to continue");
    scr_goto(4, 21);
    int key = key_get();
    return key == 'C' || key == 'c';
}

// The file is written whole when it is closed; a diskette left without a free cluster
// may still have been too small for it.
void warn_if_diskette_full() {
    const std::string& drive = store().catalog_drive;
    if (drive.empty()) return;
    uint16_t error = 0, bytes_per_sector = 0, sectors_per_cluster = 0, free_clusters = 0;
    // Drives are numbered from 0 here, so "A" gives 0 and "B" gives 1.
    drive_space(error, bytes_per_sector, sectors_per_cluster, free_clusters, drive[0] - 'A');
    if (error != 0 || free_clusters != 0) return;
    scr_clear();
    error_beep();
    scr_puts(1, 1, ATTR_NORMAL, "There may not have been enough space to");
    scr_puts(2, 1, ATTR_NORMAL, "write out the CONTENTS file, press any key to continue");
    scr_goto(2, 56);
    key_get();
}

}  // namespace

int write_contents_file() {
    record_store& s = store();
    const std::string path = s.catalog_drive + ":contents";
    if (!may_overwrite(path)) return 1;
    label_check(ASK_MODE);
    if (!s.sorted_by.diskid) {
        sort_catalog(SORT_BY_DISKID);
        scr_clear();
    }

    printing().output_is_file = true;
    print_job out;
    if (!out.open(path)) return 1;
    // With no records the file is still opened and closed, but it gets no heading and the space
    // check is skipped.
    if (s.last_record >= 0) {
        print_heading(out);
        for (int i = 0; i <= s.last_record; i++) {
            const catalog_record& r = s.records[static_cast<size_t>(i)];
            if (field_copy(r.diskid.data(), 8) == s.current_diskid) out.text(listing_line(r));
        }
    }
    if (!out.close()) return 1;
    // Has to follow close, because the file takes up its clusters only then.
    if (s.last_record >= 0) warn_if_diskette_full();
    return 0;
}

int print_records(print_mode mode) { return mode == PRINT_CONTENTS ? write_contents_file() : print_record_listing(); }
