/*
 * Turns a typed file-name pattern into fixed-width patterns and tests records against them.
 * Setting an argument changes the text and subset flag in the record store as well as the patterns
 * here, so the three must be saved and restored together.
 */
#include "gemb/store/search.h"

#include "gemb/console/dos.h"
#include "gemb/console/keyboard.h"
#include "gemb/console/screen.h"
#include "gemb/store/record_store.h"

search_patterns& search() {
    // Starts as all question marks, so every record matches until an argument is set.
    static search_patterns p = [] {
        search_patterns s;
        s.name.fill('?');
        s.ext.fill('?');
        return s;
    }();
    return p;
}

void set_search_argument(const std::string& typed, bool append) {
    record_store& s = store();
    if (typed.empty()) {
        s.search_argument = "*.*";
        // When appending, the flag stays: the records already in storage may themselves be a
        // subset.
        if (!append) s.subset = false;
    } else {
        s.search_argument = typed;
        s.subset = true;
    }
    file_control_block fcb;
    parse_name(fcb, s.search_argument);
    search().name = fcb.name;
    search().ext = fcb.ext;
}

int ask_search_argument(bool append) {
    scr_clear();
    scr_puts(1, 1, ATTR_NORMAL, "Enter Search Argument - Null Line for all Files ");
    scr_attr(1, 49, ATTR_FIELD, 12);
    key_flush();
    field_input(1, 49);
    set_search_argument(scr_gets(1, 49, 12), append);
    return 0;
}

bool search_match(const char* name, const char* ext) {
    const search_patterns& p = search();
    for (size_t i = 0; i < 8; i++)
        if (p.name[i] != '?' && p.name[i] != name[i]) return false;
    for (size_t i = 0; i < 3; i++)
        if (p.ext[i] != '?' && p.ext[i] != ext[i]) return false;
    return true;
}
