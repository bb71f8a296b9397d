/*
 * Edits the comments and DISKIDs of the records in storage on a full screen. The key loop looks
 * each key up in a table, and the handlers work on one shared editor state. The screen cells of
 * the current field are the only copy of an edit until store_line takes them into the record, so
 * handlers that leave the line, switch the field or save call it before they change row, mode or
 * page. Redrawing without that call drops the edit. Nothing reaches the disk until write_catalog
 * runs.
 */
#include "gemb/view/comment_editor.h"

#include "gemb/console/keyboard.h"
#include "gemb/console/screen.h"
#include "gemb/store/catalog_files.h"
#include "gemb/store/record_store.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int FIRST_ROW = 2, LAST_ROW = 18;   // the page: 17 records
constexpr int ROW_CELLS = 80;

// Where the field of each mode stands on a line.
struct field_geometry {
    int first;
    int last;
    int width;
};
// The width is last - first + 1 (67 - 40 + 1 = 28). The columns must agree with those
// draw_record_line writes to, since edits are read back from the same cells.
constexpr field_geometry COMMENT_FIELD{40, 67, 28};
constexpr field_geometry DISKID_FIELD{30, 37, 8};

enum field_mode { MODE_COMMENT = 0, MODE_DISKID = 1 };

// After each move, current must equal top + row - FIRST_ROW, and col must lie within the field of
// the present mode. The handlers rely on both without checking.
struct editor_state {
    int top = 0;                // index of the record on row 2
    int row = FIRST_ROW;        // screen row of the current line
    int col = COMMENT_FIELD.first;
    int current = 0;            // top + row - 2
    field_mode mode = MODE_COMMENT;
    bool insert = false;
};

const field_geometry& field(const editor_state& e) { return e.mode == MODE_DISKID ? DISKID_FIELD : COMMENT_FIELD; }

int last_index() { return store().last_record; }
catalog_record& record_at(int index) { return store().records[static_cast<size_t>(index)]; }

// A fixed-width field as "%N.Ns" would print it: all N bytes, or up to a NUL.
template <size_t N>
std::string shown(const std::array<char, N>& f) {
    // Without a NUL in the field the search gives null, and all N bytes are taken.
    const char* end = static_cast<const char*>(std::memchr(f.data(), '\0', N));
    return std::string(f.data(), end ? static_cast<size_t>(end - f.data()) : N);
}

std::string number4(int value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%4d", value);
    return buf;
}

// The key help rows, 20 to 25: {row, column, key label, action column, action}.
struct help_entry {
    int row;
    int key_col;
    const char* key;
    int action_col;
    const char* action;
};
constexpr char UP_GLYPH[] = "\x18", DOWN_GLYPH[] = "\x19", RIGHT_GLYPH[] = "\x1a", LEFT_GLYPH[] = "\x1b";
constexpr help_entry HELP[] = {
    {20, 3, UP_GLYPH, 7, "Up 1"},        {20, 19, "PgUp", 25, "Up 9"},
    {20, 38, "^PgUp", 44, "Top"},        {20, 61, "Home", 67, "Beg. Field"},
    {21, 3, DOWN_GLYPH, 7, "Down 1"},    {21, 19, "PgDn", 25, "Down 9"},
    {21, 38, "^PgDn", 44, "Bottom"},     {21, 61, "End", 67, "End Field"},
    {22, 3, RIGHT_GLYPH, 7, "Cur. Right"}, {22, 19, "ENTER", 25, "Down 1"},
    {22, 38, "BKSPC", 44, "Del. Char Left"}, {22, 61, "Alt-T", 67, "Toggle ID Edit"},
    {23, 3, LEFT_GLYPH, 7, "Cur. Left"}, {23, 19, "Alt-C", 25, "Can. Change"},
    {23, 38, "Del", 44, "Delete Char"},  {23, 61, "Alt-X", 67, "Toggle Delete"},
    {24, 2, "TAB", 7, "Fwd Tab"},        {24, 19, "Alt-D", 25, "Ditto Field"},
    {24, 38, "Ins", 44, "Toggle Ins Mode"},
    {25, 1, "S-TAB", 7, "Back Tab"},     {25, 19, "Esc", 25, "Main Menu"},
    {25, 38, "Alt-S", 44, "Save File"},
};
// These must match the "Ins" entry of HELP, as the label is only recoloured here, never written
// again.
constexpr int INS_LABEL_ROW = 24, INS_LABEL_COL = 38, INS_LABEL_CELLS = 3;

