#include "kiv/transfer/zmodem.h"

#include "kiv/core/serial_driver.h"
#include "kiv/core/status_line.h"
#include "kiv/core/transfer_state.h"
#include "kiv/transfer/block_line.h"
#include "kiv/transfer/crc.h"
#include "kiv/transfer/transfer_files.h"
#include "kiv/transfer/xmodem.h"
#include "pc/machine.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

BatchHooks& batch_hooks() {
    static BatchHooks h;
    return h;
}

std::string received_name(const std::string& given) {
    size_t cut = given.find_last_of("/\\:");
    std::string name = cut == std::string::npos ? given : given.substr(cut + 1);
    if (name == "." || name == "..") return "";
    return name;
}

namespace {

constexpr uint8_t ZPAD = '*', ZDLE = 24, ZDLEE = ZDLE ^ 0x40;
constexpr uint8_t ZBIN = 'A', ZHEX = 'B', ZBIN32 = 'C';
constexpr uint8_t ZCRCE = 'h', ZCRCG = 'i', ZCRCQ = 'j', ZCRCW = 'k', ZRUB0 = 'l', ZRUB1 = 'm';
constexpr uint8_t XON_BYTE = 17, XOFF_BYTE = 19;

enum FrameType : int {
    ZRQINIT = 0, ZRINIT, ZSINIT, ZACK, ZFILE, ZSKIP, ZNAK, ZABORT, ZFIN, ZRPOS, ZDATA, ZEOF,
    ZFERR, ZCRC, ZCHALLENGE, ZCOMPL, ZCAN, ZFREECNT, ZCOMMAND, ZSTDERR,
};

// Flags of ZRINIT's ZF0: full duplex, receives while it writes, CRC-32 understood.
constexpr uint8_t CANFDX = 0x01, CANOVIO = 0x02, CANFC32 = 0x20;
constexpr uint8_t ZCBIN = 1;   // ZFILE's ZF0: binary, no conversion

// What the readers return besides a frame type or a byte.
constexpr int R_TIMEOUT = -1, R_ESC = -2, R_CANCELLED = -3, R_BAD = -4;
constexpr int FRAME_END = 0x100;   // or-ed with the end byte of a data subpacket

constexpr int HEADER_WAIT_MS = 10000;
constexpr int FIRST_INIT_WAIT_MS = 2000;
constexpr int OVER_AND_OUT_WAIT_MS = 1000;
constexpr int TRAILER_WAIT_MS = 100;
constexpr int DATA_WAIT_MS = 10000;
constexpr int SESSION_TRIES = 10;
constexpr int FILE_ERRORS_MAX = 20;    // ZRPOS asked again without a byte more
constexpr size_t SUBPACKET_MAX = 8192;
constexpr size_t FILE_PIECE = 256 * 1024;   // what a receive gathers before it writes
// A sender's subpackets: 1024 bytes while the line is clean, halved at each ZRPOS down to
// the smallest, and doubled again after a run of subpackets that were not asked for again.
constexpr int SEND_SUBPACKET = 1024;
constexpr int SEND_SUBPACKET_MIN = 64;
constexpr int SEND_GROW_AFTER = 8;
// A sender ends a file that the receiver asks for again this many times in a row without
// having taken a byte more.
constexpr int SEND_ERRORS_IN_A_ROW = 10;
// Either side ends a file (or a session before its first file) that has not moved on for
// this long, however its errors come: a line gone bad ends the transfer within a minute.
constexpr int64_t STALL_MS = 45000;
// After a ZRINIT that may answer an earlier ask: how long another header is waited for
// before the file is offered again.
constexpr int MORE_INIT_WAIT_MS = 500;
constexpr int FIN_WAIT_MS = 5000;
constexpr int CANCEL_CANS = 5;
constexpr int PROGRESS_SECTOR = 128;

constexpr const char* REASON_WRITE = "Error writing local file";
constexpr const char* REASON_ERRORS = "Too many errors";
constexpr const char* REASON_CANCELLED = "Cancelled";
constexpr const char* REASON_READ = "Error reading local file";

using Header = std::array<uint8_t, 4>;

uint32_t position_of(const Header& h) {
    return static_cast<uint32_t>(h[0]) | static_cast<uint32_t>(h[1]) << 8 | static_cast<uint32_t>(h[2]) << 16 |
           static_cast<uint32_t>(h[3]) << 24;
}

Header header_at(uint32_t pos) {
    return {static_cast<uint8_t>(pos), static_cast<uint8_t>(pos >> 8), static_cast<uint8_t>(pos >> 16),
            static_cast<uint8_t>(pos >> 24)};
}

int hex_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The bytes that a data subpacket cannot take as they come: ZDLE starts an escape, and
// flow-control bytes are not data.
struct ZdlSpecial {
    bool is[256] = {};
    ZdlSpecial() {
        is[ZDLE] = true;
        for (uint8_t c : {XON_BYTE, XOFF_BYTE}) is[c] = is[c | 0x80] = true;
    }
};
const ZdlSpecial zdl_special;

// How many of the first `n` bytes a data subpacket takes as they are: those before the
// first that zdl_special names. Sixteen at a time where the processor compares so.
size_t plain_prefix(const uint8_t* p, size_t n) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i low_bits = _mm_set1_epi8(0x7F), zdle = _mm_set1_epi8(static_cast<char>(ZDLE)),
                  xon = _mm_set1_epi8(XON_BYTE), xoff = _mm_set1_epi8(XOFF_BYTE);
    for (; i + 16 <= n; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        __m128i low = _mm_and_si128(v, low_bits);
        __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, zdle), _mm_or_si128(_mm_cmpeq_epi8(low, xon), _mm_cmpeq_epi8(low, xoff)));
        if (int mask = _mm_movemask_epi8(hit)) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
