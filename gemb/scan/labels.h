// Diskette labels: a catalogued diskette carries its DISKID, as its volume label
// ("GAMES   LBL") or, on a diskette without one, as the name of a file GAMES.LBL.
// The program reads and renames both kinds and creates only volume labels.
#pragma once

#include <string>

// The three ways label_check is used.
enum label_mode {
    LABEL_MODE,   // "2. Label a Diskette": an unlabeled diskette is labeled at once
    ASK_MODE,     // Replace/Add and the CONTENTS file: asks before labeling
    CHECK_MODE,   // "3. Check Label/Rename Option": an unlabeled diskette is only reported
};

// The label of the diskette in the cataloging drive, as the convention reads it.
struct diskette_label {
    bool found = false;
    bool volume = false;    // a volume label; else a label file *.LBL
    std::string diskid;     // the first 8 characters, cut at the first blank
};

// Looks for the volume label of the cataloging drive, else the first *.LBL file.
diskette_label find_label();

// Shows the diskette's label and offers to rename it, or asks for a DISKID for an
// unlabeled diskette (and labels it, in label mode and on a yes in ask mode). Leaves
// store().current_diskid: the label, the new name or the DISKID typed; check mode on an
// unlabeled diskette leaves it alone.
void label_check(label_mode mode);

// The kind of label the last label_check found: true for a volume label.
bool last_label_was_volume();

// Writes `diskid` as the volume label of the cataloging drive. Empty when it was made,
// else why not (a DISKID DOS cannot take as a name, a diskette that cannot be written):
// the diskette then keeps what it has.
std::string create_label(const std::string& diskid);

// The line that says a label was not made, with its reason.
std::string not_labeled_text(const std::string& reason);

// The miscellaneous menu's rows.
int label_diskette();       // "2. Label a Diskette"
int check_label_rename();   // "3. Check Label/Rename Option"
