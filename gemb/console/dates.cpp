/*
 * Converts years to and from the catalog's two-character field; field_year undoes year_field for
 * 1900 to 2259.
 */
#include "gemb/console/dates.h"

#include <algorithm>

std::array<char, 2> year_field(int year) {
    year = std::clamp(year, 1900, 2259);
    if (year < 2000) {
        int y = year - 1900;
        return {y < 10 ? ' ' : static_cast<char>('0' + y / 10), static_cast<char>('0' + y % 10)};
    }
    int y = year - 2000;
    // 2024 leaves y = 24, giving 'A' + 2 and '0' + 4, "C4"; the clamp keeps the letter within 'Z'.
    return {static_cast<char>('A' + y / 10), static_cast<char>('0' + y % 10)};
}

int field_year(const char* field) {
    char c0 = field[0], c1 = field[1];
    if (c1 < '0' || c1 > '9') return -1;
    if (c0 == ' ') return 1900 + (c1 - '0');
    if (c0 >= '0' && c0 <= '9') return 1900 + (c0 - '0') * 10 + (c1 - '0');
    if (c0 >= 'A' && c0 <= 'Z') return 2000 + (c0 - 'A') * 10 + (c1 - '0');
    return -1;
}

std::string year_text(int year) {
    auto f = year_field(year);
    return std::string(f.data(), 2);
}

// The top seven bits count years from 1980: 5800h / 512 = 44, so 2024.
int dos_date_year(unsigned date) { return static_cast<int>((date & 0xFE00u) / 512 + 1980); }