#endif
    while (i < n && !zdl_special.is[p[i]]) i++;
    return i;
}

bool is_subpacket_end(uint8_t c) { return c == ZCRCE || c == ZCRCG || c == ZCRCQ || c == ZCRCW; }

// What decode_run made of a run of line bytes.
struct Decoded {
    size_t used = 0;   // line bytes taken
    size_t made = 0;   // data bytes written
    int end = 0;       // FRAME_END | the end byte, when the subpacket's end came
};

// Undoes the escapes of a run of line bytes into `out` (room for `room`), as ZLine::zdl_get
// would one byte at a time, as far as that needs nothing more: it stops before an escape
// whose second byte is not in the run or is not a plain one (ZDLE again, flow control, a
// byte no escape makes), when `out` is full, and after a subpacket's end.
Decoded decode_run(const uint8_t* in, size_t n, uint8_t* out, size_t room) {
    Decoded d;
    while (d.used < n && d.made < room) {
        size_t k = plain_prefix(in + d.used, std::min(n - d.used, room - d.made));
        std::memcpy(out + d.made, in + d.used, k);
        d.used += k;
        d.made += k;
        if (d.used == n || d.made == room) break;
        if (in[d.used] != ZDLE) {   // flow control, not data
            d.used++;
            continue;
        }
        if (d.used + 1 == n) break;
        uint8_t c = in[d.used + 1];
        if (is_subpacket_end(c)) {
            d.used += 2;
            d.end = FRAME_END | c;
            break;
        }
        if (c == ZRUB0)
            out[d.made] = 0x7F;
        else if (c == ZRUB1)
            out[d.made] = 0xFF;
        else if ((c & 0x60) == 0x40)
            out[d.made] = c ^ 0x40;
        else
            break;
        d.used += 2;
        d.made++;
    }
    return d;
}

class ZLine {
public:
    // The next byte without ZDLE escapes, a subpacket end as FRAME_END | end byte, or an
    // R_ code. Flow-control bytes are not data: a sender escapes them.
    int zdl_get(int timeout_ms) {
        for (;;) {
            int c = raw(timeout_ms);
            if (c < 0) return c;
            if (c == XON_BYTE || c == XOFF_BYTE || c == (XON_BYTE | 0x80) || c == (XOFF_BYTE | 0x80)) continue;
            if (c != ZDLE) return c;
            int cans = 1;
            for (;;) {
                c = raw(timeout_ms);
                if (c < 0) return c;
                if (c == XON_BYTE || c == XOFF_BYTE || c == (XON_BYTE | 0x80) || c == (XOFF_BYTE | 0x80)) continue;
                if (c != ZDLE) break;
                if (++cans >= CANCEL_CANS) return R_CANCELLED;
            }
            if (c == ZCRCE || c == ZCRCG || c == ZCRCQ || c == ZCRCW) return FRAME_END | c;
            if (c == ZRUB0) return 0x7F;
            if (c == ZRUB1) return 0xFF;
            if ((c & 0x60) == 0x40) return c ^ 0x40;
            return R_BAD;
        }
    }

    // Hunts for the next header: its frame type with `h` filled in, or an R_ code.
    int get_header(Header& h, int timeout_ms) {
        int cans = 0;
        for (;;) {
            int c = raw(timeout_ms);
            if (c < 0) return c;
            if (c == ZDLE) {
                if (++cans >= CANCEL_CANS) return R_CANCELLED;
                continue;
            }
            cans = 0;
            if ((c & 0x7F) != ZPAD) continue;
            // One or two pads, then ZDLE and the kind of header.
            do c = raw(timeout_ms);
            while ((c & 0x7F) == ZPAD);
            if (c < 0) return c;
            if (c != ZDLE) continue;
            cans = 1;
            c = raw(timeout_ms);
            if (c < 0) return c;
            if (c == ZDLE) {
                cans++;
                continue;
            }
            int type = R_BAD;
            if (c == ZHEX) type = hex_header(h, timeout_ms);
            else if (c == ZBIN) type = binary_header(h, false, timeout_ms);
            else if (c == ZBIN32) type = binary_header(h, true, timeout_ms);
            else continue;
            if (type == R_BAD) return R_BAD;
            if (type >= 0) crc32_ = c == ZBIN32;
            return type;
        }
    }

    // One data subpacket into `out` (room for SUBPACKET_MAX), its length in `length`: its
    // end byte (ZCRCE, ZCRCG, ZCRCQ, ZCRCW), or an R_ code with what came before it.
    int get_data(uint8_t* out, size_t& length, int timeout_ms) {
        length = 0;
        for (;;) {
            // What has arrived is decoded where it lies in the ring, a run at a time.
            const uint8_t* at = nullptr;
            int waiting = line_.run(&at);
            if (waiting == LINE_ESC) return R_ESC;
            if (waiting > 0) {
                Decoded d = decode_run(at, static_cast<size_t>(waiting), out + length, SUBPACKET_MAX - length);
                line_.skip(static_cast<int>(d.used));
                length += d.made;
                if (d.end) return end_of_data(out, length, d.end, timeout_ms);
                if (d.used > 0) continue;
            }
            // What the run could not decode, or nothing yet: a byte at a time, waited for.
            int c = zdl_get(timeout_ms);
            if (c < 0) return c;
            if (c & FRAME_END) return end_of_data(out, length, c, timeout_ms);
            if (length >= SUBPACKET_MAX) return R_BAD;
            out[length++] = static_cast<uint8_t>(c);
        }
    }

