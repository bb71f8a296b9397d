#include "kiv/app/program_state.h"

#include "kiv/app/startup.h"
#include "kiv/command/command_line.h"
#include "kiv/command/pager.h"
#include "kiv/core/console_io.h"
#include "kiv/core/emulator.h"
#include "kiv/core/escape.h"
#include "kiv/core/kbd_queue.h"
#include "kiv/core/keys.h"
#include "kiv/core/kiv_settings.h"
#include "kiv/core/line_editor.h"
#include "kiv/core/serial_driver.h"
#include "kiv/core/term_state.h"
#include "kiv/core/transfer_state.h"
#include "kiv/core/video.h"
#include "kiv/script/compiler.h"
#include "kiv/script/lexer.h"
#include "kiv/script/run_state.h"
#include "kiv/script/script_context.h"
#include "kiv/transfer/text_transfer.h"
#include "kiv/transfer/transfer_commands.h"
#include "kiv/transfer/transfer_files.h"
#include "kiv/transfer/xmodem.h"

#include "pc/serial.h"

#include <cstdio>

// The hooks the main loop hands the serial driver and the transmit queue's waits are
// installed once, when the program starts, and stay.
void program_state_reset() {
    // What holds a file or a script's memory lets go of it first.
    while (script_context().pool || script_context().outer) script_context_end();
    if (transfer_file().file) std::fclose(transfer_file().file);
    serial_driver().line.reset();
    // A line named on the command line is the next run's no more.
    pc::serial_set_name_for_port(1, "");
    pc::serial_set_name_for_port(2, "");

    // The terminal core.
    serial_driver() = SerialDriver{};
    term_state() = TermState{};
    settings() = KivSettings{};
    transfer() = TransferState{};
    kbd_queue() = ByteQueue(KBD_QUEUE_SIZE);
    line_editor_state() = LineEditor{};
    key_definitions().first.reset();
    console_input() = ConsoleInput{};
    video_state() = VideoState{};
    emu() = EmuScreen{};
    escape() = EscapeState{};

    // Command mode, scripts and transfers.
    command_mode() = CommandMode{};
    pager_state() = PagerState{};
    script_context() = ScriptContext{};
    script_lexer() = ScriptLexer{};
    script_parser() = ParserState{};
    run_state() = RunState{};
    transfer_file() = TransferFile{};
    capture_state() = CaptureState{};
    stop_hooks() = StopHooks{};
    xmodem_state() = XmodemState{};

    core_seams_install();
    term_set_type(TERM_VT100);
    emu_goto(1, 1);
}
