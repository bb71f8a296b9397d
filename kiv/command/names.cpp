/*
 * Resolves a typed abbreviation by walking the list in order and taking the first name it begins.
 */
#include "kiv/command/names.h"

#include "kiv/core/keys.h"

int name_match(std::string_view word, std::string_view name) {
    if (!starts_ignoring_case(name, word)) return NAME_NO_MATCH;
    return word.size() == name.size() ? NAME_EQUAL : NAME_PREFIX;
}

int choice_lookup(std::string_view word, const std::vector<std::string_view>& names) {
    for (size_t i = 0; i < names.size(); i++) {
        if (name_match(word, names[i]) == NAME_NO_MATCH) continue;
        // A full match gets no preference: a name directly before a longer one it begins is
        // ambiguous.
        if (i + 1 < names.size() && name_match(word, names[i + 1]) != NAME_NO_MATCH) return CHOICE_AMBIGUOUS;
        return static_cast<int>(i);
    }
    return CHOICE_NONE;
}
