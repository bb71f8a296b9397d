// The main polling loop of terminal mode and the timing built on it.
//
// Bytes flow one way: the line -> the receive ring (serial_driver.h) -> these passes ->
// the emulation (emulator.h) -> video memory -> the host's renderer.
#pragma once

#include "kiv/core/term_state.h"

#include <cstdint>

constexpr int FLOW_XOFF_FREE_CELLS = 200;   // fewer free ring cells than this sends XOFF
constexpr uint8_t XON = 17, XOFF = 19;
constexpr int XOFF_REPEAT_MS = 10;           // the pace of XOFF while the ring stays nearly full
// While received text streams, term_poll asks the terminal for a key on every
// KEY_CHECK_PASSES-th pass, reads the line again after PUMP_TAKEN_CHARS characters, and
// looks at the clock for a screen flush every PRESENT_CHECK_CHARS characters.
constexpr int KEY_CHECK_PASSES = 64;
constexpr int PUMP_TAKEN_CHARS = 1024;
constexpr int PRESENT_CHECK_CHARS = 32;

// One pass: at most one keystroke, one byte transmitted (or XOFF/XON), one character
// received and shown. Returns -1 when nothing was received, 1 when the character taken
// equals `wanted` (7 bits) or wanted is -1, else 0.
int term_poll(int wanted);
// The pass of the main loop itself: the keyboard once, the line read as far as the ring
// takes it, and then every character in the ring shown, with a queued byte sent between
// characters as term_poll would send it. Returns -1 when nothing was received, else 0.
int term_poll_piece();
// Passes of term_poll until it returns 1 (result 1) or `tenths` tenths of a second passed
// (result 0). While nothing happens it blocks on the line and the keyboard.
int wait_char(int wanted, int tenths);
// Until no character has arrived for `tenths` tenths of a second.
void wait_quiet(int tenths);
void calibrate_timing();
// The main loop: term_poll_piece for ever, blocking while the line and the keyboard are idle.
[[noreturn]] void main_loop();

// Blocks until a key or line data arrives or `timeout_ms` passes (-1: no limit), after
// showing the screen. The wait primitive of every loop that would otherwise spin.
void term_idle(int timeout_ms);
// Whether a pass could do anything now without new input: a byte waits to go out.
bool term_can_transmit();
