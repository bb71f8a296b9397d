// The full-screen comment editor over the records in storage: 17 records a page, the
// comment (or, after Alt-T, the DISKID) of the current line edited on the screen itself,
// delete marks, ditto, and saving the file without leaving.
#pragma once

// Main menu "6. Edit Comment Field". Returns 0 when the user leaves with Esc (or, with no
// records in storage, after the notice).
int edit_comments();