void put_cursor(const editor_state& e) { scr_goto(e.row, e.col); }

void paint_ins_label(const editor_state& e) {
    scr_attr(INS_LABEL_ROW, INS_LABEL_COL, e.insert ? ATTR_BLINK_BRIGHT : ATTR_BRIGHT, INS_LABEL_CELLS);
}

void draw_help(const editor_state& e) {
    scr_clear();
    scr_goto(1, 1);
    scr_puts(1, 3, ATTR_NORMAL, "Filename");
    scr_puts(1, 16, ATTR_NORMAL, "Date");
    scr_puts(1, 24, ATTR_NORMAL, "Size");
    scr_puts(1, 31, ATTR_NORMAL, "Diskid");
    scr_puts(1, 49, ATTR_NORMAL, "Comments");
    // The title attribute goes on after the headings, because writing them sets their own cells to
    // normal.
    scr_attr(1, 1, ATTR_TITLE, ROW_CELLS);
    scr_puts(1, 74, ATTR_TITLE, "of");
    scr_attr(19, 1, ATTR_TITLE, ROW_CELLS);
    for (const help_entry& h : HELP) {
        scr_puts(h.row, h.key_col, ATTR_BRIGHT, h.key);
        scr_puts(h.row, h.action_col, ATTR_NORMAL, h.action);
    }
    // Redrawn after Alt-S too, when insert mode may be on: the label keeps telling.
    paint_ins_label(e);
}

void draw_record_line(int row, const catalog_record& r) {
    std::string name = shown(r.name);
    // A name that fills all eight characters has no blank; find then gives npos and substr keeps
    // the whole name.
    name = name.substr(0, name.find(' '));
    std::string ext = shown(r.ext);
    if (ext != "   ") name += "." + ext;
    scr_puts(row, 1, ATTR_NORMAL, name);
    scr_puts(row, 14, ATTR_NORMAL, shown(r.month) + "/" + shown(r.day) + "/" + shown(r.year));
    scr_puts(row, 23, ATTR_NORMAL, shown(r.size).substr(0, 6));
    // The mark hides the DISKID on the screen only; the record still holds it. store_line knows
    // this same text by its spelling, so the two must change together.
    scr_puts(row, 30, ATTR_NORMAL, r.line_end == DELETE_MARK ? std::string("*DELETE*") : shown(r.diskid));
    scr_puts(row, 40, ATTR_NORMAL, shown(r.comment));
}

void draw_page(const editor_state& e) {
    for (int row = FIRST_ROW; row <= LAST_ROW; row++) {
        // Clears what an earlier page left behind and also takes the highlight off the row.
        scr_puts(row, 1, ATTR_NORMAL, std::string(ROW_CELLS, ' '));
        key_flush();
        int index = e.top + row - FIRST_ROW;
        // Shown only when the row after the last record is on the page: 17 records from the top
        // fill rows 2 to 18 and leave no room for it.
        if (index == last_index() + 1) scr_puts(row, 1, ATTR_NORMAL, "----BOTTOM----");
        if (index > last_index()) continue;
        draw_record_line(row, record_at(index));
    }
}

