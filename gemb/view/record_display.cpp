/*
 * Draws catalog records and diskette space entries as paged lists, leaving storage unchanged. Both
 * lists run through one paging loop, which takes a list_screen holding the page size, the first
 * row, a heading drawer and a function that turns an index into a line. The loop works from the
 * index of the last entry in storage, not a count, so -1 means empty. Heading, lines and key help
 * are redrawn for each page.
 */
#include "gemb/view/record_display.h"

#include "gemb/console/keyboard.h"
#include "gemb/console/screen.h"
#include "gemb/store/record_store.h"

#include <cstdio>
#include <cstring>

namespace {

// A fixed field shown with a width and precision of its own length: it ends at a NUL
// byte, if any, and is right-aligned in its width.
template <size_t N>
std::string field(const std::array<char, N>& f) {
    size_t n = 0;
    while (n < N && f[n] != '\0') n++;
    // The padding goes in front, so "ABC" in an eight-byte field becomes five spaces and "ABC". An
    // empty field still fills its width, which keeps the later columns in place.
    return std::string(N - n, ' ') + std::string(f.data(), n);
}

constexpr int RECORD_PAGE = 16, RECORD_FIRST_ROW = 7;
constexpr int SPACE_PAGE = 17, SPACE_FIRST_ROW = 6;
constexpr int MARK_COL = 73;

// One list screen: `page` lines from `first_row`, PgUp going back `back` from the next
// index, and the last page always full.
struct list_screen {
    int page;
    int first_row;
    int back;
    void (*heading)();
    std::string (*line)(int index);
};

void record_heading() {
    show_data_heading();
    scr_puts(2, 14, ATTR_NORMAL, "SEARCH ARGUMENT = " + store().search_argument);
    scr_puts(4, 3, ATTR_NORMAL, "FILENAME     DISK      DATE   SIZE IN           COMMENTS");
    scr_puts(5, 17, ATTR_NORMAL, "ID       MOD     BYTES");
    scr_attr(5, 1, ATTR_TITLE, 80);
}

void space_heading() {
    show_data_heading();
    scr_puts(3, 3, ATTR_NORMAL, "DISK              BYTES");
    scr_puts(4, 3, ATTR_NORMAL, "NAME            REMAINING");
    scr_attr(4, 1, ATTR_TITLE, 27);
}

// Returns at once, with nothing drawn, when storage is empty. Otherwise next ends one past the
// last index drawn, and both keys work from it. With 40 records and a page of 16, PgDn goes from 0
// to 16, then to 32, which is pulled back to 24 so that 24 to 39 fill the screen; PgUp from there
// gives 40 - 32 = 8.
int page_through(const list_screen& screen, int last) {
    if (last < 0) return 0;
    int top = 0;
    for (;;) {
        screen.heading();
        int next = top;
        for (int line = 1; line <= screen.page; line++) {
            int index = top + line - 1;
            int row = screen.first_row + line - 1;
            scr_puts(row, 1, ATTR_NORMAL, screen.line(index));
            next = index + 1;
            if (index == 0) scr_puts(row, MARK_COL, ATTR_BRIGHT, "<TOP>");
            // A list of one entry gets both marks in the same place, and <BTM> is the one left
            // showing.
            if (index == last) {
                scr_puts(row, MARK_COL, ATTR_BRIGHT, "<BTM>");
                break;
            }
        }
        show_scroll_keys();
        for (;;) {
            int key = key_get();
            if (key == KEY_ESC) return 0;
            if (key == KEY_PGDN) {
                top = next;
                break;
            }
            if (key == KEY_PGUP) {
                top = next - screen.back;
                break;
            }
            error_beep();
        }
        // With fewer entries than a page this goes negative, so the clamp to 0 has to come after
        // it.
        if (top + screen.page > last) top = last - (screen.page - 1);
        // Going back from the first pages must stop at the first record, not before it.
        if (top < 0) top = 0;
    }
}

}  // namespace

std::string record_line(const catalog_record& r) {
    return field(r.name) + " " + field(r.ext) + " " + field(r.diskid) + "  " + field(r.month) + "/" + field(r.day) +
           "/" + field(r.year) + "  " + field(r.size) + "  " + field(r.comment);
}

std::string space_line(const space_entry& e) {
    size_t n = 0;
    while (n < 8 && e.diskid[n] != '\0') n++;
    char buf[64];
    // The number is padded to six places but not cut: a seven-digit value makes the line one
    // character longer.
    std::snprintf(buf, sizeof buf, "%-8.8s          %6.0f", std::string(e.diskid.data(), n).c_str(),
                  static_cast<double>(e.bytes_free()));
    return buf;
}

int show_data_heading() {
    scr_clear();
    scr_goto(1, 1);
    scr_puts(1, 1, ATTR_NORMAL, "DATA CREATED ON " + store().data_date_text);
    scr_puts(1, 38, ATTR_NORMAL, "DATA FILE IS " + store().data_file_name);
    return 0;
}

int show_scroll_keys() {
    scr_puts(25, 1, ATTR_BRIGHT, "Esc");
    scr_puts(25, 5, ATTR_NORMAL, "Return to Menu");
    scr_puts(25, 24, ATTR_BRIGHT, "PgUp");
    scr_puts(25, 29, ATTR_NORMAL, "Scroll Up");
    scr_puts(25, 43, ATTR_BRIGHT, "PgDn");
    scr_puts(25, 48, ATTR_NORMAL, "Scroll Down");
    key_flush();
    return 0;
}

int show_records() {
    static constexpr list_screen screen{RECORD_PAGE, RECORD_FIRST_ROW, 2 * RECORD_PAGE, record_heading,
                                        [](int i) { return record_line(store().records[static_cast<size_t>(i)]); }};
    return page_through(screen, store().last_record);
}

int show_space() {
    // Going back 33 from next moves the top up by 16 on a full page of 17, so one line stays in
    // view.
    static constexpr list_screen screen{SPACE_PAGE, SPACE_FIRST_ROW, 2 * SPACE_PAGE - 1, space_heading,
                                        [](int i) { return space_line(store().spaces[static_cast<size_t>(i)]); }};
    return page_through(screen, store().last_space);
}
