// 8.3 names in their DOS forms, shared by every drive backend and by the programs' own
// name checks.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace pc {

// The 11-character blank-padded form of a name ("CAT.DAT" -> "CAT     DAT"); nullopt
// when it is not a valid 8.3 name. `wild` lets '*' and '?' through ('*' becomes '?' to
// the end of its part).
std::optional<std::array<char, 11>> fcb_form(const std::string& name, bool wild = false);
// "NAME.EXT" from the 11-character form.
std::string dotted_form(const std::array<char, 11>& fcb);
// DOS wild-card match of two 11-character forms: '?' in the pattern matches any one.
bool fcb_match(const std::array<char, 11>& pattern, const std::array<char, 11>& name);

}  // namespace pc
