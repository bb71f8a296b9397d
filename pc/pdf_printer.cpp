#include "pc/pdf_printer.h"

#include "pc/cp437.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pc {

namespace {

// The printer counts paper in 1/216 inch and the carriage in 1/120 inch; a PDF point is
// 1/72 inch, so three paper units make a point and 0.6 points a carriage unit.
constexpr int PAGE_LENGTH = 11 * 216;
constexpr int LINE_WIDTH = 8 * 120;     // 80 pica columns
constexpr int PICA = 12, ELITE = 10, MICRON = 8, CONDENSED_PICA = 7, CONDENSED_ELITE = 6;
constexpr int SIXTH_INCH = 36;
constexpr double PAGE_WIDTH_PT = 612, PAGE_HEIGHT_PT = 792, LEFT_MARGIN_PT = 3 * 7.2;
constexpr double POINTS_PER_CARRIAGE_UNIT = 0.6;
// Courier glyphs are 0.6 em wide: at 12 points a glyph is one pica column.
constexpr double FULL_SIZE = 12, SCRIPT_SIZE = 6, COURIER_ADVANCE = 0.6;
// A full-height character stands on a baseline 3/4 of a sixth of an inch below the top of
// its line; a superscript's baseline is higher, so that both fill the line's upper part.
constexpr int BASELINE = 27, SUPERSCRIPT_BASELINE = 16;
// A printed line is a sixth of an inch high, descenders included: the room it needs
// above the bottom edge of a page.
constexpr int LINE_HEIGHT = 36;

enum script_kind { SCRIPT_NONE, SCRIPT_SUPER, SCRIPT_SUB };

// Characters printed one after another in one style on one line.
struct TextRun {
    int page = 0;
    int h = 0;        // carriage units from column 1
    int v = 0;        // paper units from the top of the page
    int end_h = 0;
    int glyph = 0;    // the width a glyph is drawn, in carriage units
    int advance = 0;  // how far the carriage moves after each
    bool bold = false;
    int script = SCRIPT_NONE;
    std::string text;   // WinAnsi bytes

    bool continues(const TextRun& o) const {
        return page == o.page && v == o.v && end_h == o.h && glyph == o.glyph && advance == o.advance &&
               bold == o.bold && script == o.script;
    }
};

// The WinAnsi code of a CP437 character, or the nearest look-alike.
char winansi(uint8_t c) {
    if (c >= 0x20 && c < 0x7F) return static_cast<char>(c);
    if (c < 0x80) return '?';
    // The code point from the UTF-8 text the screen uses for the same byte.
    const unsigned char* u = reinterpret_cast<const unsigned char*>(cp437_utf8(c));
    uint32_t cp = u[0] < 0xE0 ? (u[0] & 0x1Fu) << 6 | (u[1] & 0x3Fu)
                              : (u[0] & 0x0Fu) << 12 | (u[1] & 0x3Fu) << 6 | (u[2] & 0x3Fu);
    if (cp >= 0xA0 && cp <= 0xFF) return static_cast<char>(cp);
    struct Pair {
        uint32_t from;
        unsigned char to;
    };
    static constexpr Pair SPECIAL[] = {{0x0192, 0x83}, {0x2219, 0xB7}, {0x2022, 0x95}, {0x03B2, 0xDF},
                                       {0x03BC, 0xB5}, {0x2248, '~'},  {0x2264, '<'},  {0x2265, '>'},
                                       {0x221A, 'v'},  {0x2261, '='},  {0x25A0, 0x95}};
    for (const Pair& p : SPECIAL)
        if (p.from == cp) return static_cast<char>(p.to);
    // Box drawing and blocks, as a printer without them would print them.
    if (cp == 0x2500 || cp == 0x2550) return '-';
    if (cp == 0x2502 || cp == 0x2551) return '|';
    if (cp >= 0x2500 && cp <= 0x257F) return '+';
    if (cp >= 0x2580 && cp <= 0x259F) return '#';
    return '?';
}

class Printer {
public:
    void feed(uint8_t c);
    const std::vector<TextRun>& runs() const { return runs_; }
    int last_inked_page() const { return last_inked_page_; }

