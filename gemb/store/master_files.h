// Choosing the master filename and listing the master files of the default drive.
#pragma once

int choose_master_file();
int list_master_files(int first_row);
int show_master_files();