    int get_data(std::vector<uint8_t>& data, int timeout_ms) {
        data.resize(SUBPACKET_MAX);
        size_t length = 0;
        int end = get_data(data.data(), length, timeout_ms);
        data.resize(length);
        return end;
    }

    // While a stream goes out: whether the receiver has said something, maybe a header.
    // With `keep_trailer` false the XON and line end that follow a hex header are dropped
    // first, without waiting for more.
    bool header_coming(bool keep_trailer) {
        for (;;) {
            if (!line_.ready()) return false;
            int c = line_.peek(0) & 0x7F;
            if (keep_trailer || (c != XON_BYTE && c != '\r' && c != '\n')) return true;
            line_.get(0);
        }
    }
    // Whether Esc was pressed, looked at now and then while the line streams out.
    bool cancelled() { return line_.esc_while_streaming(); }
    int peek(int timeout_ms) { return line_.peek(timeout_ms); }
    bool drain(int quiet_ms, int max_ms) { return line_.drain(quiet_ms, max_ms); }
    int raw(int timeout_ms) {
        if (deadline_ms_ > 0) {
            int64_t left = deadline_ms_ - pc::clock().monotonic_ms();
            if (left <= 0) return R_TIMEOUT;
            timeout_ms = static_cast<int>(std::min<int64_t>(timeout_ms, left));
        }
        int c = line_.get(timeout_ms);
        if (c == LINE_ESC) return R_ESC;
        if (c == LINE_TIMED_OUT) return R_TIMEOUT;
        return c;
    }

private:
    int hex_header(Header& h, int timeout_ms) {
        uint8_t bytes[7];
        for (uint8_t& b : bytes) {
            int hi = raw(timeout_ms);
            if (hi < 0) return hi;
            int lo = raw(timeout_ms);
            if (lo < 0) return lo;
            if (hex_value(hi & 0x7F) < 0 || hex_value(lo & 0x7F) < 0) return R_BAD;
            b = static_cast<uint8_t>(hex_value(hi & 0x7F) << 4 | hex_value(lo & 0x7F));
        }
        if (crc16(bytes, 7) != 0) return R_BAD;
        std::memcpy(h.data(), bytes + 1, 4);
        // The line end after a hex header is the sender's, not the terminal's.
        if ((line_.peek(TRAILER_WAIT_MS) & 0x7F) == '\r') line_.get(0);
        if ((line_.peek(TRAILER_WAIT_MS) & 0x7F) == '\n') line_.get(0);
        return bytes[0];
    }

    int binary_header(Header& h, bool wide, int timeout_ms) {
        uint8_t bytes[9];
        int n = wide ? 9 : 7;
        for (int i = 0; i < n; i++) {
            int c = zdl_get(timeout_ms);
            if (c < 0) return c;
            if (c & FRAME_END) return R_BAD;
            bytes[i] = static_cast<uint8_t>(c);
        }
        bool good = wide ? crc32_run(bytes, 9) == 0xDEBB20E3u : crc16(bytes, 7) == 0;
        if (!good) return R_BAD;
        std::memcpy(h.data(), bytes + 1, 4);
        return bytes[0];
    }

    int end_of_data(const uint8_t* data, size_t length, int end, int timeout_ms) {
        uint8_t last = static_cast<uint8_t>(end & 0xFF);
        return check_data(data, length, last, timeout_ms) ? last : R_BAD;
    }

    bool check_data(const uint8_t* data, size_t length, uint8_t end, int timeout_ms) {
        int n = crc32_ ? 4 : 2;
        uint8_t check[4];
        for (int i = 0; i < n; i++) {
            int c = zdl_get(timeout_ms);
            if (c < 0 || (c & FRAME_END)) return false;
            check[i] = static_cast<uint8_t>(c);
        }
        if (crc32_) {
            uint32_t crc = crc32_run(data, length);
            crc = crc32_update(crc, end);
            return crc32_run(check, 4, crc) == 0xDEBB20E3u;
        }
        uint16_t crc = crc16(data, length);
        crc = crc16_update(crc, end);
        return crc16(check, 2, crc) == 0;
    }

public:
    // Reads end at this time (monotonic ms), however much noise keeps arriving; 0: no end.
    void set_deadline(int64_t at_ms) { deadline_ms_ = at_ms; }

private:
    BlockLine line_;
    bool crc32_ = false;   // the last header was ZBIN32: its data subpackets carry CRC-32
    int64_t deadline_ms_ = 0;
};

// --- What goes on the line

const char HEX_DIGITS[] = "0123456789abcdef";

