#include "kiv/app/program_state.h"

#include "kiv/app/startup.h"
#include "kiv/command/command_line.h"
#include "kiv/core/emulator.h"
#include "kiv/core/escape.h"
#include "kiv/core/kbd_queue.h"
#include "kiv/core/keys.h"
#include "kiv/core/kiv_settings.h"
#include "kiv/core/line_editor.h"
#include "kiv/core/serial_driver.h"
#include "kiv/core/term_state.h"
#include "kiv/core/transfer_state.h"
#include "kiv/script/script_context.h"
#include "kiv/script/compiler.h"

void program_state_reset() {
    while (script_context().pool || script_context().outer) script_context_end();
    serial_driver().line.reset();
    serial_driver() = SerialDriver{};
    term_state() = TermState{};
    settings() = KivSettings{};
    transfer() = TransferState{};
    kbd_queue() = ByteQueue(KBD_QUEUE_SIZE);
    line_editor_state() = LineEditor{};
    key_definitions().first.reset();
    command_mode() = CommandMode{};
    emu() = EmuScreen{};
    escape() = EscapeState{};
    core_seams_install();
    term_set_type(TERM_VT100);
    emu_goto(1, 1);
}
