// The local line editor of terminal mode (the End key) and the history of typed lines.
#pragma once

#include <array>
#include <cstdint>
#include <string>

constexpr int EDIT_LINE_MAX = 80;
constexpr int HISTORY_SLOTS = 24;

struct LineEditor {
    std::string buffer;        // at most EDIT_LINE_MAX characters
    int position = 0;
    bool insert = false;
    std::array<std::string, HISTORY_SLOTS> line_history{};
    int history_index = 0;
};

LineEditor& line_editor_state();
void line_editor();
void line_record(uint8_t byte);