void put_hex_header(int type, const Header& h) {
    uint8_t bytes[5] = {static_cast<uint8_t>(type), h[0], h[1], h[2], h[3]};
    uint16_t crc = crc16(bytes, 5);
    std::string out = "**\x18" "B";
    auto hex = [&](uint8_t b) {
        out += HEX_DIGITS[b >> 4];
        out += HEX_DIGITS[b & 15];
    };
    for (uint8_t b : bytes) hex(b);
    hex(static_cast<uint8_t>(crc >> 8));
    hex(static_cast<uint8_t>(crc));
    out += "\r\x8a";
    if (type != ZFIN && type != ZACK) out += static_cast<char>(XON_BYTE);
    BlockLine::put(out);
}

// The bytes a sender cannot put on the line as they are, with either parity: ZDLE, DLE
// and the flow-control bytes; a CR is escaped only after '@' (so that no "@" CR reaches
// a packet network's command mode).
struct LineSpecial {
    bool is[256] = {};
    LineSpecial() {
        for (uint8_t c : {ZDLE, uint8_t{0x10}, XON_BYTE, XOFF_BYTE, uint8_t{'\r'}}) is[c] = is[c | 0x80] = true;
    }
};
const LineSpecial line_special;

// How many of the first `n` bytes go on the line as they are, whatever came before them:
// those before the first that line_special names. Sixteen at a time where the processor
// compares so.
size_t plain_for_line(const uint8_t* p, size_t n) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i low_bits = _mm_set1_epi8(0x7F), zdle = _mm_set1_epi8(static_cast<char>(ZDLE)), dle = _mm_set1_epi8(0x10),
                  xon = _mm_set1_epi8(XON_BYTE), xoff = _mm_set1_epi8(XOFF_BYTE), cr = _mm_set1_epi8('\r');
    for (; i + 16 <= n; i += 16) {
        __m128i low = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), low_bits);
        __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(low, zdle), _mm_cmpeq_epi8(low, dle)),
                                   _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(low, xon), _mm_cmpeq_epi8(low, xoff)),
                                                _mm_cmpeq_epi8(low, cr)));
        if (int mask = _mm_movemask_epi8(hit)) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
#endif
    while (i < n && !line_special.is[p[i]]) i++;
    return i;
}

class Escaper {
public:
    void add(uint8_t c) {
        bool escape = false;
        switch (c & 0x7F) {
        case ZDLE: case 0x10: case XON_BYTE: case XOFF_BYTE: escape = true; break;
        case '\r': escape = (last_ & 0x7F) == '@'; break;
        default: break;
        }
        if (c == 0x7F || c == 0xFF) escape = false;
        if (escape) {
            out += static_cast<char>(ZDLE);
            c ^= 0x40;
        }
        out += static_cast<char>(c);
        last_ = c;
    }
    // As add for each byte: the stretches that need no escape are copied whole.
    void add(const uint8_t* data, size_t n) {
        for (size_t i = 0; i < n;) {
            size_t k = plain_for_line(data + i, n - i);
            if (k > 0) {
                out.append(reinterpret_cast<const char*>(data + i), k);
                last_ = data[i + k - 1];
                i += k;
            }
            if (i < n) add(data[i++]);
        }
    }
    std::string out;

private:
    uint8_t last_ = 0;
};

void put_binary_header(int type, const Header& h, bool wide) {
    uint8_t bytes[5] = {static_cast<uint8_t>(type), h[0], h[1], h[2], h[3]};
    Escaper e;
    e.out = {static_cast<char>(ZPAD), static_cast<char>(ZDLE), static_cast<char>(wide ? ZBIN32 : ZBIN)};
    for (uint8_t b : bytes) e.add(b);
    if (wide) {
        uint32_t crc = crc32_final(crc32_run(bytes, 5));
        for (int i = 0; i < 4; i++) e.add(static_cast<uint8_t>(crc >> (8 * i)));
    } else {
        uint16_t crc = crc16(bytes, 5);
        e.add(static_cast<uint8_t>(crc >> 8));
        e.add(static_cast<uint8_t>(crc));
    }
    BlockLine::put(e.out);
}

// A data subpacket onto the end of `out`.
void append_data(std::string& out, const uint8_t* data, size_t n, uint8_t end, bool wide) {
    Escaper e;
    e.out.swap(out);
    e.out.reserve(e.out.size() + n + n / 8 + 16);
    e.add(data, n);
    e.out += static_cast<char>(ZDLE);
    e.out += static_cast<char>(end);
    if (wide) {
        uint32_t crc = crc32_final(crc32_update(crc32_run(data, n), end));
        for (int i = 0; i < 4; i++) e.add(static_cast<uint8_t>(crc >> (8 * i)));
    } else {
        uint16_t crc = crc16_update(crc16(data, n), end);
        e.add(static_cast<uint8_t>(crc >> 8));
        e.add(static_cast<uint8_t>(crc));
    }
    out.swap(e.out);
}

void tell_sender_to_stop() { block_line_cancel_remote(); }

void put_receiver_init() {
    put_hex_header(ZRINIT, Header{0, 0, 0, static_cast<uint8_t>(CANFDX | CANOVIO | CANFC32)});
}

// --- Receiving

FileOffer parse_offer(const std::vector<uint8_t>& data) { return parse_file_offer(data.data(), data.size()); }

enum class FileEnd { WHOLE, FAILED, SKIPPED };

