// CP437, the PC's character set, as Unicode: how the screen, the printer's PDF and the
// key decoder translate between the PC's bytes and the host's UTF-8.
#pragma once

#include <cstdint>

namespace pc {

// The UTF-8 text of a CP437 byte as the PC draws it.
const char* cp437_utf8(uint8_t ch);
// The CP437 byte of a Unicode code point, or -1 if CP437 has none.
int cp437_from_unicode(uint32_t code_point);

}  // namespace pc
