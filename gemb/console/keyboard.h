// Keys, the one-line input field editor, and the speaker.
#pragma once

// A key is 1..255 for a typed character, 256 + scan code for an extended key.
constexpr int KEY_BACKTAB = 271;
constexpr int KEY_ALT_T = 276;
constexpr int KEY_ALT_S = 287;
constexpr int KEY_ALT_D = 288;
constexpr int KEY_ALT_X = 301;
constexpr int KEY_ALT_C = 302;
constexpr int KEY_HOME = 327;
constexpr int KEY_UP = 328;
constexpr int KEY_PGUP = 329;
constexpr int KEY_LEFT = 331;
constexpr int KEY_RIGHT = 333;
constexpr int KEY_END = 335;
constexpr int KEY_DOWN = 336;
constexpr int KEY_PGDN = 337;
constexpr int KEY_INS = 338;
constexpr int KEY_DEL = 339;
constexpr int KEY_CTRL_PGDN = 374;
constexpr int KEY_CTRL_PGUP = 388;

constexpr int KEY_BACKSPACE = 8;
constexpr int KEY_TAB = 9;
constexpr int KEY_ENTER = 13;
constexpr int KEY_ESC = 27;

// Waits for a key, as DOS console input without echo. Ctrl-C (Ctrl-Break) ends the
// program, as DOS's break handling does.
int key_get();
bool key_ready();
int key_flush();

// Edits a field on the screen from (row, col) until Enter (0) or Esc (1). The result is
// read back off the screen with scr_gets.
int field_input(int row, int col);

int beep(int frequency, int units);
int error_beep();
