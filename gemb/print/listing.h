// The printed listings of the records and of the diskette space, the choice of their
// output (a printer device or a file), the printer-ready check, lines per page and
// cancelling with Esc.
#pragma once

#include <string>

class print_job;
struct catalog_record;

struct print_state {
    std::string output_name;       // as typed, upper case
    bool output_is_file = false;
    int line_counter = 0;          // lines written on the current page
    bool cancel = false;           // Esc was pressed since the previous poll
};

print_state& printing();

// Asks for the output name: 1 when the user pressed Esc, 0 when a name was accepted.
int choose_output();
// Reports a printer that is not ready, once, and waits for a key.
int check_printer();
// "2. Print Records": the record listing to the chosen output.
int print_record_listing();
int print_space();
int ask_lines_per_page();
int show_cancel_hint();
int poll_cancel();
// The record listing heading; sets the line counter to 6.
int print_heading(print_job& out);
// A record as one line of the listing, "\n" included.
std::string listing_line(const catalog_record& r);
// A decimal number typed into a field, as a whole number: leading blanks skipped, the
// conversion stops at the first character that is not part of the number, no number is 0.
long field_number(const std::string& text);
// The bytes remaining of the first (or, with `last`, the last) space entry whose DISKID
// (up to its first blank) is `diskid`; false when there is none.
bool space_of(const std::string& diskid, bool last, float& bytes);
