// The PDF printer: printer bytes laid out as an Epson-compatible printer prints them.
// Positions are read back from the PDF's text operators and compared in the printer's
// units (1/216 inch down the page, 1/120 inch across); poppler and qpdf read the files.
#include "pc/pdf_printer.h"
#include "pc/printer.h"
#include "tests/support/host_tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

using test_tools::run;

namespace {

constexpr char ESC = '\x1b', SI = '\x0f', SO = '\x0e', DC2 = '\x12', DC4 = '\x14', FF = '\x0c';

std::string esc(char code, std::initializer_list<int> params = {}) {
    std::string s{ESC, code};
    for (int p : params) s += static_cast<char>(p);
    return s;
}

// One glyph run as the PDF draws it, turned back into printer units: `v` is the top of
// the printed line (a full-size or subscript baseline stands 27/216 inch below it).
struct Glyphs {
    int page;
    int h;
    int v;
    std::string text;
    double size = 12;
    int pitch = 12;   // the carriage's move per character, 1/120 inch
    bool bold = false;
    bool operator==(const Glyphs& o) const {
        return page == o.page && h == o.h && v == o.v && text == o.text && size == o.size && pitch == o.pitch &&
               bold == o.bold;
    }
};

std::ostream& operator<<(std::ostream& os, const Glyphs& g) {
    return os << "{page " << g.page << ", h " << g.h << ", v " << g.v << ", \"" << g.text << "\", size " << g.size
              << ", pitch " << g.pitch << (g.bold ? ", bold}" : "}");
}

// The string operand of Tj, unescaped.
std::string unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] != '\\') {
            out += s[i];
        } else if (i + 3 < s.size() + 1 && std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            out += s[++i];
        }
    }
    return out;
}

// Every text run of every page, in the order drawn.
std::vector<Glyphs> glyphs_of(const std::string& pdf) {
    std::vector<Glyphs> out;
    int page = -1;
    size_t at = 0;
    while ((at = pdf.find("stream\n", at)) != std::string::npos) {
        if (at > 0 && pdf[at - 1] == 'd') {   // "endstream"
            at += 7;
            continue;
        }
        page++;
        size_t end = pdf.find("endstream", at);
        std::istringstream content(pdf.substr(at + 7, end - at - 7));
        std::string line;
        while (std::getline(content, line)) {
            char font[8];
            double size, scale, spacing, x, y;
            int used = 0;
            if (std::sscanf(line.c_str(), "BT /%7s %lf Tf %lf Tz %lf Tc 1 0 0 1 %lf %lf Tm (%n", font, &size, &scale,
                            &spacing, &x, &y, &used) != 6)
                continue;
            std::string text = line.substr(static_cast<size_t>(used));
            text = unescape(text.substr(0, text.rfind(") Tj ET")));
            // The carriage's move per glyph: Courier's 0.6 em plus the spacing, scaled.
            double advance = (0.6 * size + spacing) * scale / 100 / 0.6;
            EXPECT_NEAR(advance, std::lround(advance), 0.01) << line;
            // Half-height glyphs stand on a baseline as low as full ones.
            Glyphs g{page, static_cast<int>(std::lround((x - 21.6) / 0.6)),
                     static_cast<int>(std::lround((792 - y) * 3)) - 27, text, size,
                     static_cast<int>(std::lround(advance)), std::string(font) == "F2"};
            out.push_back(g);
        }
        at = end;
    }
    return out;
}

