/*
 * Holds the stop flag in one static that both functions share.
 */
#include "kiv/script/stop_request.h"

StopRequest& stop_request() {
    static StopRequest s;
    return s;
}

void script_stop() { stop_request().stop = true; }
bool script_stop_requested() { return stop_request().stop; }