// The file a receive writes, in large pieces rather than a write a subpacket: subpackets
// are decoded straight into the end of what is held, and what is held goes to the file
// once FILE_PIECE have gathered, and at the end.
class HeldFile {
public:
    HeldFile() : bytes_(FILE_PIECE + SUBPACKET_MAX) {}
    // Where the next subpacket is decoded: room for SUBPACKET_MAX.
    uint8_t* room() { return bytes_.data() + held_; }
    // Keeps the `n` bytes just decoded into room(). False when the file took not all of
    // what was held.
    bool keep(size_t n) {
        held_ += n;
        return held_ < FILE_PIECE || write_out();
    }
    bool write_out() {
        size_t n = held_ == 0 ? 0 : std::fwrite(bytes_.data(), 1, held_, transfer_file().file);
        bool whole = n == held_;
        written_ += static_cast<long>(n);
        held_ = 0;
        return whole;
    }
    // The bytes in the file.
    long written() const { return written_; }

private:
    std::vector<uint8_t> bytes_;
    size_t held_ = 0;
    long written_ = 0;
};

class Receiver {
public:
    bool run() {
        bool all_whole = true;
        bool any = false;
        put_receiver_init();
        int tries = 0;
        int64_t asked_at = pc::clock().monotonic_ms();   // since the session or the last file ended
        for (;;) {
            Header h{};
            int type = z_.get_header(h, HEADER_WAIT_MS);
            if (type == ZFILE) {
                std::vector<uint8_t> info;
                int end = z_.get_data(info, DATA_WAIT_MS);
                if (end < 0) {
                    if (end == R_ESC || end == R_CANCELLED) return stop(end, any);
                    put_hex_header(ZNAK, Header{});
                    continue;
                }
                tries = 0;
                any = true;
                FileEnd result = receive_file(parse_offer(info));
                asked_at = pc::clock().monotonic_ms();
                if (result == FileEnd::FAILED) return false;
                // A skipped file was answered with ZSKIP, which asks for the next one.
                if (result == FileEnd::SKIPPED)
                    all_whole = false;
                else
                    put_receiver_init();
            } else if (type == ZSINIT) {
                std::vector<uint8_t> attention;
                if (z_.get_data(attention, DATA_WAIT_MS) >= 0) put_hex_header(ZACK, header_at(1));
            } else if (type == ZFIN) {
                put_hex_header(ZFIN, Header{});
                // "OO" ends the session; a sender that is gone already does not send it, and
                // what follows is the shell's, for the screen. A sender that did not hear
                // the answer asks again.
                for (int again = 0; again < SESSION_TRIES && z_.peek(OVER_AND_OUT_WAIT_MS) == ZPAD; again++) {
                    if (z_.get_header(h, OVER_AND_OUT_WAIT_MS) == ZFIN) put_hex_header(ZFIN, Header{});
                }
                // The sender's last words to its terminal (a line end) may come first.
                for (int o = 0, c = 0; o < 2 && ((c = z_.peek(OVER_AND_OUT_WAIT_MS)) == 'O' || c == '\r' || c == '\n');) {
                    z_.raw(0);
                    if (c == 'O') o++;
                }
                return all_whole && any;
            } else if (type == ZCOMMAND) {
                // Commands from the far end are not run here.
                put_hex_header(ZCOMPL, header_at(1));
            } else if (type == R_ESC || type == R_CANCELLED) {
                return stop(type, any);
            } else {
                if (serial_driver().hung_up || ++tries >= SESSION_TRIES ||
                    pc::clock().monotonic_ms() - asked_at >= STALL_MS)
                    return no_files(REASON_ERRORS);
                if (!any) show_progress(0, tries, 0);
                put_receiver_init();
            }
        }
    }

private:
    bool no_files(const char* reason) {
        show_result(reason);
        tell_sender_to_stop();
        return false;
    }

    // A file that ended has had its result line; a cancel before any shows one.
    bool stop(int why, bool any) {
        if (!any) show_result(REASON_CANCELLED);
        if (why == R_ESC) tell_sender_to_stop();
        return false;
    }

