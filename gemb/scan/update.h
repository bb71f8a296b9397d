// Replace/Add Diskette: diskettes compared with what the catalog holds about them (files
// gone dropped, files still there refreshed with their comments kept, new files added,
// free space renewed); and Delete Diskid from File.
//
// Both build the new catalog in storage and replace the two files as one pair only when
// everything has been written, so a failure leaves the old catalog byte for byte.
#pragma once

enum update_mode {
    UPDATE_REPLACE,   // main menu "7. Replace/Add Diskette"
    UPDATE_DELETE,    // main menu "5. Delete Diskid from File"
};

// 1 when the user declined before anything was changed (storage kept), else 0 (the menu
// loop then empties storage).
int update_catalog(update_mode mode);
int replace_add_diskette();
int delete_diskid_from_file();

// The delete dialogue: asks for the DISKIDs and rewrites the catalog without them.
void delete_diskids();
