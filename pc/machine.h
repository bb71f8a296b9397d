// The machine the programs run on: one console, clock and speaker for the process.
// `main` installs the real host; tests install the headless one.
#pragma once

#include "pc/clock.h"
#include "pc/console.h"
#include "pc/speaker.h"

#include <stdexcept>

namespace pc {

struct Machine {
    Console* console = nullptr;
    Clock* clock = nullptr;
    Speaker* speaker = nullptr;
};

Machine& machine();
inline Console& console() { return *machine().console; }
inline Clock& clock() { return *machine().clock; }
inline Speaker& speaker() { return *machine().speaker; }

// Ends the program with an exit status. It unwinds to `main` (or to a test), which gives
// the terminal back; nothing below `main` calls exit().
struct ProgramExit {
    int status;
};
[[noreturn]] void terminate(int status);

// Thrown by the headless host when a program asks for a key after its script ran out, so
// that a test fails instead of hanging.
struct KeysExhausted : std::runtime_error {
    KeysExhausted() : std::runtime_error("the program asked for a key after the script ran out") {}
};

}  // namespace pc
