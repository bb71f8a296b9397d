// The CONTENTS file: the catalog's listing of one diskette, written onto that diskette in
// the cataloging drive, with the catalog's dates, sizes and comments.
#pragma once

// "C. Write Contents File". Returns 0 when the file was written, 1 when the user kept the
// old one or the write failed.
int write_contents_file();

enum print_mode { PRINT_LISTING, PRINT_CONTENTS };

// The record listing (PRINT_LISTING, "2. Print Records"), or in its second mode the
// CONTENTS file of the diskette in the cataloging drive.
int print_records(print_mode mode);