// Must run after row and current have been updated. The line is brightened first and the field
// coloured over it; the other way round the field would lose its colour.
void show_status(const editor_state& e) {
    scr_puts(1, 69, ATTR_TITLE, number4(e.current + 1));
    scr_puts(1, 77, ATTR_TITLE, number4(last_index() + 1));
    put_cursor(e);
    scr_attr(e.row, 1, ATTR_BRIGHT, 68);
    scr_attr(e.row, field(e).first, ATTR_FIELD, field(e).width);
}

// Any change that Write File would save (a deleted or copied character as much as a typed
// one) must warn at the end of the program.
template <size_t N>
void store_field(std::array<char, N>& field, const std::string& text) {
    // The text must be exactly N characters long: the comparison reads N from it and the copy
    // writes all of it. store_line pads to the field width for this reason.
    if (!std::equal(field.begin(), field.end(), text.begin())) store().comments_edited = true;
    std::copy(text.begin(), text.end(), field.begin());
}

// The field on the screen is the edit buffer: leaving the line copies it into the record.
void store_line(const editor_state& e) {
    const field_geometry& f = field(e);
    std::string text = scr_gets(e.row, f.first, f.width);
    // scr_gets leaves out trailing blanks, while the record field is blank-padded to its full
    // width.
    text.resize(static_cast<size_t>(f.width), ' ');
    catalog_record& r = record_at(e.current);
    if (e.mode == MODE_DISKID) {
        for (char& c : text)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        // A record marked for deletion shows "*DELETE*" where its DISKID stands; that is
        // the mark, not a DISKID, and storing it would lose the real one.
        bool only_the_mark = r.line_end == DELETE_MARK && text == "*DELETE*";
        if (!only_the_mark) store_field(r.diskid, text);
    } else {
        store_field(r.comment, text);
    }
    scr_attr(e.row, 1, ATTR_NORMAL, 69);
}

// The line is stored even when there is nowhere to go, so Down on the last record keeps the edit
// and beeps.
void move_down(editor_state& e, int n) {
    store_line(e);
    if (e.current == last_index()) {
        error_beep();
        show_status(e);
        return;
    }
    e.row += n;
    if (e.row <= LAST_ROW) {
        // A jump past the last record stops on it: with 5 records from top 0, the row is at most 4
        // - 0 + 2 = 6.
        e.row = std::min(e.row, last_index() - e.top + FIRST_ROW);
    } else {
        // Chosen so that the target record lands on the last row. From record 16 on row 18 with 31
        // records, moving 9 gives top 9 + 16 - 16 = 9 and row 18, hence record 25. A very large n
        // gives top = last record and row 2, so that record stands alone above the bottom line.
        e.top = std::min(n + e.current - (LAST_ROW - FIRST_ROW), last_index());
        e.row = std::min(last_index() - e.top + FIRST_ROW, LAST_ROW);
        draw_page(e);
    }
    e.current = e.top + e.row - FIRST_ROW;
    show_status(e);
}

// Stops with a beep only at the very first record. A move that would pass the first row shifts the
// page up by n, but not beyond record 0: from top 20 on row 2, moving 9 gives top 11 and record
// 11.
void move_up(editor_state& e, int n) {
    store_line(e);
    if (e.row == FIRST_ROW && e.top == 0) {
        error_beep();
        show_status(e);
        return;
    }
    e.row -= n;
    if (e.row < FIRST_ROW) {
        e.row = FIRST_ROW;
        e.top = std::max(e.top - n, 0);
        draw_page(e);
    }
    e.current = e.top + e.row - FIRST_ROW;
    show_status(e);
}

void cursor_right(editor_state& e) {
    // Past the last cell the cursor wraps to the start of the same field, so it cannot wander into
    // a neighbouring column.
    e.col++;
    if (e.col > field(e).last) e.col = field(e).first;
}

void cursor_left(editor_state& e) {
    e.col--;
    if (e.col < field(e).first) e.col = field(e).last;
}

