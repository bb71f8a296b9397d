// What the running of scripts keeps between statements: whether the running script has
// been asked to stop (by Stop Script, or memory running out), looked at before every
// statement and at every step of a wait; and whether a trace line is still open.
#pragma once

struct RunState {
    bool stop = false;
    bool trace_line = false;   // a trace line was begun and wants its CR LF
};
RunState& run_state();

// Asks the running script to stop: it ends before its next statement, and a WAIT,
// TIMEOUT or WAIT UNTIL ends at its next step. Stop Script calls this.
void script_stop();
// True from script_stop until the next run starts.
bool script_stop_requested();