    // Escape commands, with the parameters they took.
    void reset() {
        condensed_ = elite_ = micron_ = double_line_ = double_width_ = emphasized_ = double_strike_ = false;
        script_ = SCRIPT_NONE;
        line_spacing_ = SIXTH_INCH;
        extra_space_ = 0;
        tab_columns_.clear();
        for (int c = 8; c < 160; c += 8) tab_columns_.push_back(c);
    }
    void master_select(uint8_t n) {
        elite_ = n & 0x01;
        micron_ = false;
        condensed_ = n & 0x04;
        emphasized_ = n & 0x08;
        double_strike_ = n & 0x10;
        double_width_ = n & 0x20;
    }
    void advance_paper(int units) {
        v_ += units;
        // Continuous paper: what runs past the end of a page goes on onto the next.
        while (v_ >= PAGE_LENGTH) {
            v_ -= PAGE_LENGTH;
            page_++;
        }
        if (v_ < 0) v_ = 0;
    }
    void line_feed() {
        h_ = 0;
        double_line_ = false;
        advance_paper(line_spacing_);
    }
    void form_feed() {
        h_ = 0;
        v_ = 0;
        page_++;
        double_line_ = false;
    }
    void horizontal_tab() {
        int w = advance();
        for (int col : tab_columns_)
            if (col * w > h_) {
                if (col * w <= LINE_WIDTH) h_ = col * w;
                return;
            }
    }
    void back_space() { h_ = h_ >= advance() ? h_ - advance() : 0; }
    void set_tabs(const std::string& columns) {
        tab_columns_.clear();
        for (unsigned char c : columns) tab_columns_.push_back(c);
    }
    void absolute_position(int sixtieths) {
        if (sixtieths * 2 <= LINE_WIDTH) h_ = sixtieths * 2;
    }
    void relative_position(int units) {
        if (h_ + units >= 0 && h_ + units <= LINE_WIDTH) h_ += units;
    }

    bool condensed_ = false, elite_ = false, micron_ = false;
    bool double_line_ = false;    // SO: double width until the line ends
    bool double_width_ = false;   // ESC W 1: double width until ESC W 0
    bool emphasized_ = false, double_strike_ = false;
    int script_ = SCRIPT_NONE;
    int line_spacing_ = SIXTH_INCH;
    int extra_space_ = 0;         // ESC SP n, in carriage units at single width

private:
    // The pitch of one character in carriage units, and the width its glyph is drawn.
    int glyph_width() const {
        int w = micron_ ? MICRON : elite_ ? (condensed_ ? CONDENSED_ELITE : ELITE) : condensed_ ? CONDENSED_PICA : PICA;
        return double_line_ || double_width_ ? 2 * w : w;
    }
    int advance() const { return glyph_width() + (double_line_ || double_width_ ? 2 : 1) * extra_space_; }
    void print(uint8_t c);

    int h_ = 0, v_ = 0, page_ = 0;
    std::vector<int> tab_columns_ = {8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88, 96, 104, 112, 120, 128, 136};
    std::vector<TextRun> runs_;
    int last_inked_page_ = -1;

