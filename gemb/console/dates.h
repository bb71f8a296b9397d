// The two-character year of the catalog's records and texts.
//
// Years 1900-1999 are written as "%2d" of year - 1900, as they always were (" 5", "84").
// From 2000 on the first character is a letter for the decade after 2000 and the second
// the year's last digit: 2000 is "A0", 2019 "B9", 2024 "C4", up to 2259 "Z9". Letters
// come after digits in byte order, so a sort on the field puts 2024 after 1999, and every
// line keeps its 62 bytes. Every writer, reader, display and listing goes through these.
#pragma once

#include <array>
#include <string>

// The field for a year; years before 1900 are written as 1900, after 2259 as 2259.
std::array<char, 2> year_field(int year);
// The year a field stands for, or -1 when it holds something else.
int field_year(const char* field);
// The year as a text of two characters.
std::string year_text(int year);
// The calendar year of a DOS date word ((date AND FE00h) / 512 + 1980).
int dos_date_year(unsigned date);