    FileEnd receive_file(const FileOffer& offer) {
        std::string name = received_name(offer.name);
        TransferState& x = transfer();
        x.local_name = name.empty() ? offer.name : name;
        x.remote_name = offer.name;
        status_line_update();
        if (name.empty()) {
            put_hex_header(ZSKIP, Header{});
            show_result("Unusable file name");
            return FileEnd::SKIPPED;
        }
        std::error_code error;
        if (std::filesystem::exists(name, error)) {
            const BatchHooks& hooks = batch_hooks();
            if (!hooks.may_overwrite || !hooks.may_overwrite(name)) {
                put_hex_header(ZSKIP, Header{});
                show_result("Skipped");
                return FileEnd::SKIPPED;
            }
        }
        if (!open_receive_file()) {
            put_hex_header(ZSKIP, Header{});
            return FileEnd::SKIPPED;
        }
        progress_start();
        headway_at_ = pc::clock().monotonic_ms();
        uint32_t pos = 0;
        const char* reason = nullptr;
        int errors = 0, tries = 0;
        bool tell = false;
        put_hex_header(ZRPOS, header_at(pos));
        HeldFile file;
        std::vector<uint8_t> data;
        for (;;) {
            Header h{};
            int type = z_.get_header(h, HEADER_WAIT_MS);
            if (type == ZDATA) {
                if (position_of(h) != pos) {
                    if (!ask_again(pos, errors, tries)) break;
                    continue;
                }
                int end = 0;
                for (;;) {
                    size_t length = 0;
                    end = z_.get_data(file.room(), length, DATA_WAIT_MS);
                    if (end < 0) break;
                    pos += static_cast<uint32_t>(length);
                    if (!file.keep(length)) {
                        reason = REASON_WRITE;
                        break;
                    }
                    tries = 0;
                    if (length > 0) headway_at_ = pc::clock().monotonic_ms();
                    show_progress(static_cast<int>(pos / PROGRESS_SECTOR), tries, errors);
                    if (end == ZCRCW || end == ZCRCQ) put_hex_header(ZACK, header_at(pos));
                    if (end == ZCRCW || end == ZCRCE) break;
                }
                if (reason) {
                    tell = true;
                    break;
                }
                if (end == R_ESC || end == R_CANCELLED) {
                    reason = REASON_CANCELLED;
                    tell = end == R_ESC;
                    break;
                }
                if (end < 0 && !ask_again(pos, errors, tries)) break;
            } else if (type == ZEOF) {
                // An end that does not match what arrived is of a stream this side has
                // asked to be sent again, and the sender has not heard the ask, or the
                // header that began the stream again was lost: it is asked once more,
                // rather than after a time-out with the sender waiting for an answer.
                if (position_of(h) != pos) {
                    if (!ask_again(pos, errors, tries)) break;
                    continue;
                }
                if (offer.size >= 0 && static_cast<long>(pos) != offer.size) reason = "File size differs";
                break;
            } else if (type == R_ESC || type == R_CANCELLED) {
                reason = REASON_CANCELLED;
                tell = type == R_ESC;
                break;
            } else if (type == ZFILE) {
                z_.get_data(data, DATA_WAIT_MS);
                put_hex_header(ZRPOS, header_at(pos));
            } else if (type == ZFIN || type == ZABORT || type == ZSKIP) {
                reason = REASON_CANCELLED;
                break;
            } else {
                if (!ask_again(pos, errors, tries)) break;
            }
        }
        if (failed_by_tries_ && !reason) {
            reason = REASON_ERRORS;
            tell = true;
        }
        // What arrived whole is in the file, whether the file is whole or kept in part.
        if (!file.write_out() && !reason) {
            reason = REASON_WRITE;
            tell = true;
        }
        if (tell) {
            z_.drain(300, 3000);
            tell_sender_to_stop();
        }
        std::string kept;
        long bytes = file.written();
        bool whole = finish_receive_file(reason == nullptr, bytes, kept);
        if (!whole && !reason) reason = REASON_WRITE;
        if (whole) keep_file_time(transfer_file().final_name, offer.mtime);
        show_result(reason, kept, bytes);
        return whole ? FileEnd::WHOLE : FileEnd::FAILED;
    }

    // A subpacket or header was damaged or lost: the stream is asked for again from `pos`.
    bool ask_again(uint32_t pos, int& errors, int& tries) {
        errors++;
        if (++tries >= FILE_ERRORS_MAX || pc::clock().monotonic_ms() - headway_at_ >= STALL_MS) {
            failed_by_tries_ = true;
            return false;
        }
        show_progress(static_cast<int>(pos / PROGRESS_SECTOR), tries, errors);
        put_hex_header(ZRPOS, header_at(pos));
        return true;
    }

    static void progress_start() { show_progress(0, 0, 0); }

    ZLine z_;
    bool failed_by_tries_ = false;
    int64_t headway_at_ = 0;   // when the file last grew
};

// --- Sending

class Sender {
public:
    bool run(const std::vector<SendItem>& files) {
        show_progress(0, 0, 0);
        if (!start()) return false;
        bool all = true;
        long left_bytes = 0;
        for (const SendItem& f : files) left_bytes += file_size(f.file);
        int left_files = static_cast<int>(files.size());
        for (const SendItem& f : files) {
            transfer().local_name = f.name;
            int r = send_file(f, left_files, left_bytes);
            left_files--;
            left_bytes -= file_size(f.file);
            if (r < 0) return false;
            if (r == 0) all = false;
        }
        finish();
        return all;
    }

private:
    static constexpr int R_ERRORS = -5;   // the receiver asked for the same again too often

    static long file_size(std::FILE* f) {
        struct stat st{};
        return fstat(fileno(f), &st) == 0 ? static_cast<long>(st.st_size) : 0;
    }

    static int64_t now_ms() { return pc::clock().monotonic_ms(); }

    // The receiver's next header within `wait_ms` all told: noise that keeps coming does
    // not hold the wait open.
    int answer(Header& h, int wait_ms) {
        z_.set_deadline(now_ms() + wait_ms);
        int type = z_.get_header(h, wait_ms);
        z_.set_deadline(0);
        return type;
    }

    // ZRQINIT until the receiver's ZRINIT. A receiver started by the SendCommand speaks
    // first: it is listened to for a moment before it is asked.
    bool start() {
        headway_at_ = now_ms();
        for (int tries = 0; tries < SESSION_TRIES && !stalled(); tries++) {
            if (tries > 0) {
                // Each ask counted on the progress line, as XModem counts its waits for a NAK.
                show_progress(0, tries, 0);
                put_hex_header(ZRQINIT, Header{});
            }
            int64_t until = now_ms() + (tries == 0 ? FIRST_INIT_WAIT_MS : HEADER_WAIT_MS);
            for (int64_t left; (left = until - now_ms()) > 0;) {
                Header h{};
                int type = answer(h, static_cast<int>(left));
                if (type == ZRINIT) {
                    take_init(h);
                    return true;
                }
                if (type == R_ESC || type == R_CANCELLED) {
                    show_result(REASON_CANCELLED);
                    return false;
                }
                if (type == R_TIMEOUT) break;
                if (type == ZCHALLENGE) put_hex_header(ZACK, h);
            }
        }
        show_result("No answer from remote");
        return false;
    }

