// kiv's video layer: the BIOS video services on page 0 and direct access to the cells of
// video memory, which the emulation draws into.
#pragma once

#include <cstdint>

constexpr int VID_COLS = 80;
constexpr int VID_ROWS = 25;
constexpr int VID_CELLS = VID_COLS * VID_ROWS;
constexpr int VID_SCROLL_UP = 6, VID_SCROLL_DOWN = 7;
constexpr uint16_t VID_SEGMENT_MONO = 0xB000, VID_SEGMENT_COLOUR = 0xB800;

struct VideoState {
    uint16_t vid_segment = VID_SEGMENT_COLOUR;
    int page = 0;
};
VideoState& video_state();

// Picks the segment from the BIOS equipment word (bits 4-5 = 11b: monochrome).
void vid_detect();
// Positions are row x 256 + column, both 0-based.
void vid_goto(int pos);
int vid_where();
// Writes straight into video memory from the cursor on, running on into the next rows,
// cut at the last cell of the screen; the cursor ends after the text. No control codes.
void vid_puts_attr(const char* text, uint8_t attr);
void vid_puts(const char* text);
// `count` cells from the cursor on (BIOS function 9); the cursor does not move.
void vid_fill(uint8_t ch, uint8_t attr, int count);
// Blanks from the cursor to the end of its row and n - 1 further rows, in attribute 7.
void vid_clear_lines(int n);
// BIOS function 6 (up) or 7 (down) on the window between two positions.
void vid_scroll(int function, int rows, uint8_t attr, int top_left, int bottom_right);
// Cell copies inside video memory; overlapping ranges are copied correctly. Cells are
// indexed row x 80 + column; ranges are cut to the screen.
void vid_move(int source_cell, int count, int dest_cell);
// Two bytes a cell (character, attribute).
void vid_save(int cell, int count, uint8_t* buffer);
void vid_restore(int cell, int count, const uint8_t* buffer);
