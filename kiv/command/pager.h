// Listings of more than a screen: 22 lines (3 to 24) at a time, then -MORE- on line 25.
#pragma once

#include <string>

constexpr int PAGER_FIRST_ROW = 3;   // 1-based
constexpr int PAGER_ROWS = 22;

void pager_reset();
// Shows one line (tabs expanded to multiples of 8); false when the user quit the listing.
bool pager_line(const std::string& text);
