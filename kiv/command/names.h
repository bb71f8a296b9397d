// Names that the user may abbreviate: commands, settings, choices and help topics.
#pragma once

#include <string_view>
#include <vector>

constexpr int NAME_NO_MATCH = 0, NAME_PREFIX = 1, NAME_EQUAL = 2;

// Case-insensitive: NAME_EQUAL when `word` is `name`, NAME_PREFIX when it is a proper
// prefix of it, else NAME_NO_MATCH.
int name_match(std::string_view word, std::string_view name);

constexpr int CHOICE_NONE = -1, CHOICE_AMBIGUOUS = -2;

// The first name that `word` begins, unless the name right after it begins with `word`
// too (then CHOICE_AMBIGUOUS); CHOICE_NONE when no name does. Only the next name is
// looked at, so in 110, 300, ..., 1200 the word 1 chooses 110.
int choice_lookup(std::string_view word, const std::vector<std::string_view>& names);

// The names of a table of rows with a `name` member, ended by a row whose name is null.
template <class Row>
std::vector<std::string_view> names_of(const Row* table) {
    std::vector<std::string_view> names;
    for (const Row* row = table; row->name; row++) names.emplace_back(row->name);
    return names;
}
