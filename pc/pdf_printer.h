// A dot-matrix printer on paper that anyone can print: the bytes meant for an
// Epson-compatible printer are laid out as that printer would print them and written as
// a PDF, in the built-in Courier fonts, on pages of 8.5 x 11 inches.
//
// The printer model: the top of form is the top of each page and column 1 stands three
// pica columns (0.3 inch) from its left edge, so that `pdftotext -fixed 7.2` gives the
// printed text back column for column. Pica is 10 characters per inch, elite 12, condensed
// about 17 (SI or ESC SI; DC2 ends it), double width halves the pitch (SO and ESC SO for
// the rest of the line, ended by DC4 or the line end; ESC W n for good), emphasized and
// double-strike print bold (ESC E/F, ESC G/H), ESC S n and ESC T print sub- and
// superscripts at half height and full width. Lines are 1/6 inch apart unless ESC 0, 1,
// 2, 3 n or A n say otherwise; ESC J n advances n/216 inch at once. LF also returns the
// carriage, FF goes to the top of the next page, a line that runs past 8 inches goes on
// at the next line, and paper that runs past the end of a page goes on onto the next, as
// continuous paper does; a line that would cross the bottom edge of a page is printed at the
// top of the next. Other escape sequences are read whole and leave no mark.
#pragma once

#include <string>

namespace pc {

// The PDF of a print job: every page that received ink, and the blank pages between them
// (a job that prints nothing gives one blank page).
std::string render_printer_pdf(const std::string& bytes);

// Renders `bytes` and puts the PDF in place of the host file `path` as a whole: an old
// file stays as it was if the new one cannot be written. When `path` is a folder, the
// PDF is a new file in it, print-001.pdf, print-002.pdf and so on.
bool write_printer_pdf(const std::string& path, const std::string& bytes);

}  // namespace pc
