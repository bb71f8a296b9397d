// Listings of more than a screen: 22 lines (3 to 24) at a time, then -MORE- on line 25.
#pragma once

#include <string>

constexpr int PAGER_FIRST_ROW = 3;   // 1-based
constexpr int PAGER_ROWS = 22;

struct PagerState {
    int lines_shown = 0;            // since the last page start
    int end_row = 0, end_col = 0;   // where the last line shown ends (0-based)
};
PagerState& pager_state();

void pager_reset();
// Shows one line (tabs expanded to multiples of 8); false when the user quit the listing.
bool pager_line(const std::string& text);
