// Whether the user's terminal type can address its cursor, read from the compiled terminfo
// database as the system's own libraries keep it, so that the programs link nothing more
// than the C and C++ libraries for one capability.
#pragma once

#include <optional>
#include <string>

namespace pc {

// The terminal type's entry found in the terminfo folders ($TERMINFO, ~/.terminfo,
// $TERMINFO_DIRS, then the system's); nullopt when no folder has it.
std::optional<std::string> terminfo_entry(const std::string& term);

// Whether a compiled terminfo entry has cursor addressing (`cup`); a damaged entry has not.
bool terminfo_has_cursor_address(const std::string& entry);

}  // namespace pc
