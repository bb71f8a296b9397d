/*
 * Turns a UTF-8 byte stream into code points, finds a CP437 byte for a code point, and encodes
 * code points back into UTF-8. Decoding keeps its progress in the caller's Utf8Decoder, so
 * separate streams need separate decoders. The CP437 lookup searches one sorted table, built at
 * first use from CP437's own characters, the look-alikes and the Latin-1 base letters, in that
 * order of preference.
 */
#include "kiv/core/utf8_text.h"

#include "pc/cp437.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>
#include <vector>

// out needs room for UTF8_FEED_MAX entries: after F0 9F 98, an 'A' yields three UTF8_MALFORMED and
// then the 'A' itself.
int utf8_feed(Utf8Decoder& d, uint8_t byte, uint32_t* out) {
    int n = 0;
    if (d.need > 0) {
        bool continuation = byte >= 0x80 && byte <= 0xBF;
        // The second byte also rules out overlong forms, surrogates and what lies past U+10FFFF.
        if (continuation && d.have == 1) {
            // Only the second byte can reveal these cases: ED A0 would begin U+D800, a surrogate,
            // and F4 90 would begin U+110000.
            if ((d.lead == 0xE0 && byte < 0xA0) || (d.lead == 0xED && byte > 0x9F) ||
                (d.lead == 0xF0 && byte < 0x90) || (d.lead == 0xF4 && byte > 0x8F))
                continuation = false;
        }
        if (continuation) {
            // Each continuation byte adds six bits: for E2 82 AC the code goes 0x2, 0x82, 0x20AC.
            d.code = d.code << 6 | (byte & 0x3F);
            d.have++;
            if (--d.need == 0) {
                out[n++] = d.code;
                d.have = 0;
            }
            return n;
        }
        // have counts the lead byte too, so each byte held back gets its own mark. The current
        // byte then falls through and is judged as the start of something new.
        for (int i = 0; i < d.have; i++) out[n++] = UTF8_MALFORMED;
        d.need = d.have = 0;
    }
    if (byte < 0x80) {
        out[n++] = byte;
        return n;
    }
    // Stray continuation bytes, C0 and C1 (which could only start overlong forms) and F5 upwards
    // get 0 and are malformed at once.
    int need = byte >= 0xC2 && byte <= 0xDF ? 1 : byte >= 0xE0 && byte <= 0xEF ? 2 : byte >= 0xF0 && byte <= 0xF4 ? 3 : 0;
    if (need == 0) {
        out[n++] = UTF8_MALFORMED;
        return n;
    }
    d.lead = byte;
    d.need = need;
    d.have = 1;
    // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for one, two or three
    // continuation bytes.
    d.code = byte & (0x3Fu >> need);
    return n;
}

