// The CONTENTS file: the catalog's listing of one diskette, written onto that diskette in
// the cataloging drive, with the catalog's dates, sizes and comments.
#pragma once

// "C. Write Contents File". Returns 0 when the file was written, 1 when the user kept the
// old one or the write failed.
int write_contents_file();
