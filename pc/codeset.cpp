/*
 * Finds something to show for each CP437 character on a terminal that may not use UTF-8.
 * narrow_glyphs fills its table in falling order of preference: plain ASCII, the locale's codeset,
 * DEC special graphics, and last a question mark. Each later step touches only entries still
 * empty. locale_is_utf8 separately checks the codeset name of a locale.
 */
#include "pc/codeset.h"

#include "pc/cp437.h"

#include <climits>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <langinfo.h>
#include <locale.h>
#include <strings.h>

namespace pc {

namespace {

// The DEC special graphics character nearest to a CP437 one: double lines become single
// ones, every shade the checkerboard.
struct DecGraphic {
    uint8_t pc;
    char dec;
};

constexpr DecGraphic DEC_GRAPHICS[] = {
    {4, '`'},   {156, '}'}, {176, 'a'}, {177, 'a'}, {178, 'a'}, {179, 'x'}, {180, 'u'}, {181, 'u'},
    {182, 'u'}, {183, 'k'}, {184, 'k'}, {185, 'u'}, {186, 'x'}, {187, 'k'}, {188, 'j'}, {189, 'j'},
    {190, 'j'}, {191, 'k'}, {192, 'm'}, {193, 'v'}, {194, 'w'}, {195, 't'}, {196, 'q'}, {197, 'n'},
    {198, 't'}, {199, 't'}, {200, 'm'}, {201, 'l'}, {202, 'v'}, {203, 'w'}, {204, 't'}, {205, 'q'},
    {206, 'n'}, {207, 'v'}, {208, 'v'}, {209, 'w'}, {210, 'w'}, {211, 'm'}, {212, 'm'}, {213, 'l'},
    {214, 'l'}, {215, 'n'}, {216, 'n'}, {217, 'j'}, {218, 'l'}, {227, '{'}, {241, 'g'}, {242, 'z'},
    {243, 'y'}, {248, 'f'}, {249, '~'}, {250, '~'},
};

// Decodes one to three bytes of UTF-8, enough because CP437 has no character above U+FFFF. For
// example, E2 94 80 gives 0x2000 + 0x500 + 0 = 0x2500.
uint32_t code_point_of(uint8_t ch) {
    const unsigned char* u = reinterpret_cast<const unsigned char*>(cp437_utf8(ch));
    if (u[0] < 0x80) return u[0];
    if (u[0] < 0xE0) return (u[0] & 0x1Fu) << 6 | (u[1] & 0x3Fu);
    return (u[0] & 0x0Fu) << 12 | (u[1] & 0x3Fu) << 6 | (u[2] & 0x3Fu);
}

// The bytes of `code_point` in the codeset of `locale`, or an empty string.
std::string in_codeset(uint32_t code_point, locale_t locale) {
    // wcrtomb takes no locale argument, so the calling thread's locale is switched for the call
    // and then put back.
    locale_t previous = uselocale(locale);
    char bytes[MB_LEN_MAX];
    std::mbstate_t state{};
    size_t n = std::wcrtomb(bytes, static_cast<wchar_t>(code_point), &state);
    uselocale(previous);
    // wcrtomb returns -1 when the codeset lacks the character; the empty string lets the caller
    // try something else.
    return n == static_cast<size_t>(-1) ? std::string() : std::string(bytes, n);
}

}  // namespace

bool locale_is_utf8() {
    locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (!user) return false;   // a locale that is not installed is the C locale
    // The name belongs to the locale object, so it must be compared before freelocale.
    const char* codeset = nl_langinfo_l(CODESET, user);
    bool utf8 = strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0;
    freelocale(user);
    return utf8;
}

NarrowGlyphs narrow_glyphs(const char* locale_name) {
    NarrowGlyphs glyphs;
    locale_t locale = newlocale(LC_CTYPE_MASK, locale_name, static_cast<locale_t>(nullptr));
    if (!locale) locale = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
    for (int ch = 0; ch < 256; ch++) {
        uint32_t code_point = code_point_of(static_cast<uint8_t>(ch));
        NarrowGlyph& g = glyphs[static_cast<size_t>(ch)];
        if (code_point >= 0x20 && code_point < 0x7F) g.text = std::string(1, static_cast<char>(code_point));
        else if (code_point >= 0xA0) g.text = in_codeset(code_point, locale);
        if (g.text.empty() && code_point == 0xA0) g.text = " ";   // a no-break space
    }
    freelocale(locale);
    // Character 196 becomes 'q' with the flag set only if the codeset had no U+2500; the flag
    // tells this 'q' from the letter.
    for (const DecGraphic& d : DEC_GRAPHICS) {
        NarrowGlyph& g = glyphs[d.pc];
        if (g.text.empty()) g = NarrowGlyph{std::string(1, d.dec), true};
    }
    for (NarrowGlyph& g : glyphs)
        if (g.text.empty()) g.text = "?";
    return glyphs;
}

}  // namespace pc
