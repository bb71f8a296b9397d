/*
 * Holds the one shared TermState, built on the first call.
 */
#include "kiv/core/term_state.h"

TermState& term_state() {
    static TermState t;
    return t;
}
