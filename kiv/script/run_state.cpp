/*
 * Holds the stop and trace-line flags in one function-local static.
 */
#include "kiv/script/run_state.h"

RunState& run_state() {
    static RunState s;
    return s;
}

void script_stop() { run_state().stop = true; }
bool script_stop_requested() { return run_state().stop; }
