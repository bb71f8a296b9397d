// Choosing the master filename and listing the master files (*.DAT) of the default drive.
#pragma once

#include <string>

// Asks for the master filename until one is typed, showing the files present.
int choose_master_file();
// Writes the names of the master files from row `first_row`: ten to a column, six
// columns 14 apart.
int list_master_files(int first_row);
// Miscellaneous menu "1. List Master Files on Diskette".
int show_master_files();

// Whether DOS can make files of the master filename: at most 10 characters, an optional
// drive letter ("B:CAT"), then a name of which DOS keeps 8 characters and none that it
// refuses in a name (a full stop, a blank, a path, a wild card).
bool master_name_usable(const std::string& name);