    void take_init(const Header& h) {
        wide_ = (h[3] & CANFC32) != 0;
        window_ = static_cast<int>(h[0] | h[1] << 8);
    }

    // The answer to a ZFILE. A ZRINIT may answer an earlier ZRQINIT, with the answer to the
    // offer close behind it; a ZRINIT with nothing behind it says the offer did not arrive.
    int answer_to_offer(Header& h) {
        for (;;) {
            int type = answer(h, HEADER_WAIT_MS);
            if (type != ZRINIT || (z_.peek(MORE_INIT_WAIT_MS) & 0x7F) != ZPAD) return type;
        }
    }

    // Whether the receiver has taken nothing for too long.
    bool stalled() const { return now_ms() - headway_at_ >= STALL_MS; }

    // The receiver holds the file up to `at` (a ZRPOS or ZACK): headway when that is more
    // than it held before.
    void taken(uint32_t at) {
        if (at <= received_) return;
        received_ = at;
        in_a_row_ = 0;
        headway_at_ = now_ms();
    }

    // An error that makes no headway. False when there have been too many in a row.
    bool error_in_a_row(int& errors) {
        errors++;
        in_a_row_++;
        return in_a_row_ < SEND_ERRORS_IN_A_ROW && !stalled();
    }

    // The receiver asks for the stream again from `at`: the subpackets get shorter, as a
    // damaged line lets short ones through more often. False when it has asked too often
    // without taking anything more.
    bool asked_again(uint32_t& pos, uint32_t at, int& errors) {
        pos = at;
        subpacket_ = std::max(SEND_SUBPACKET_MIN, subpacket_ / 2);
        clean_ = 0;
        bool go_on = true;
        if (at > received_) {
            taken(at);
            errors++;
            go_on = !stalled();
        } else {
            go_on = error_in_a_row(errors);
        }
        show_progress(static_cast<int>(pos / PROGRESS_SECTOR), in_a_row_, errors);
        return go_on;
    }

    // 1 sent, 0 skipped or failed (the session goes on), -1 the session is over.
    int send_file(const SendItem& f, int left_files, long left_bytes) {
        long size = file_size(f.file);
        struct stat st{};
        long mtime = fstat(fileno(f.file), &st) == 0 ? static_cast<long>(st.st_mtime) : 0;
        std::vector<uint8_t> info(f.name.begin(), f.name.end());
        info.push_back(0);
        char line[96];
        std::snprintf(line, sizeof line, "%ld %lo 100644 0 %d %ld", size, static_cast<unsigned long>(mtime), left_files,
                      left_bytes);
        info.insert(info.end(), line, line + std::strlen(line));
        info.push_back(0);
        uint32_t pos = 0;
        int errors = 0;
        headway_at_ = now_ms();
        for (int tries = 0;; tries++) {
            if (tries >= SESSION_TRIES || stalled()) return fail(REASON_ERRORS, true);
            show_progress(0, tries, tries);
            put_binary_header(ZFILE, Header{0, 0, 0, ZCBIN}, wide_);
            std::string out;
            append_data(out, info.data(), info.size(), ZCRCW, wide_);
            BlockLine::put(out);
            // Silence, a refusal, a damaged answer or a ZRINIT alone sends the offer again.
            Header h{};
            int type = answer_to_offer(h);
            if (type == ZRPOS) {
                pos = position_of(h);
                break;
            }
            if (type == ZSKIP) {
                show_result("Skipped by remote");
                return 0;
            }
            if (type == R_ESC || type == R_CANCELLED) return fail(REASON_CANCELLED, type == R_ESC);
        }
        received_ = pos;
        in_a_row_ = 0;
        headway_at_ = now_ms();
        for (;;) {
            int r = stream(f.file, pos, size, errors);
            if (r == R_ESC || r == R_CANCELLED) return fail(REASON_CANCELLED, r == R_ESC);
            if (r == R_BAD) return fail(REASON_READ, true);
            if (r == R_ERRORS) return fail(REASON_ERRORS, true);
            // ZEOF was sent: ZRINIT says the file is whole; ZRPOS asks for more.
            for (bool again = false; !again;) {
                Header h{};
                int type = answer(h, HEADER_WAIT_MS);
                if (type == ZRINIT) {
                    show_result(nullptr);
                    return 1;
                }
                if (type == ZSKIP) {
                    show_result("Skipped by remote");
                    return 0;
                }
                if (type == R_ESC || type == R_CANCELLED) return fail(REASON_CANCELLED, type == R_ESC);
                if (type == ZRPOS) {
                    if (!asked_again(pos, position_of(h), errors)) return fail(REASON_ERRORS, true);
                    again = true;
                    continue;
                }
                if (type == ZACK) {
                    // An answer to a subpacket that asked for one, late.
                    taken(position_of(h));
                    if (stalled()) return fail(REASON_ERRORS, true);
                    continue;
                }
                // No answer, or a damaged one: the end is said again. A receiver that lost
                // a byte of the stream reads it as more of the stream, and asks again.
                if (!error_in_a_row(errors)) return fail(REASON_ERRORS, true);
                show_progress(static_cast<int>(size / PROGRESS_SECTOR), in_a_row_, errors);
                put_binary_header(ZEOF, header_at(static_cast<uint32_t>(size)), wide_);
            }
        }
    }