namespace {

struct Nearest {
    uint32_t code_point;
    uint8_t cp437;
};

// What Linux tools print that CP437 lacks, by the character that looks most like it.
constexpr Nearest LOOK_ALIKES[] = {
    // Heavy, double-dashed and rounded box drawing as the light lines.
    {0x2501, 0xC4}, {0x2503, 0xB3}, {0x2504, 0xC4}, {0x2505, 0xC4}, {0x2506, 0xB3}, {0x2507, 0xB3},
    {0x2508, 0xC4}, {0x2509, 0xC4}, {0x250A, 0xB3}, {0x250B, 0xB3}, {0x250D, 0xDA}, {0x250E, 0xDA},
    {0x250F, 0xDA}, {0x2511, 0xBF}, {0x2512, 0xBF}, {0x2513, 0xBF}, {0x2515, 0xC0}, {0x2516, 0xC0},
    {0x2517, 0xC0}, {0x2519, 0xD9}, {0x251A, 0xD9}, {0x251B, 0xD9}, {0x251D, 0xC3}, {0x2520, 0xC3},
    {0x2523, 0xC3}, {0x2525, 0xB4}, {0x2528, 0xB4}, {0x252B, 0xB4}, {0x252F, 0xC2}, {0x2530, 0xC2},
    {0x2533, 0xC2}, {0x2537, 0xC1}, {0x2538, 0xC1}, {0x253B, 0xC1}, {0x253F, 0xC5}, {0x2542, 0xC5},
    {0x254B, 0xC5}, {0x254C, 0xC4}, {0x254D, 0xC4}, {0x254E, 0xB3}, {0x254F, 0xB3}, {0x256D, 0xDA},
    {0x256E, 0xBF}, {0x256F, 0xD9}, {0x2570, 0xC0}, {0x2574, 0xC4}, {0x2576, 0xC4}, {0x2575, 0xB3},
    {0x2577, 0xB3}, {0x2578, 0xC4}, {0x257A, 0xC4}, {0x2579, 0xB3}, {0x257B, 0xB3},
    // Bullets, marks and arrows.
    {0x25CF, 0x07}, {0x25C9, 0x07}, {0x2219, 0xF9}, {0x25E6, 0x09}, {0x25A0, 0xFE}, {0x25AA, 0xFE},
    {0x25B6, 0x10}, {0x25B8, 0x10}, {0x25C0, 0x11}, {0x25C2, 0x11}, {0x2713, 0xFB}, {0x2714, 0xFB},
    {0x2717, 'x'},  {0x2718, 'x'},  {0x00D7, 'x'},  {0x2026, 0xFA}, {0x21D2, 0x1A}, {0x27F6, 0x1A},
    {0x2794, 0x1A}, {0x279C, 0x1A},
    // Greek and mathematics that CP437 draws with a neighbour.
    {0x03B2, 0xE1}, {0x03BC, 0xE6}, {0x2211, 0xE4}, {0x2208, 0xEE}, {0x2205, 0xED}, {0x2300, 0xED},
    // Punctuation as ASCII.
    {0x2010, '-'},  {0x2011, '-'},  {0x2012, '-'},  {0x2013, '-'},  {0x2014, '-'},  {0x2015, '-'},
    {0x2212, '-'},  {0x2018, '\''}, {0x2019, '\''}, {0x201A, ','},  {0x201B, '\''}, {0x201C, '"'},
    {0x201D, '"'},  {0x201E, '"'},  {0x2039, '<'},  {0x203A, '>'},  {0x2044, '/'},  {0x00A9, 'c'},
    {0x00AE, 'R'},  {0x2122, 'T'},  {0x00B4, '\''}, {0x02C6, '^'},  {0x02DC, '~'},  {0x00A6, '|'},
    {0x2032, '\''}, {0x2033, '"'},  {0x2009, ' '},  {0x200A, ' '},  {0x2002, ' '},  {0x2003, ' '},
    {0x202F, ' '},  {0x20AC, 'E'},
};

// Latin-1's letters that CP437 lacks, as their base letters.
constexpr char LATIN1_BASE[] = "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYTsaaaaaaaceeeeiiiidnooooo/ouuuuyty";
// The first code point covered by LATIN1_BASE, whose 64 letters run up to 0xFF: U+00CA is index
// 10, an 'E'.
constexpr uint32_t LATIN1_LETTERS = 0xC0;

using Table = std::vector<std::pair<uint32_t, uint8_t>>;

// CP437's own characters, then the look-alikes, sorted for a binary search.
const Table& nearest_table() {
    static const Table table = [] {
        Table t;
        for (int i = 1; i < 256; i++) {
            // Printable ASCII needs no entry, since cp437_nearest returns it before searching.
            if (i >= 32 && i < 127) continue;
            uint32_t u = 0;
            const unsigned char* s = reinterpret_cast<const unsigned char*>(pc::cp437_utf8(static_cast<uint8_t>(i)));
            if (s[0] < 0x80) continue;
            // The lead byte gives the length, and the code point is then rebuilt from the payload
            // bits: E2 94 80 becomes 0x2500.
            int length = s[0] >= 0xF0 ? 4 : s[0] >= 0xE0 ? 3 : 2;
            u = s[0] & (0x7Fu >> length);
            for (int k = 1; k < length; k++) u = u << 6 | (s[k] & 0x3Fu);
            t.emplace_back(u, static_cast<uint8_t>(i));
        }
        for (const Nearest& n : LOOK_ALIKES) t.emplace_back(n.code_point, n.cp437);
        for (uint32_t u = LATIN1_LETTERS; u <= 0xFF; u++) t.emplace_back(u, static_cast<uint8_t>(LATIN1_BASE[u - LATIN1_LETTERS]));
        // Where CP437 has a character and a look-alike is listed too, CP437's own wins.
        std::stable_sort(t.begin(), t.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        // unique keeps the first of equal keys, and the stable sort has left them in the order
        // they were added. For U+00E9 the CP437 entry therefore stays and the base letter 'e'
        // goes.
        t.erase(std::unique(t.begin(), t.end(), [](const auto& a, const auto& b) { return a.first == b.first; }), t.end());
        return t;
    }();
    return table;
}

}  // namespace

uint8_t cp437_nearest(uint32_t code_point) {
    // Control codes pass through unchanged here as well, not only printable ASCII.
    if (code_point < 0x80) return static_cast<uint8_t>(code_point);
    const Table& t = nearest_table();
    auto at = std::lower_bound(t.begin(), t.end(), code_point, [](const auto& e, uint32_t u) { return e.first < u; });
    // lower_bound stops at the first entry not below the code point, which may be a different,
    // higher one, hence the equality test.
    return at != t.end() && at->first == code_point ? at->second : '?';
}

// Expects a code point up to 0x10FFFF, and does not itself refuse surrogates. The size picks the
// form: U+20AC is below 0x10000 and becomes E2 82 AC.
std::string utf8_encode(uint32_t u) {
    std::string s;
    if (u < 0x80) {
        s += static_cast<char>(u);
    } else if (u < 0x800) {
        s += static_cast<char>(0xC0 | u >> 6);
        s += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        s += static_cast<char>(0xE0 | u >> 12);
        s += static_cast<char>(0x80 | (u >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (u & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | u >> 18);
        s += static_cast<char>(0x80 | (u >> 12 & 0x3F));
        s += static_cast<char>(0x80 | (u >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (u & 0x3F));
    }
    return s;
}