    // The escape sequence being read.
    enum class Reading { TEXT, COMMAND, PARAMS, UNTIL_NUL, DATA } reading_ = Reading::TEXT;
    uint8_t command_ = 0;
    std::string params_;
    size_t params_wanted_ = 0;
    long data_left_ = 0;
    void run_command();
};

// An escape command: its letter, how many parameter bytes follow, and what it does.
struct EscCommand {
    uint8_t code;
    uint8_t params;
    void (*run)(Printer&, const std::string&);
};

constexpr EscCommand ESC_COMMANDS[] = {
    {'@', 0, [](Printer& p, const std::string&) { p.reset(); }},
    {'E', 0, [](Printer& p, const std::string&) { p.emphasized_ = true; }},
    {'F', 0, [](Printer& p, const std::string&) { p.emphasized_ = false; }},
    {'G', 0, [](Printer& p, const std::string&) { p.double_strike_ = true; }},
    {'H', 0, [](Printer& p, const std::string&) { p.double_strike_ = false; }},
    {'S', 1, [](Printer& p, const std::string& a) { p.script_ = (a[0] & 1) ? SCRIPT_SUB : SCRIPT_SUPER; }},
    {'T', 0, [](Printer& p, const std::string&) { p.script_ = SCRIPT_NONE; }},
    {'0', 0, [](Printer& p, const std::string&) { p.line_spacing_ = 27; }},
    {'1', 0, [](Printer& p, const std::string&) { p.line_spacing_ = 21; }},
    {'2', 0, [](Printer& p, const std::string&) { p.line_spacing_ = SIXTH_INCH; }},
    {'3', 1, [](Printer& p, const std::string& a) { p.line_spacing_ = static_cast<uint8_t>(a[0]); }},
    {'A', 1, [](Printer& p, const std::string& a) { p.line_spacing_ = 3 * (static_cast<uint8_t>(a[0]) & 0x7F); }},
    {'J', 1, [](Printer& p, const std::string& a) { p.advance_paper(static_cast<uint8_t>(a[0])); }},
    {'j', 1, [](Printer& p, const std::string& a) { p.advance_paper(-static_cast<uint8_t>(a[0])); }},
    {'W', 1, [](Printer& p, const std::string& a) { p.double_width_ = a[0] & 1; }},
    {0x0E, 0, [](Printer& p, const std::string&) { p.double_line_ = true; }},
    {0x0F, 0, [](Printer& p, const std::string&) { p.condensed_ = true; }},
    {'M', 0, [](Printer& p, const std::string&) {
         p.elite_ = true;
         p.micron_ = false;
     }},
    {'P', 0, [](Printer& p, const std::string&) { p.elite_ = p.micron_ = false; }},
    {'g', 0, [](Printer& p, const std::string&) { p.micron_ = true; }},
    {'!', 1, [](Printer& p, const std::string& a) { p.master_select(static_cast<uint8_t>(a[0])); }},
    {' ', 1, [](Printer& p, const std::string& a) { p.extra_space_ = static_cast<uint8_t>(a[0]); }},
    {'$', 2, [](Printer& p, const std::string& a) {
         p.absolute_position(static_cast<uint8_t>(a[0]) + 256 * static_cast<uint8_t>(a[1]));
     }},
    {'\\', 2, [](Printer& p, const std::string& a) {
         p.relative_position(static_cast<int16_t>(static_cast<uint8_t>(a[0]) | static_cast<uint8_t>(a[1]) << 8));
     }},
    // Settings that change nothing this rendering shows: their parameters are read.
    {'-', 1, nullptr}, {'4', 0, nullptr}, {'5', 0, nullptr}, {'N', 1, nullptr}, {'O', 0, nullptr},
    {'Q', 1, nullptr}, {'l', 1, nullptr}, {'R', 1, nullptr}, {'t', 1, nullptr}, {'x', 1, nullptr},
    {'p', 1, nullptr}, {'U', 1, nullptr}, {'s', 1, nullptr}, {'k', 1, nullptr}, {'w', 1, nullptr},
    {'/', 1, nullptr}, {'a', 1, nullptr}, {'%', 1, nullptr}, {'I', 1, nullptr}, {'i', 1, nullptr},
    {'r', 1, nullptr}, {'C', 1, nullptr}, {'e', 2, nullptr}, {'f', 2, nullptr}, {'c', 2, nullptr},
    {'X', 3, nullptr}, {':', 3, nullptr}, {'8', 0, nullptr}, {'9', 0, nullptr}, {'<', 0, nullptr},
    {'6', 0, nullptr}, {'7', 0, nullptr}, {'#', 0, nullptr}, {'=', 0, nullptr}, {'>', 0, nullptr},
    // Bit-image graphics and other blocks whose length the parameters give.
    {'K', 2, nullptr}, {'L', 2, nullptr}, {'Y', 2, nullptr}, {'Z', 2, nullptr}, {'*', 3, nullptr},
    {'^', 3, nullptr}, {'(', 3, nullptr},
    // Tab stops and the vertical format unit, each list ended by a NUL.
    {'D', 0, nullptr}, {'B', 0, nullptr}, {'b', 1, nullptr},
};

const EscCommand* find_command(uint8_t code) {
    for (const EscCommand& c : ESC_COMMANDS)
        if (c.code == code) return &c;
    return nullptr;
}

void Printer::feed(uint8_t c) {
    switch (reading_) {
    case Reading::TEXT:
        break;
    case Reading::COMMAND: {
        command_ = c;
        params_.clear();
        const EscCommand* cmd = find_command(c);
        if (!cmd) {
            reading_ = Reading::TEXT;   // an unknown command is the one byte
            return;
        }
        params_wanted_ = cmd->params;
        reading_ = Reading::PARAMS;
        if (params_wanted_ == 0) run_command();
        return;
    }
    case Reading::PARAMS:
        params_ += static_cast<char>(c);
        // ESC C 0 n sets the page length in inches: one byte more than ESC C n.
        if (command_ == 'C' && params_ == std::string(1, '\0')) params_wanted_ = 2;
        if (params_.size() >= params_wanted_) run_command();
        return;
    case Reading::UNTIL_NUL:
        if (c == 0) {
            if (command_ == 'D') set_tabs(params_);
            reading_ = Reading::TEXT;
        } else {
            params_ += static_cast<char>(c);
        }
        return;
    case Reading::DATA:
        if (--data_left_ <= 0) reading_ = Reading::TEXT;
        return;
    }

    switch (c) {
    case 0x1B: reading_ = Reading::COMMAND; break;
    case '\r': h_ = 0; break;
    case '\n': case 0x0B: line_feed(); break;
    case 0x0C: form_feed(); break;
    case 0x08: back_space(); break;
    case 0x09: horizontal_tab(); break;
    case 0x0E: double_line_ = true; break;
    case 0x0F: condensed_ = true; break;
    case 0x12: condensed_ = false; break;
    case 0x14: double_line_ = false; break;
    default:
        // The other control codes (BEL, DC1, DC3, CAN, DEL, ...) print nothing.
        if (c >= 0x20 && c != 0x7F) print(c);
        break;
    }
}

void Printer::run_command() {
    reading_ = Reading::TEXT;
    const EscCommand* cmd = find_command(command_);
    auto word = [this](size_t at) {
        return static_cast<long>(static_cast<uint8_t>(params_[at])) + 256L * static_cast<uint8_t>(params_[at + 1]);
    };
    switch (command_) {
    case 'K': case 'L': case 'Y': case 'Z': data_left_ = word(0); break;
    case '*': {
        long columns = word(1);
        uint8_t m = static_cast<uint8_t>(params_[0]);
        data_left_ = columns * (m < 32 ? 1 : m < 64 ? 3 : 6);
        break;
    }
    case '^': data_left_ = word(1) * 2; break;
    case '(': data_left_ = word(1); break;
    case 'D': case 'B': case 'b':
        params_.clear();
        reading_ = Reading::UNTIL_NUL;
        return;
    default:
        if (cmd && cmd->run) cmd->run(*this, params_);
        return;
    }
    if (data_left_ > 0) reading_ = Reading::DATA;
}

void Printer::print(uint8_t c) {
    if (h_ + advance() > LINE_WIDTH) {
        // A full line is printed and the carriage goes on at the next one.
        line_feed();
    }
    if (v_ + LINE_HEIGHT > PAGE_LENGTH) {
        // A line that would cross the bottom edge is printed at the top of the next page,
        // where the tractor brings it, so that none of its text falls off the page.
        page_++;
        v_ = 0;
    }
    TextRun r;
    r.page = page_;
    r.h = h_;
    r.v = v_;
    r.glyph = glyph_width();
    r.advance = advance();
    r.bold = emphasized_ || double_strike_;
    r.script = script_;
    h_ += r.advance;
    r.end_h = h_;
    if (c != ' ' && page_ > last_inked_page_) last_inked_page_ = page_;
    if (!runs_.empty() && runs_.back().continues(r)) {
        runs_.back().text += winansi(c);
        runs_.back().end_h = h_;
        return;
    }
    r.text = std::string(1, winansi(c));
    runs_.push_back(r);
}

std::string number(double x) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", x);
    std::string s = buf;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s == "-0" ? "0" : s;
}

