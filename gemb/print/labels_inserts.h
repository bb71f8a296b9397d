// Diskette labels and sleeve inserts on an Epson-compatible printer: for every DISKID in
// storage, the names of its files in small print, straight to PRN.
#pragma once

#include <string>

// Printer control codes.
namespace epson {
constexpr const char* SUBSCRIPT_ON = "\x1bS\x01";
constexpr const char* SUBSCRIPT_OFF = "\x1bT";
constexpr const char* LINE_SPACING_17 = "\x1b" "3\x11";
constexpr const char* CONDENSED_ON = "\x0f";
constexpr const char* CONDENSED_OFF = "\x12";
constexpr const char* DOUBLE_WIDTH_LINE = "\x0e";
constexpr const char* EMPHASIZED_ON = "\x1b" "E";
constexpr const char* EMPHASIZED_OFF = "\x1b" "F";
constexpr const char* FORM_FEED = "\x0c";
// ESC J n: advance the paper n/216 inch now.
std::string advance(int n);
}  // namespace epson

constexpr int LABEL_NAMES = 50;       // ten rows of five names
constexpr int INSERT_NAMES = 114;     // 23 rows of five, the last place left empty
constexpr int INSERT_ROWS = 23;

struct label_run_state {
    std::string diskid;          // the DISKID of the group being collected
    bool select = false;         // ask before each label or insert
    bool half_page = false;      // the next insert goes on the lower half of the page
    int count = 0;               // name table entries filled
};

label_run_state& label_run();

// "7. Print Labels" and "5. Print Diskette Inserts". Return 0 when the run ended, 1 when
// it was cancelled or had nothing to print.
int print_labels();
int print_inserts();
// "0. Change Label Spacing": a number from 1 to 255, asked until one is typed.
int ask_label_spacing();
// The bytes remaining of the diskette `diskid` for labels and inserts: the last space
// entry with that DISKID, or 999999 when there is none.
float label_space(const std::string& diskid);
