// WAIT in its forms and TIMEOUT. They run the main loop while they wait, sleep on the
// line and the keyboard while nothing comes (so a character is seen the moment it
// arrives, and an idle wait costs no CPU), and end at their next step when the script is
// asked to stop.
#pragma once

#include "kiv/script/compiler.h"

// WAIT n, WAIT n FOR s, WAIT FOR s or WAIT UNTIL t, as a statement or a condition: the
// result (true when the text came; WAIT n and WAIT UNTIL are true, an invalid time false).
bool run_wait(const ScriptNode* wait);
// Until the line has been quiet for n + 1 tenths of a second.
void run_timeout(const ScriptNode* timeout);