std::string pdf_string(const std::string& text) {
    std::string out = "(";
    for (unsigned char c : text) {
        if (c == '(' || c == ')' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + ")";
}

// The text operators that draw one run where the printer puts it.
std::string run_operators(const TextRun& r) {
    double size = r.script == SCRIPT_NONE ? FULL_SIZE : SCRIPT_SIZE;
    // The glyph's width sets the horizontal scaling (a half-height script glyph is as wide
    // as a full one, as the print head makes it); the character spacing makes up the rest
    // of the carriage's move, so that every glyph starts on its own column.
    double scale = static_cast<double>(r.glyph) / PICA * FULL_SIZE / size;
    double spacing = r.advance * POINTS_PER_CARRIAGE_UNIT / scale - COURIER_ADVANCE * size;
    int baseline = r.script == SCRIPT_SUPER ? SUPERSCRIPT_BASELINE : BASELINE;
    double x = LEFT_MARGIN_PT + r.h * POINTS_PER_CARRIAGE_UNIT;
    double y = PAGE_HEIGHT_PT - (r.v + baseline) / 3.0;
    return "BT /" + std::string(r.bold ? "F2 " : "F1 ") + number(size) + " Tf " + number(scale * 100) + " Tz " +
           number(spacing) + " Tc 1 0 0 1 " + number(x) + " " + number(y) + " Tm " + pdf_string(r.text) + " Tj ET\n";
}

}  // namespace

std::string render_printer_pdf(const std::string& bytes) {
    Printer printer;
    printer.reset();
    for (unsigned char c : bytes) printer.feed(c);

    int pages = printer.last_inked_page() + 1;
    if (pages < 1) pages = 1;
    std::vector<std::string> contents(static_cast<size_t>(pages));
    for (const TextRun& r : printer.runs())
        if (r.page < pages) contents[static_cast<size_t>(r.page)] += run_operators(r);

    std::vector<std::string> objects;   // object n is objects[n - 1]
    std::string kids;
    for (int i = 0; i < pages; i++) kids += (i ? " " : "") + std::to_string(5 + 2 * i) + " 0 R";
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Courier-Bold /Encoding /WinAnsiEncoding >>");
    for (int i = 0; i < pages; i++) {
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + number(PAGE_WIDTH_PT) + " " +
                          number(PAGE_HEIGHT_PT) + "] /Resources << /Font << /F1 3 0 R /F2 4 0 R >> >> /Contents " +
                          std::to_string(6 + 2 * i) + " 0 R >>");
        const std::string& c = contents[static_cast<size_t>(i)];
        objects.push_back("<< /Length " + std::to_string(c.size()) + " >>\nstream\n" + c + "endstream");
    }

    std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); i++) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t off : offsets) {
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

bool write_printer_pdf(const std::string& path, const std::string& bytes) {
    if (path.empty()) return false;
    std::string target = path;
    bool reserved = false;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        // A folder keeps every job: the first free name print-001.pdf, print-002.pdf ...,
        // taken at once so that a second gemb cannot take it too.
        for (int n = 1;; n++) {
            if (n > 9999) return false;
            char name[32];
            std::snprintf(name, sizeof name, "/print-%03d.pdf", n);
            target = path + name;
            int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
            if (fd >= 0) {
                ::close(fd);
                reserved = true;
                break;
            }
            if (errno != EEXIST) return false;
        }
    }
    // A symbolic link is written through to the file it names, even one not there yet.
    for (int hops = 0; hops < 40; hops++) {
        char link[PATH_MAX];
        ssize_t n = ::readlink(target.c_str(), link, sizeof link - 1);
        if (n < 0) break;
        std::string to(link, static_cast<size_t>(n));
        size_t slash = target.find_last_of('/');
        target = to[0] == '/' || slash == std::string::npos ? to : target.substr(0, slash + 1) + to;
    }
    std::string pdf = render_printer_pdf(bytes);
    std::string temp = target + ".XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) {
        if (reserved) ::unlink(target.c_str());
        return false;
    }
    bool ok = true;
    for (size_t done = 0; ok && done < pdf.size();) {
        ssize_t n = ::write(fd, pdf.data() + done, pdf.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else done += static_cast<size_t>(n);
    }
    // The file is readable like any other the user makes, whatever mkstemp chose.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ok = ok && ::fchmod(fd, 0666 & ~mask) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(name.data(), target.c_str()) == 0) return true;
    ::unlink(name.data());
    if (reserved) ::unlink(target.c_str());
    return false;
}

}  // namespace pc