TEST(PdfPrinter, PrintModesAndPaperMovement) {
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<Glyphs> expected;
    };
    const int C = 7;   // condensed pica: 7/120 inch a character
    const Case cases[] = {
        {"pica, CR LF", "AB\r\nC", {{0, 0, 0, "AB"}, {0, 0, 36, "C"}}},
        {"LF returns the carriage", "AB\nC", {{0, 0, 0, "AB"}, {0, 0, 36, "C"}}},
        {"CR overprints", "AB\rC", {{0, 0, 0, "AB"}, {0, 0, 0, "C"}}},
        {"BS steps back one character", "AB\bC", {{0, 0, 0, "AB"}, {0, 12, 0, "C"}}},
        {"HT to every eighth column", "A\tB", {{0, 0, 0, "A"}, {0, 96, 0, "B"}}},
        {"SI and DC2", std::string{SI} + "AB" + DC2 + "C", {{0, 0, 0, "AB", 12, C}, {0, 14, 0, "C"}}},
        {"ESC SI", esc(SI) + "AB", {{0, 0, 0, "AB", 12, C}}},
        {"SO lasts to the line end", std::string{SO} + "AB\r\nC", {{0, 0, 0, "AB", 12, 24}, {0, 0, 36, "C"}}},
        {"DC4 ends SO", std::string{SO} + "A" + DC4 + "B", {{0, 0, 0, "A", 12, 24}, {0, 24, 0, "B"}}},
        {"condensed double width", std::string{SI} + SO + "A", {{0, 0, 0, "A", 12, 2 * C}}},
        {"ESC W stays on", esc('W', {1}) + "A\r\nB" + esc('W', {'0'}) + "C",
         {{0, 0, 0, "A", 12, 24}, {0, 0, 36, "B", 12, 24}, {0, 24, 36, "C"}}},
        {"ESC E and F", esc('E') + "A" + esc('F') + "B", {{0, 0, 0, "A", 12, 12, true}, {0, 12, 0, "B"}}},
        {"subscript keeps the pitch", esc('S', {1}) + "AB" + esc('T') + "C",
         {{0, 0, 0, "AB", 6}, {0, 24, 0, "C"}}},
        {"superscript in the upper half", esc('S', {'0'}) + "A", {{0, 0, -11, "A", 6}}},
        {"ESC 3 n", esc('3', {17}) + "A\r\nB\r\nC", {{0, 0, 0, "A"}, {0, 0, 17, "B"}, {0, 0, 34, "C"}}},
        {"ESC 0, 1, 2", esc('0') + "A\n" + esc('1') + "B\n" + esc('2') + "C\nD",
         {{0, 0, 0, "A"}, {0, 0, 27, "B"}, {0, 0, 48, "C"}, {0, 0, 84, "D"}}},
        {"ESC J moves the paper only", "AB" + esc('J', {12}) + "C", {{0, 0, 0, "AB"}, {0, 24, 12, "C"}}},
        {"FF starts a page", std::string("A") + FF + "B", {{0, 0, 0, "A"}, {1, 0, 0, "B"}}},
        {"continuous paper", std::string(65, '\n') + "Y\n" + "X", {{0, 0, 2340, "Y"}, {1, 0, 0, "X"}}},
        {"a line that would cross the bottom edge", std::string(65, '\n') + esc('J', {1}) + "Y",
         {{1, 0, 0, "Y"}}},
        {"a full line goes on at the next", std::string(81, 'X'),
         {{0, 0, 0, std::string(80, 'X')}, {0, 0, 36, "X"}}},
        {"graphics data prints nothing", "A" + esc('*', {0, 3, 0}) + "xyzB", {{0, 0, 0, "AB"}}},
        {"tab stops set by ESC D", esc('D', {2, 0}) + "\tA", {{0, 24, 0, "A"}}},
        {"unknown and ignored escapes", esc('x', {1}) + esc('~') + "A\a", {{0, 0, 0, "A"}}},
        {"PDF string escapes and CP437", "(\\)\x82\xc4", {{0, 0, 0, "(\\)\xe9-"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(glyphs_of(pc::render_printer_pdf(c.bytes)), c.expected) << c.what;
}

// What gemb sends for labels and inserts: a stand-in built from the same layout.
std::string label(const std::string& diskid, const std::vector<std::string>& names, int spacing) {
    std::string s = esc('S', {1}) + esc('3', {17});
    char line[80];
    std::snprintf(line, sizeof line, "%8.8s %s %7.0f", diskid.c_str(), " 3 584", 1024.0);
    s += line + std::string{SI} + "\r\n";
    for (size_t k = 0; k < 10; k++) {
        auto name = [&](size_t i) { return i < names.size() ? names[i].c_str() : ""; };
        std::snprintf(line, sizeof line, "%-8.8s %-8.8s %-8.8s %-8.8s %-8.8s\r\n", name(k), name(k + 10),
                      name(k + 20), name(k + 30), name(k + 40));
        s += line;
    }
    return s + DC2 + esc('T') + esc('J', {spacing}) + "\r\n";
}

std::string insert(const std::string& diskid, const std::vector<std::string>& names, bool& half) {
    const std::string separator = SI + std::string(75, '.');
    std::string s;
    if (!half) s += separator;
    s += "\r\n";
    s += std::string{DC2, SI, SO, SI} + esc('E') + diskid + "     3 584\r\n";
    s += std::string{SI} + esc('F') + "\r\n";
    s += "Space Available =    1024\r\n\r\n";
    char line[100];
    for (size_t k = 0; k < 23; k++) {
        auto name = [&](size_t i) { return i < names.size() ? names[i].c_str() : ""; };
        std::snprintf(line, sizeof line, "%c%-12.12s   %-12.12s   %-12.12s   %-12.12s   %-12.12s  :\r\n", SI, name(k),
                      name(k + 23), name(k + 46), name(k + 69), name(k + 92));
        s += line;
    }
    s += separator + DC2 + "\r\n";
    if (half) s += FF;
    half = !half;
    return s;
}

std::vector<std::string> numbered(const char* stem, int n, const char* ext = "") {
    std::vector<std::string> out;
    for (int i = 1; i <= n; i++) out.push_back(stem + std::to_string(i) + ext);
    return out;
}

int pages_of(const std::string& pdf) {
    std::string info = run("pdfinfo '" + pdf + "'");
    size_t at = info.find("Pages:");
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

class PdfFiles : public ::testing::Test {
protected:
    test_tools::ScratchDir dir;
    void TearDown() override { ::unsetenv("GEMB_LPT1"); }

    // Prints one job through LPT1 mapped to pdf:NAME and gives the file's path.
    std::string print(const std::string& name, const std::string& bytes) {
        ::setenv("GEMB_LPT1", ("pdf:" + dir / name).c_str(), 1);
        pc::PrinterStream p;
        EXPECT_TRUE(pc::printer_ready(pc::PrinterDevice::LPT1));
        EXPECT_TRUE(p.open(pc::PrinterDevice::LPT1));
        // Bytes come in pieces, as the listing writes them.
        for (size_t at = 0; at < bytes.size(); at += 100) EXPECT_TRUE(p.write(bytes.substr(at, 100)));
        EXPECT_TRUE(p.close());
        return dir / name;
    }
    static void expect_valid(const std::string& path) {
        int status = -1;
        std::string out = run("qpdf --check '" + path + "'", &status);
        EXPECT_EQ(status, 0) << out;
    }
    // Page `page` (from 1) at 216 dots per inch, one byte per pixel, 0 black.
    struct Picture {
        int width = 0, height = 0;
        std::string pixels;
        bool inked(int top, int bottom, int left, int right) const {
            for (int y = top; y <= bottom; y++)
                for (int x = left; x <= right; x++)
                    if (static_cast<unsigned char>(pixels[static_cast<size_t>(y * width + x)]) < 128) return true;
            return false;
        }
    };
    Picture picture(const std::string& pdf, int page) {
        std::string stem = dir / "page";
        run("pdftoppm -r 216 -gray -f " + std::to_string(page) + " -l " + std::to_string(page) + " -singlefile '" +
            pdf + "' " + stem);
        std::string pgm = test_tools::read_host(stem + ".pgm");
        Picture p;
        int maxval = 0, used = 0;
        if (std::sscanf(pgm.c_str(), "P5 %d %d %d%n", &p.width, &p.height, &maxval, &used) == 3)
            p.pixels = pgm.substr(static_cast<size_t>(used) + 1);
        EXPECT_EQ(p.pixels.size(), static_cast<size_t>(p.width * p.height));
        return p;
    }
};

// Dots of a 216-dpi picture from carriage units: column 1 stands 0.3 inch in.
int dot_x(int h) { return static_cast<int>(std::lround(64.8 + h * 1.8)); }

TEST_F(PdfFiles, LabelRunSitsWhereThePrinterPutsIt) {
    std::vector<std::string> names = numbered("FILE", 50);
    std::string bytes;
    std::vector<std::string> tests(50, "12345678");
    bytes += label("TESTTEST", tests, 12);
    bytes += label("GAMES", names, 12);
    bytes += label("TOOLS", {"EDIT", "SORT"}, 30);
    std::string pdf = print("labels.pdf", bytes);
    expect_valid(pdf);

    std::vector<Glyphs> g = glyphs_of(test_tools::read_host(pdf));
    ASSERT_EQ(g.size(), 3u * 11);
    // Each label is an inch of paper with spacing 12: heading, ten lines 17/216 apart.
    const int C = 7;
    for (int k = 0; k < 3; k++) {
        int top = 216 * k;
        const Glyphs& heading = g[static_cast<size_t>(11 * k)];
        EXPECT_EQ(heading.v, top);
        EXPECT_EQ(heading.size, 6);   // subscript, pica
        EXPECT_EQ(heading.pitch, 12);
        for (int j = 0; j < 10; j++) {
            const Glyphs& line = g[static_cast<size_t>(11 * k + 1 + j)];
            EXPECT_EQ(line.v, top + 17 * (j + 1)) << k << " " << j;
            EXPECT_EQ(line.h, 0);
            EXPECT_EQ(line.size, 6);
            EXPECT_EQ(line.pitch, C);
        }
    }
    EXPECT_EQ(g[11].text, "   GAMES  3 584    1024");
    EXPECT_EQ(g[12].text, "FILE1    FILE11   FILE21   FILE31   FILE41  ");
    EXPECT_EQ(g[23].text, "EDIT                                        ");

    // The picture: ink on each names line, none in the gap the spacing leaves; the fifth
    // column of names starts 36 condensed characters in.
    Picture p = picture(pdf, 1);
    ASSERT_EQ(p.height, 11 * 216);
    for (int j = 0; j < 10; j++) {
        int baseline = 216 + 17 * (j + 1) + 27;
        EXPECT_TRUE(p.inked(baseline - 10, baseline, dot_x(0), dot_x(7 * 8))) << j;
        EXPECT_TRUE(p.inked(baseline - 10, baseline, dot_x(7 * 36), dot_x(7 * 44))) << j;
        EXPECT_FALSE(p.inked(baseline - 10, baseline, 0, dot_x(0) - 2)) << j;
    }
    EXPECT_FALSE(p.inked(216 + 202, 216 + 230, 0, p.width - 1));   // between two labels
    EXPECT_TRUE(p.inked(216 + 233, 216 + 243, dot_x(0), p.width - 1));
    EXPECT_FALSE(p.inked(3 * 216 - 5, p.height - 1, 0, p.width - 1));   // the TOOLS label ends the run
}

TEST_F(PdfFiles, InsertRunTwoToAPage) {
    bool half = false;
    std::vector<std::string> files = numbered("F", 120, ".COM");
    std::string bytes = insert("GAMES", {files.begin(), files.begin() + 114}, half);
    bytes += insert("GAMES", {files.begin() + 114, files.end()}, half);
    bytes += insert("TOOLS", {"EDIT.COM"}, half);
    if (half) bytes += FF;
    std::string pdf = print("inserts.pdf", bytes);
    expect_valid(pdf);
    EXPECT_EQ(pages_of(pdf), 2);

    std::vector<Glyphs> g = glyphs_of(test_tools::read_host(pdf));
    // The first insert: separator, emphasized double-width condensed heading, the space
    // line, 23 lines of names, the separator; the second starts five inches down.
    const int C = 7;
    ASSERT_GE(g.size(), 28u);
    EXPECT_EQ(g[0], (Glyphs{0, 0, 0, std::string(75, '.'), 12, C}));
    EXPECT_EQ(g[1], (Glyphs{0, 0, 36, "GAMES     3 584", 12, 2 * C, true}));
    EXPECT_EQ(g[2], (Glyphs{0, 0, 108, "Space Available =    1024", 12, C}));
    EXPECT_EQ(g[3].v, 180);
    EXPECT_EQ(g[3].text.substr(0, 20), "F1.COM         F24.C");
    EXPECT_EQ(g[25].v, 180 + 22 * 36);
    EXPECT_EQ(g[26], (Glyphs{0, 0, 1008, std::string(75, '.'), 12, C}));
    EXPECT_EQ(g[27], (Glyphs{0, 0, 1080, "GAMES     3 584", 12, 2 * C, true}));
    EXPECT_EQ(g.back(), (Glyphs{1, 0, 1008, std::string(75, '.'), 12, C}));

    Picture p = picture(pdf, 1);
    // The name columns of the upper insert, 15 condensed characters apart.
    int baseline = 180 + 27;
    for (int col = 0; col < 5; col++) EXPECT_TRUE(p.inked(baseline - 20, baseline, dot_x(105 * col), dot_x(105 * col + 7)));
    // The row of dots across, and nothing below the second insert's separator.
    EXPECT_TRUE(p.inked(1008 + 20, 1008 + 27, dot_x(0), dot_x(7)));
    EXPECT_TRUE(p.inked(1008 + 20, 1008 + 27, dot_x(7 * 74), dot_x(7 * 75)));
    EXPECT_FALSE(p.inked(1008 + 27 + 5, 1080 + 3, 0, p.width - 1));
    EXPECT_FALSE(p.inked(2088 + 36, p.height - 1, 0, p.width - 1));
}

// Words of a line with the column each starts in.
std::vector<std::pair<size_t, std::string>> words_of(const std::string& line) {
    std::vector<std::pair<size_t, std::string>> out;
    for (size_t i = 0; i < line.size();) {
        if (line[i] == ' ') {
            i++;
            continue;
        }
        size_t end = line.find(' ', i);
        if (end == std::string::npos) end = line.size();
        out.emplace_back(i, line.substr(i, end - i));
        i = end;
    }
    return out;
}

// The pages of pdftotext's output, each as its lines without trailing blanks, the blank
// lines at a page's end dropped.
std::vector<std::vector<std::string>> text_pages(const std::string& text) {
    std::vector<std::vector<std::string>> pages(1);
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) {
        for (size_t ff; (ff = l.find(FF)) != std::string::npos;) {
            pages.back().push_back(l.substr(0, ff));
            pages.emplace_back();
            l.erase(0, ff + 1);
        }
        pages.back().push_back(l);
    }
    for (auto& page : pages) {
        for (std::string& line : page)
            while (!line.empty() && line.back() == ' ') line.pop_back();
        while (!page.empty() && page.back().empty()) page.pop_back();
    }
    while (!pages.empty() && pages.back().empty()) pages.pop_back();
    return pages;
}

TEST_F(PdfFiles, ListingReadsBackInItsColumns) {
    // A record listing as gemb prints it: the heading, 54 records, a form feed, the rest.
    const std::vector<std::string> heading = {
        "DATA CREATED ON  3/ 5/84        DATA FILE IS CAT.DAT",
        "             SEARCH ARGUMENT = ",
        "",
        " FILENAME      DISK      DATE     SIZE IN            COMMENTS",
        "                ID       MOD       BYTES",
        "",
    };
    std::vector<std::vector<std::string>> pages(2, heading);
    for (int i = 0; i < 60; i++) {
        char line[100];
        std::snprintf(line, sizeof line, "%-8.8s %-3.3s %-8.8s  %2d/%2d/%2d  %6d      %-28.28s",
                      i % 4 == 1 ? "HANGMAN" : i % 4 == 2 ? "CALENDAR" : ("P" + std::to_string(i)).c_str(), i % 3 ? "COM" : "", "DISK1", 3, 5 + i % 20, 84, 1000 * i,
                      i % 2 ? "a comment (odd) \\ 100%" : "");
        pages[i < 54 ? 0 : 1].push_back(line);
    }
    std::string bytes;
    for (const auto& page : pages) {
        for (const std::string& l : page) bytes += l + "\r\n";
        bytes += FF;
    }
    std::string pdf = print("listing.pdf", bytes);
    expect_valid(pdf);
    EXPECT_EQ(pages_of(pdf), 2);

    // At the printer's own pitch the text comes back character for character, three
    // columns in.
    std::vector<std::vector<std::string>> fixed = text_pages(run("pdftotext -fixed 7.2 '" + pdf + "' -"));
    ASSERT_EQ(fixed.size(), 2u);
    for (size_t p = 0; p < 2; p++) {
        std::vector<std::string> expected;
        for (std::string l : pages[p]) {
            while (!l.empty() && l.back() == ' ') l.pop_back();
            expected.push_back(l.empty() ? l : "   " + l);
        }
        EXPECT_EQ(fixed[p], expected);
    }

    // pdftotext's own layout spaces the words its way and joins words one or two blanks
    // apart into one phrase, but the records' columns stay columns: words that start in
    // one column of the listing start within one character of each other in the text.
    std::vector<std::vector<std::string>> layout = text_pages(run("pdftotext -layout '" + pdf + "' -"));
    ASSERT_EQ(layout.size(), 2u);
    for (size_t p = 0; p < 2; p++) {
        ASSERT_EQ(layout[p].size(), pages[p].size());
        std::vector<int> column_at(100, -1);
        for (size_t i = 0; i < pages[p].size(); i++) {
            auto want = words_of(pages[p][i]), got = words_of(layout[p][i]);
            ASSERT_EQ(got.size(), want.size()) << layout[p][i];
            for (size_t w = 0; w < want.size(); w++) {
                EXPECT_EQ(got[w].second, want[w].second);
                if (i < heading.size()) continue;
                int& col = column_at[want[w].first];
                if (col < 0) col = static_cast<int>(got[w].first);
                EXPECT_LE(std::abs(static_cast<int>(got[w].first) - col), 1) << layout[p][i];
            }
        }
    }
}

// Paper runs on past the bottom edge of a page, and a line that would cross it is
// printed at the top of the next page, where the tractor brings it: no text is lost.
TEST_F(PdfFiles, LineAtTheBottomEdgeGoesOnTheNextPage) {
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> lines;
    };
    std::string listing = esc('1');
    std::vector<std::string> numbered_lines;
    for (int i = 1; i <= 120; i++) {
        char line[16];
        std::snprintf(line, sizeof line, "LINE %03d", i);
        numbered_lines.push_back(line);
        listing += line + std::string("\r\n");
    }
    const Case cases[] = {
        {"120 lines 7/72 inch apart", listing, numbered_lines},
        {"ESC J into the last 27/216 inch",
         std::string("\x1b\x33\x0a\x0a\x1b\x41\xf4\x0a\x0a\x0a\x1b\x4a\x80\x0a\x0a\x0a\x1b\x4a\x80\x61", 20), {"a"}},
    };
    for (const Case& c : cases) {
        std::string pdf = print("edge.pdf", c.bytes);
        expect_valid(pdf);
        std::istringstream text(run("pdftotext -layout '" + pdf + "' - | tr '\\f' '\\n'"));
        std::vector<std::string> got;
        for (std::string line; std::getline(text, line);) {
            while (!line.empty() && line.back() == ' ') line.pop_back();
            while (!line.empty() && line.front() == ' ') line.erase(0, 1);
            if (!line.empty()) got.push_back(line);
        }
        EXPECT_EQ(got, c.lines) << c.what;
    }
    std::vector<Glyphs> g = glyphs_of(pc::render_printer_pdf(listing));
    ASSERT_EQ(g.size(), 120u);
    EXPECT_EQ(g[111], (Glyphs{0, 0, 111 * 21, "LINE 112"}));
    EXPECT_EQ(g[112], (Glyphs{1, 0, 0, "LINE 113"}));
    EXPECT_EQ(g[119], (Glyphs{1, 0, 7 * 21, "LINE 120"}));
}

TEST_F(PdfFiles, EachJobReplacesTheFile) {
    std::string pdf = print("out.pdf", "first job\r\n");
    pdf = print("out.pdf", "second\r\n");
    expect_valid(pdf);
    EXPECT_EQ(run("pdftotext '" + pdf + "' - | tr -s '\\n\\f' '\\n'"), "second\n");

    // A job that sent nothing leaves the last job's file; one that only feeds the paper
    // is one blank page, and a trailing form feed adds none.
    print("out.pdf", "");
    EXPECT_EQ(run("pdftotext '" + pdf + "' - | tr -s '\\n\\f' '\\n'"), "second\n");
    print("out.pdf", std::string(1, FF));
    expect_valid(pdf);
    EXPECT_EQ(pages_of(pdf), 1);
    print("out.pdf", std::string("A") + FF + FF + "B" + FF);
    EXPECT_EQ(pages_of(pdf), 3);

    // A folder that cannot take the file: the printer is not ready and the job fails.
    ::setenv("GEMB_LPT1", ("pdf:" + dir / "missing/out.pdf").c_str(), 1);
    EXPECT_FALSE(pc::printer_ready(pc::PrinterDevice::LPT1));
    pc::PrinterStream p;
    EXPECT_FALSE(p.open(pc::PrinterDevice::LPT1));
    ::setenv("GEMB_LPT1", "pdf:", 1);
    EXPECT_FALSE(pc::printer_ready(pc::PrinterDevice::LPT1));
}

TEST_F(PdfFiles, AnyByteStreamGivesAValidFile) {
    // Mostly control codes and escapes, cut anywhere, with every byte value among them.
    std::srand(7);
    const std::string common = std::string("\x1b\x1b\x1b\r\n\x0c\x08\t\x0e\x0f\x12\x14()\\") + "E3JS*KD!$";
    for (int round = 0; round < 12; round++) {
        std::string bytes;
        for (int i = 0; i < 4000; i++)
            bytes += std::rand() % 3 ? common[static_cast<size_t>(std::rand()) % common.size()]
                                     : static_cast<char>(std::rand() % 256);
        std::string pdf = print("any.pdf", bytes);
        expect_valid(pdf);
        for (const Glyphs& g : glyphs_of(test_tools::read_host(pdf))) {
            EXPECT_GE(g.h, 0);
            EXPECT_LE(g.h + g.pitch * static_cast<int>(g.text.size()), 960);   // within eight inches
            EXPECT_GE(g.v, g.size == 12 ? 0 : -11);   // a superscript stands higher in its line
            EXPECT_LE(g.v + 36, 11 * 216);   // the whole line above the bottom edge
        }
    }
}

TEST_F(PdfFiles, FolderKeepsEveryJob) {
    run("mkdir '" + dir / "jobs" + "' && touch '" + dir / "jobs/print-002.pdf" + "'");
    for (const char* job : {"labels\r\n", "inserts\r\n", "listing\r\n"}) print("jobs", job);
    EXPECT_EQ(run("ls '" + dir / "jobs" + "'"), "print-001.pdf\nprint-002.pdf\nprint-003.pdf\nprint-004.pdf\n");
    EXPECT_EQ(run("pdftotext '" + dir / "jobs/print-001.pdf" + "' - | tr -s '\\n\\f' '\\n'"), "labels\n");
    EXPECT_EQ(run("pdftotext '" + dir / "jobs/print-004.pdf" + "' - | tr -s '\\n\\f' '\\n'"), "listing\n");
    expect_valid(dir / "jobs/print-003.pdf");
}

TEST_F(PdfFiles, SymbolicLinkIsWrittenThrough) {
    run("mkdir '" + dir / "real" + "' && ln -s real/target.pdf '" + dir / "link.pdf" + "'");
    print("link.pdf", "through\r\n");
    EXPECT_EQ(run("pdftotext '" + dir / "real/target.pdf" + "' - | tr -s '\\n\\f' '\\n'"), "through\n");
    EXPECT_EQ(run("readlink '" + dir / "link.pdf" + "'"), "real/target.pdf\n");
}

}  // namespace
