#include "kiv/transfer/text_transfer.h"

#include "kiv/core/kbd_queue.h"
#include "kiv/core/send_text.h"
#include "kiv/core/kiv_settings.h"
#include "kiv/core/main_loop.h"
#include "kiv/core/status_line.h"
#include "kiv/core/transfer_state.h"
#include "kiv/transfer/transfer_files.h"
#include "pc/machine.h"

#include <cctype>
#include <cstdio>
#include <string>

namespace {

constexpr int LINE_MAX_CHARS = 126;
constexpr int SEND_QUIET_TENTHS = 30;
constexpr int DEFAULT_LINE_WAIT_TENTHS = 30;
constexpr uint8_t CTRL_Z_BYTE = 26;

char upper(uint8_t c) { return static_cast<char>(std::toupper(c)); }

// The next line of the file, at most 126 characters, bit 7 cleared, trailing control
// characters (the line end among them) removed. False at the end of the file.
bool read_line(std::FILE* file, std::string& line) {
    line.clear();
    int c = 0;
    while (static_cast<int>(line.size()) < LINE_MAX_CHARS && (c = std::fgetc(file)) != EOF) {
        line += static_cast<char>(c & 0x7F);
        if (c == '\n') break;
    }
    if (line.empty()) return false;
    if (static_cast<int>(line.size()) == LINE_MAX_CHARS && c != '\n') {
        // The line end that follows a full line is that line's, not an empty line's.
        int next = std::fgetc(file);
        if (next == '\r') next = std::fgetc(file);
        if (next != '\n' && next != EOF) std::ungetc(next, file);
    }
    while (!line.empty() && (static_cast<uint8_t>(line.back()) < 32 || line.back() == 127)) line.pop_back();
    return true;
}

}  // namespace

CaptureState& capture_state() {
    static CaptureState c;
    return c;
}

void capture_install() { transfer().capture_char = capture_char; }

void text_get_start() {
    CaptureState& c = capture_state();
    c.eof_match = -1;
    c.eof_seen = false;
    c.marker.clear();
    std::optional<std::string>& eof = settings().get_eof;
    if (eof && !eof->empty()) {
        for (char& ch : *eof) ch = upper(static_cast<uint8_t>(ch));
        c.marker = *eof;
        c.eof_match = 0;
    }
    send_template(settings().get_command ? settings().get_command->c_str() : nullptr);
    transfer_set_state(TRANSFER_GETTING);
}

namespace {

// "2026-12-26 09:47:03.250 ": when the line's first character arrived, local time.
void write_time_stamp(std::FILE* file) {
    pc::LocalTime now = pc::clock().local_time();
    std::fprintf(file, "%04d-%02d-%02d %02d:%02d:%02d.%03d ", now.date.year, now.date.month, now.date.day,
                 now.time.hour, now.time.minute, now.time.second, now.millisecond);
}

}  // namespace

void capture_char(uint8_t ch) {
    std::FILE* file = transfer_file().file;
    if (!file) return;
    CaptureState& c = capture_state();
    // Only a log is stamped; a file received as text keeps the bytes it was sent.
    if (c.line_start && settings().log_time == LOG_TIME_ON && transfer().state == TRANSFER_LOGGING)
        write_time_stamp(file);
    c.line_start = ch == '\n';
    std::fputc(ch, file);
    if (c.eof_match < 0 || c.marker.empty()) return;
    const std::string& eof = c.marker;
    if (upper(ch) == eof[static_cast<size_t>(c.eof_match)]) {
        c.eof_match++;
    } else {
        // Only the first character of the marker is tried again: AAB is not found in AAAB.
        c.eof_match = upper(ch) == eof[0] ? 1 : 0;
    }
    if (c.eof_match == static_cast<int>(eof.size())) {
        c.eof_seen = true;
        capture_end();
    }
}

void capture_end() {
    TransferFile& f = transfer_file();
    CaptureState& c = capture_state();
    if (f.file) {
        // The marker is overwritten from its first character; a capture stopped before
        // its marker came keeps every byte it got.
        if (c.eof_seen) std::fseek(f.file, -static_cast<long>(c.marker.size()), SEEK_CUR);
        c.eof_match = -1;
        c.eof_seen = false;
        std::fputc(CTRL_Z_BYTE, f.file);
        close_transfer_file();
    }
    transfer_set_state(TRANSFER_NONE);
}

void capture_flush() {
    if (transfer_file().file) std::fflush(transfer_file().file);
}

void text_send(std::FILE* file) {
    const KivSettings& s = settings();
    wait_quiet(SEND_QUIET_TENTHS);
    std::string line;
    while (transfer().state == TRANSFER_SENDING && read_line(file, line)) {
        send_string(line.c_str());
        if (s.send_nl && !s.send_nl->empty())
            send_string(s.send_nl->c_str());
        else
            send_string("\r");
        wait_char('\n', s.send_delay != 0 ? s.send_delay : DEFAULT_LINE_WAIT_TENTHS);
    }
    send_string_paced(s.send_eof ? s.send_eof->c_str() : nullptr);
    kbd_queue_put_wait('\r');
}
