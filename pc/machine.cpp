/*
 * Keeps the one shared Machine and ends programs by throwing.
 */
#include "pc/machine.h"

namespace pc {

Machine& machine() {
    // Built on first call, its pointers null until a host sets them.
    static Machine m;
    return m;
}

void terminate(int status) { throw ProgramExit{status}; }

}  // namespace pc