    // Streams the file from `pos` and sends ZEOF; a ZRPOS heard meanwhile starts the
    // stream again from where it asks. 0, or an R_ code. The subpackets go to the line
    // one at a time, and the receiver (and the keyboard) is listened to after each: on a
    // damaged line it is heard at once, as each subpacket would otherwise go for nothing,
    // and its shorter subpackets need it heard after each.
    int stream(std::FILE* file, uint32_t& pos, long size, int& errors) {
        std::vector<uint8_t> piece(SEND_SUBPACKET);
        std::string out;
        auto send_out = [&out] {
            BlockLine::put(out);
            out.clear();
        };
        for (;;) {
            if (std::fseek(file, static_cast<long>(pos), SEEK_SET) != 0) return R_BAD;
            put_binary_header(ZDATA, header_at(pos), wide_);
            long since_ack = 0;
            bool restart = false;
            for (;;) {
                size_t want = static_cast<size_t>(subpacket_);
                size_t n = std::fread(piece.data(), 1, want, file);
                if (n < want && std::ferror(file)) return R_BAD;
                bool last = static_cast<long>(pos + n) >= size || n == 0;
                since_ack += static_cast<long>(n);
                bool wait_ack = window_ > 0 && since_ack + subpacket_ > window_;
                uint8_t end = last ? ZCRCE : wait_ack ? ZCRCW : ZCRCG;
                append_data(out, piece.data(), n, end, wide_);
                pos += static_cast<uint32_t>(n);
                if (++clean_ >= SEND_GROW_AFTER && subpacket_ < SEND_SUBPACKET) {
                    subpacket_ *= 2;
                    clean_ = 0;
                }
                show_progress(static_cast<int>(pos / PROGRESS_SECTOR), 0, errors);
                if (last) break;
                if (wait_ack) {
                    // The frame ends with the subpacket: after the answer a new one begins.
                    send_out();
                    Header h{};
                    int type = answer(h, HEADER_WAIT_MS);
                    if (type == R_ESC || type == R_CANCELLED) return type;
                    if (type == ZRPOS) {
                        if (!asked_again(pos, position_of(h), errors)) return R_ERRORS;
                    } else if (type == ZACK) {
                        taken(position_of(h));
                    } else if (stalled()) {
                        return R_ERRORS;
                    }
                    restart = true;
                    break;
                }
                send_out();
                if (z_.cancelled()) return R_ESC;
                // The receiver speaks during the stream only to ask for it again (or stop it).
                // On a clean line the XON behind its first ZRPOS is no header, and does not
                // hold the stream; once it has asked again, whatever it sends is waited on
                // for a header (lrzsz's rz, given the restarted stream at once, loses it).
                while (z_.header_coming(errors > 0)) {
                    Header h{};
                    int type = answer(h, 100);
                    if (type == R_ESC || type == R_CANCELLED) return type;
                    if (type == ZRPOS) {
                        if (!asked_again(pos, position_of(h), errors)) return R_ERRORS;
                        restart = true;
                        break;
                    }
                    if (type == ZACK) taken(position_of(h));
                    if (type == R_TIMEOUT) break;
                }
                if (restart) break;
            }
            if (restart) continue;
            send_out();
            put_binary_header(ZEOF, header_at(pos), wide_);
            return 0;
        }
    }

    // ZFIN until the receiver's ZFIN, then "OO". A receiver that has not heard the ZFIN
    // says ZRINIT again; one that answered it waits for "OO" and says ZFIN again at
    // anything else; a damaged answer is waited past, as the next one comes.
    void finish() {
        for (int tries = 0; tries < SESSION_TRIES; tries++) {
            put_hex_header(ZFIN, Header{});
            int64_t until = now_ms() + FIN_WAIT_MS;
            int type = R_TIMEOUT;
            for (int64_t left; (left = until - now_ms()) > 0;) {
                Header h{};
                type = answer(h, static_cast<int>(left));
                if (type != R_BAD) break;
            }
            if (type == R_ESC || type == R_CANCELLED) return;
            if (type == ZFIN) break;
            // Gone: what answers now is the shell, which would take another ZFIN as a command.
            if (serial_driver().hung_up) return;
        }
        BlockLine::put("OO");
    }

    int fail(const char* reason, bool tell) {
        if (tell) {
            z_.drain(300, 3000);
            tell_sender_to_stop();
        }
        show_result(reason);
        return -1;
    }

    ZLine z_;
    bool wide_ = false;
    int window_ = 0;
    int subpacket_ = SEND_SUBPACKET;
    int clean_ = 0;              // subpackets sent since the last ZRPOS
    uint32_t received_ = 0;      // the most the receiver has said it holds
    int in_a_row_ = 0;           // errors since it last took more
    int64_t headway_at_ = 0;     // when it last took more
};

}  // namespace

bool zmodem_receive() {
    Receiver r;
    return r.run();
}

bool zmodem_send(const std::vector<SendItem>& files) {
    Sender s;
    return s.run(files);
}