void field_end(editor_state& e) {
    const field_geometry& f = field(e);
    int length = static_cast<int>(scr_gets(e.row, f.first, f.width).size());
    // Goes just behind the text: five characters in the comment give column 45. A full field would
    // give 68, so it is held at 67.
    e.col = std::min(f.first + length, f.last);
}

void forward_tab(editor_state& e) {
    if (e.mode != MODE_COMMENT) return;
    // The stops are 40, 50 and 60, and from 60 on the tab wraps to 40. The DISKID field has none.
    e.col = e.col < 50 ? 50 : e.col < 60 ? 60 : 40;
}

void back_tab(editor_state& e) {
    if (e.mode != MODE_COMMENT) return;
    // Goes to the nearest stop on the left, so 55 gives 50 and 50 gives 40; column 40 itself wraps
    // to 60.
    e.col = e.col > 60 ? 60 : e.col > 50 ? 50 : e.col > 40 ? 40 : 60;
}

void enter_key(editor_state& e) {
    // Set before the move, because move_down places the cursor through show_status.
    e.col = field(e).first;
    move_down(e, 1);
}

void type_char(editor_state& e, int key) {
    const field_geometry& f = field(e);
    std::string ch(1, static_cast<char>(key));
    store().comments_edited = true;
    if (e.insert) {
        if (scr_gets(e.row, f.last, 1) != "") {   // the field is full
            error_beep();
            return;
        }
        // Shifts the rest of the field one cell right. The check above found the last cell blank,
        // so no character is pushed out of the field.
        scr_puts(e.row, e.col + 1, ATTR_FIELD, scr_gets(e.row, e.col, f.last - e.col + 1));
    }
    scr_puts(e.row, e.col, ATTR_FIELD, ch);
    // After the last column this wraps, so further typing starts again at the beginning of the
    // field.
    cursor_right(e);
}

// Sets no edited flag itself: store_field sees the difference when the line is stored.
void delete_char(editor_state& e) {
    const field_geometry& f = field(e);
    if (e.col == f.last) {
        scr_puts(e.row, e.col, ATTR_FIELD, " ");
        return;
    }
    // The added blank covers the old cell of the last character, which would otherwise appear
    // twice.
    scr_puts(e.row, e.col, ATTR_FIELD, scr_gets(e.row, e.col + 1, f.last - e.col) + " ");
}

void backspace(editor_state& e) {
    const field_geometry& f = field(e);
    if (e.col == f.first) {
        delete_char(e);
        return;
    }
    // With ABCD and the cursor on C, "CD " is written from B on, which leaves ACD. In the first
    // column there is nothing on the left, so the key acts as Del above.
    scr_puts(e.row, e.col - 1, ATTR_FIELD, scr_gets(e.row, e.col, f.last - e.col + 1) + " ");
    e.col--;
}

// Repaints from the records without storing the line, so only what was typed since the last
// store_line is lost.
void cancel_change(editor_state& e) {
    draw_page(e);
    show_status(e);
}

void ditto_field(editor_state& e) {
    // The source is the screen line above, and above the first row are the headings. Past this
    // check, current - 1 is a valid index.
    if (e.row == FIRST_ROW) return;
    const field_geometry& f = field(e);
    std::string above = scr_gets(e.row - 1, f.first, f.width);
    // The line above shows the delete mark in place of its DISKID; the DISKID is what
    // the ditto of a DISKID means.
    const catalog_record& r = record_at(e.current - 1);
    if (e.mode == MODE_DISKID && r.line_end == DELETE_MARK) {
        above = shown(r.diskid);
        while (!above.empty() && above.back() == ' ') above.pop_back();
    }
    // Blanked first, as the copied text may be shorter than what stood here.
    scr_puts(e.row, f.first, ATTR_FIELD, std::string(static_cast<size_t>(f.width), ' '));
    scr_puts(e.row, f.first, ATTR_FIELD, above);
    // The copied text is an edit like a typed one: leaving without saving must warn.
    store().comments_edited = true;
}

