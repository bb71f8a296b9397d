// libFuzzer target: arbitrary printer bytes through the PDF printer. Beside the
// sanitizers, the file must hold together: every cross-reference offset names its
// object, every stream is as long as its /Length says, every number of a page is finite,
// and every text run is drawn inside its page. With PDF_FUZZ_OUT set to a folder, each
// PDF made is also written there with its input, for fuzz/check_pdf_corpus.sh.
#include "pc/pdf_printer.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>

namespace {

[[noreturn]] void fail(const std::string& what, const std::string& pdf) {
    std::fprintf(stderr, "pdf_printer_fuzz: %s\n", what.c_str());
    if (pdf.size() < 20000) std::fwrite(pdf.data(), 1, pdf.size(), stderr);
    std::abort();
}

// A number as the renderer writes one: an optional minus, digits, at most one point.
bool plain_number(const std::string& word, double& value) {
    if (word.empty() || word.size() > 24) return false;
    size_t i = word[0] == '-' ? 1 : 0;
    bool digits = false, point = false;
    for (; i < word.size(); i++) {
        if (word[i] >= '0' && word[i] <= '9') digits = true;
        else if (word[i] == '.' && !point) point = true;
        else return false;
    }
    if (!digits) return false;
    value = std::strtod(word.c_str(), nullptr);
    return std::isfinite(value);
}

// Courier's ascender and descender, in em.
constexpr double ASCENT = 0.629, DESCENT = 0.157, GLYPH = 0.6;
constexpr double PAGE_WIDTH = 612, PAGE_HEIGHT = 792;

// One content line: BT /Fn size Tf scale Tz spacing Tc 1 0 0 1 x y Tm (text) Tj ET.
void check_run(const std::string& line, const std::string& pdf) {
    size_t open = line.find('(');
    size_t close = line.rfind(") Tj ET");
    if (line.compare(0, 4, "BT /") != 0 || open == std::string::npos || close == std::string::npos || close < open)
        fail("a content line that is not one text run: " + line, pdf);
    std::istringstream words(line.substr(4, open - 4));
    std::string font, w;
    words >> font;
    if (font != "F1" && font != "F2") fail("an unknown font: " + line, pdf);
    const char* expected[] = {"", "Tf", "", "Tz", "", "Tc", "1", "0", "0", "1", "", "", "Tm"};
    double n[13] = {};
    for (int i = 0; i < 13; i++) {
        if (!(words >> w)) fail("a text run cut short: " + line, pdf);
        if (expected[i][0]) {
            if (w != expected[i]) fail("an operator out of place: " + line, pdf);
        } else if (!plain_number(w, n[i])) {
            fail("a number that is not finite or not plain: " + line, pdf);
        }
    }
    if (words >> w) fail("more than one text run: " + line, pdf);
    double size = n[0], scale = n[2] / 100, spacing = n[4], x = n[10], y = n[11];
    if (size <= 0 || scale <= 0) fail("a font size or scale of zero: " + line, pdf);
    // The glyphs in the string: escapes are a backslash and a character, or three digits.
    size_t glyphs = 0;
    for (size_t i = open + 1; i < close; i++, glyphs++)
        if (line[i] == '\\') i += std::isdigit(static_cast<unsigned char>(line[i + 1])) ? 3 : 1;
    if (glyphs == 0) fail("an empty text run: " + line, pdf);
    double advance = (GLYPH * size + spacing) * scale;
    double right = x + double(glyphs - 1) * advance + GLYPH * size * scale;
    const double slack = 0.01;   // numbers are written to a thousandth
    if (x < -slack || right > PAGE_WIDTH + slack || y - DESCENT * size < -slack ||
        y + ASCENT * size > PAGE_HEIGHT + slack)
        fail("a text run off its page: " + line, pdf);
}

void check(const std::string& pdf) {
    size_t at = pdf.rfind("startxref\n");
    if (at == std::string::npos) fail("no startxref", pdf);
    size_t xref = std::strtoul(pdf.c_str() + at + 10, nullptr, 10);
    if (pdf.compare(xref, 7, "xref\n0 ") != 0) fail("startxref does not name the xref table", pdf);
    unsigned long count = std::strtoul(pdf.c_str() + xref + 7, nullptr, 10);
    size_t entry = pdf.find('\n', xref + 7) + 1 + 20;   // after the free entry of object 0
    if (count < 2) fail("no objects", pdf);
    int pages = 0;
    for (unsigned long obj = 1; obj < count; obj++, entry += 20) {
        if (entry + 20 > pdf.size() || pdf.compare(entry + 10, 10, " 00000 n \n") != 0) fail("a broken xref entry", pdf);
        size_t offset = std::strtoul(pdf.c_str() + entry, nullptr, 10);
        std::string head = std::to_string(obj) + " 0 obj\n";
        if (offset >= xref || pdf.compare(offset, head.size(), head) != 0)
            fail("xref offset of object " + std::to_string(obj) + " does not point at it", pdf);
        size_t body = offset + head.size();
        if (pdf.compare(body, 18, "<< /Type /Page /Pa") == 0) pages++;
        if (pdf.compare(body, 11, "<< /Length ") != 0) continue;
        size_t length = std::strtoul(pdf.c_str() + body + 11, nullptr, 10);
        size_t data = pdf.find(" >>\nstream\n", body);
        if (data == std::string::npos) fail("a stream without its data", pdf);
        data += 11;
        if (pdf.compare(data + length, 9, "endstream") != 0)
            fail("object " + std::to_string(obj) + ": /Length is not the stream's length", pdf);
        std::istringstream content(pdf.substr(data, length));
        for (std::string line; std::getline(content, line);) check_run(line, pdf);
    }
    size_t count_at = pdf.find("/Count ");
    if (pages < 1 || count_at == std::string::npos || std::strtol(pdf.c_str() + count_at + 7, nullptr, 10) != pages)
        fail("/Count is not the number of pages", pdf);
    if (pdf.find("/Size " + std::to_string(count) + " ") == std::string::npos) fail("/Size is not the xref's", pdf);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string pdf = pc::render_printer_pdf(std::string(reinterpret_cast<const char*>(data), size));
    check(pdf);
    if (const char* out = std::getenv("PDF_FUZZ_OUT")) {
        // The PDF and the bytes it was made from, side by side.
        static int made = 0;
        std::string stem = std::string(out) + "/" + std::to_string(::getpid()) + "-" + std::to_string(++made);
        for (auto [name, bytes] : {std::pair{stem + ".pdf", pdf},
                                   std::pair{stem + ".prn", std::string(reinterpret_cast<const char*>(data), size)}}) {
            if (std::FILE* f = std::fopen(name.c_str(), "wb")) {
                std::fwrite(bytes.data(), 1, bytes.size(), f);
                std::fclose(f);
            }
        }
    }
    return 0;
}
