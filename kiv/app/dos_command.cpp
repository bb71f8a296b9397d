#include "kiv/app/dos_command.h"

#include "kiv/command/command_line.h"
#include "kiv/core/console_io.h"
#include "kiv/core/messages.h"
#include "kiv/core/serial_driver.h"
#include "kiv/transfer/text_transfer.h"
#include "pc/command.h"
#include "pc/machine.h"
#include "pc/video.h"

#include <string>

namespace {

// DOS error codes 0 to 18, then the run-time library's own numbers 19 to 22.
constexpr const char* dos_error_texts[] = {
    "No error",
    "Invalid function number",
    "File not found",
    "Path not found",
    "Too many open files",
    "Access denied",
    "Bad file handle",
    "Memory control blocks destroyed",
    "Insufficient memory",
    "Invalid memory block address",
    "Invalid environment",
    "Invalid format",
    "Invalid access code",
    "Invalid data",
    "",
    "Invalid drive",
    "Attempt to remove the current directory",
    "Not same device",
    "No more files",
    "File exists",
    "Not a console device",
    "Result too large",
    "Argument out of domain",
};

}  // namespace

const char* dos_error_text(int number) {
    constexpr int count = static_cast<int>(sizeof dos_error_texts / sizeof dos_error_texts[0]);
    return number >= 0 && number < count ? dos_error_texts[number] : "";
}

int dos_command(int) {
    if (!prompt_text("\"", "", "Enter a DOS command or [Enter] to start a sub-shell")) return 1;
    std::string command = command_mode().answer;
    // A capture file is complete on the disk while the other program runs.
    capture_flush();
    pc::bios_set_cursor(2, 0);
    pc::bios_scroll_up(0, 7, 2, 0, pc::SCREEN_ROWS - 1, pc::SCREEN_COLS - 1);
    bool interactive = command.empty();
    if (interactive) {
        con_printf("Note: Starting a sub-shell.  Type EXIT to return to Kiv.\r\n");
        command = "command";
    }
    int start_error = 0;
    int result = pc::console().shell_out([&] {
        return interactive ? pc::run_interactive_shell(start_error) : pc::run_command(command, start_error);
    });
    // The command's output stays on the terminal until command mode is left.
    command_mode().terminal_dirty = true;
    if (interactive) pc::console().invalidate();
    if (result == -1) show_message(0, "?? Unable to execute %s: %s", command.c_str(), dos_error_text(start_error));
    // The other program may have changed the line's settings.
    com_open(serial_driver().port);
    return 1;
}