void toggle_insert(editor_state& e) {
    e.insert = !e.insert;
    paint_ins_label(e);
}

void toggle_field(editor_state& e) {
    // Stored under the old mode, which tells store_line which columns to read. It also takes off
    // the highlight, so the line is coloured again below.
    store_line(e);
    e.mode = e.mode == MODE_COMMENT ? MODE_DISKID : MODE_COMMENT;
    scr_attr(e.row, 1, ATTR_BRIGHT, 69);
    scr_attr(e.row, field(e).first, ATTR_FIELD, field(e).width);
    e.col = field(e).first;
}

void toggle_delete(editor_state& e) {
    store_line(e);
    catalog_record& r = record_at(e.current);
    // The record stays in storage and write_catalog skips it while it is marked, so a second press
    // brings it back.
    r.line_end = r.line_end == DELETE_MARK ? '\n' : DELETE_MARK;
    store().comments_edited = true;
    draw_page(e);
    show_status(e);
}

void save_file(editor_state& e) {
    store_line(e);
    // It clears the edited flag itself when the files are written. It also draws over the screen,
    // so help, page and status are all redrawn whatever the result, help first because it clears
    // the screen.
    write_catalog();
    draw_help(e);
    draw_page(e);
    show_status(e);
}

struct key_action {
    int key;
    void (*action)(editor_state&);
};
// The 9999 moves rely on clamping in move_up and move_down. Storage holds at most 65535 / 62 =
// 1057 records, so this passes either end.
constexpr key_action KEYS[] = {
    {KEY_UP, [](editor_state& e) { move_up(e, 1); }},
    {KEY_PGUP, [](editor_state& e) { move_up(e, 9); }},
    {KEY_CTRL_PGUP, [](editor_state& e) { move_up(e, 9999); }},
    {KEY_DOWN, [](editor_state& e) { move_down(e, 1); }},
    {KEY_PGDN, [](editor_state& e) { move_down(e, 9); }},
    {KEY_CTRL_PGDN, [](editor_state& e) { move_down(e, 9999); }},
    {KEY_ENTER, enter_key},
    {KEY_RIGHT, cursor_right},
    {KEY_LEFT, cursor_left},
    {KEY_HOME, [](editor_state& e) { e.col = field(e).first; }},
    {KEY_END, field_end},
    {KEY_TAB, forward_tab},
    {KEY_BACKTAB, back_tab},
    {KEY_BACKSPACE, backspace},
    {KEY_DEL, delete_char},
    {KEY_INS, toggle_insert},
    {KEY_ALT_C, cancel_change},
    {KEY_ALT_D, ditto_field},
    {KEY_ALT_T, toggle_field},
    {KEY_ALT_X, toggle_delete},
    {KEY_ALT_S, save_file},
};

}  // namespace

int edit_comments() {
    // The editor indexes the current record without a check, so it needs at least one.
    if (last_index() < 0) {
        scr_clear();
        error_beep();
        scr_puts(1, 1, ATTR_NORMAL, "No Records in Memory");
        scr_puts(2, 1, ATTR_NORMAL, "Press any Key to Continue");
        scr_goto(3, 1);
        key_get();
        return 0;
    }
    editor_state e;
    draw_help(e);
    draw_page(e);
    show_status(e);
    for (;;) {
        int key = key_get();
        if (key == KEY_ESC) {
            // Esc keeps the edit in storage but does not write the files; the edited flag stays
            // set for the caller.
            store_line(e);
            return 0;
        }
        const key_action* hit = nullptr;
        for (const key_action& k : KEYS)
            if (k.key == key) hit = &k;
        // The table comes first, so a key listed there is never typed into the field as a
        // character.
        if (hit) hit->action(e);
        else if (key < 256) type_char(e, key);
        // Any other extended key is ignored without a beep.
        put_cursor(e);
    }
}
