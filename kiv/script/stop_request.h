// Whether the running script has been asked to stop: set by Stop Script and by memory
// running out, looked at before every statement and at every step of a wait.
#pragma once

struct StopRequest {
    bool stop = false;
};
StopRequest& stop_request();

// Asks the running script to stop: it ends before its next statement, and a WAIT,
// TIMEOUT or WAIT UNTIL ends at its next step. Stop Script calls this.
void script_stop();
// True from script_stop until the next run starts.
bool script_stop_requested();
