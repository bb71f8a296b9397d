/*
 * Edits the line being typed in place on the screen and keeps finished lines in a ring of history
 * slots. line_editor takes keys from the transmit queue in a loop, trying the closing keys first,
 * then movement, then changes to the text. line_record works on the same buffer as bytes are typed
 * outside the editor, so the editor opens on what has been typed so far. The row under the editor
 * and the history index are saved on opening and put back on each way out.
 */
#include "kiv/core/line_editor.h"

#include "kiv/core/kbd_queue.h"
#include "kiv/core/send_text.h"
#include "kiv/core/keys.h"
#include "kiv/core/term_state.h"
#include "kiv/core/video.h"
#include "kiv/core/transfer_state.h"
#include "pc/video.h"

#include <algorithm>

LineEditor& line_editor_state() {
    static LineEditor e;
    return e;
}

namespace {

// Where the editor runs: the cursor's row as it was, kept to put it back afterwards.
struct EditorScreen {
    int row = 0, column = 0;
    int saved_index = 0;
    uint8_t saved_cells[2 * pc::SCREEN_COLS] = {};

    void show(const LineEditor& e) const {
        // Positions are packed as row * 256 + column, the form vid_where returns: row 3, column 10
        // is 778.
        vid_goto(row * 256 + column);
        // Blanking to the row's end first keeps a shortened line from leaving old characters
        // behind.
        vid_fill(' ', 7, pc::SCREEN_COLS - column);
        // The line is kept to its row, so that restoring the row restores all it touched.
        std::string visible = e.buffer.substr(0, static_cast<size_t>(pc::SCREEN_COLS - column));
        vid_puts_attr(visible.c_str(), 112);
        place_cursor(e);
    }
    void place_cursor(const LineEditor& e) const {
        // A position beyond the right edge holds the cursor in the last column, while editing
        // still works on the whole buffer.
        vid_goto(row * 256 + std::min(column + e.position, pc::SCREEN_COLS - 1));
    }
    void restore(LineEditor& e) const {
        vid_restore(row * pc::SCREEN_COLS, pc::SCREEN_COLS, saved_cells);
        vid_goto(row * 256 + column);
        // Stepping through the history must not change the slot that line_record fills next.
        e.history_index = saved_index;
    }
};

void clear_line(LineEditor& e) {
    e.buffer.clear();
    e.position = 0;
}

void load_history(LineEditor& e, const EditorScreen& screen) {
    // A copy, so editing a recalled line leaves its slot as it was. The text edited until now is
    // lost, and an unused slot gives an empty line.
    e.buffer = e.line_history[static_cast<size_t>(e.history_index)];
    e.position = static_cast<int>(e.buffer.size());
    screen.show(e);
}

// The editor opens on the cursor's row, which it saves to give back when it closes.
EditorScreen open_on_cursor_row(LineEditor& e) {
    EditorScreen screen;
    screen.saved_index = e.history_index;
    int where = vid_where();
    screen.row = where >> 8;
    screen.column = where & 0xFF;
    vid_save(screen.row * pc::SCREEN_COLS, pc::SCREEN_COLS, screen.saved_cells);
    // Insert and erase use the position as an index into the buffer, so it must not lie past the
    // end.
    e.position = std::min(e.position, static_cast<int>(e.buffer.size()));
    return screen;
}

// Bytes already in the queue are taken before the keyboard is read, so keys typed ahead reach the
// editor in order.
uint8_t next_key() {
    uint8_t b = 0;
    while (!kbd_queue().get(b)) kbd_handle_key();
    return b;
}

// Up and Down step through the history, the others move along the line; false for any
// other key.
bool move(LineEditor& e, const EditorScreen& screen, uint8_t key) {
    int length = static_cast<int>(e.buffer.size());
    switch (key) {
    case KEY_UP:
        // Adding HISTORY_SLOTS - 1 steps back without going negative: from slot 0 it gives 23 % 24
        // = 23.
        e.history_index = (e.history_index + HISTORY_SLOTS - 1) % HISTORY_SLOTS;
        load_history(e, screen);
        return true;
    case KEY_DOWN:
        e.history_index = (e.history_index + 1) % HISTORY_SLOTS;
        load_history(e, screen);
        return true;
    case KEY_LEFT:
        if (e.position > 0) e.position--;
        break;
    case KEY_RIGHT:
        if (e.position < length) e.position++;
        break;
    case KEY_CTRL_LEFT:
        e.position = 0;
        break;
    case KEY_CTRL_RIGHT:
        e.position = length;
        break;
    default:
        return false;
    }
    // Sideways moves leave the text alone, so only the cursor is placed again.
    screen.place_cursor(e);
    return true;
}

void delete_before_cursor(LineEditor& e, const EditorScreen& screen) {
    if (e.position == 0) return;
    e.buffer.erase(static_cast<size_t>(e.position - 1), 1);
    e.position--;
    screen.show(e);
}

// Inserted or written over the line; past the line's end the character is recorded as
// typing would record it.
void type_character(LineEditor& e, const EditorScreen& screen, uint8_t ch) {
    int length = static_cast<int>(e.buffer.size());
    // With insert on and the line full at 80, a character inside the line overwrites the one under
    // the cursor instead.
    if (e.insert && length < EDIT_LINE_MAX) {
        e.buffer.insert(static_cast<size_t>(e.position), 1, static_cast<char>(ch));
        e.position++;
    } else if (e.position < length) {
        e.buffer[static_cast<size_t>(e.position)] = static_cast<char>(ch);
        e.position++;
    } else {
        line_record(ch);
    }
    screen.show(e);
}

bool closes_editor(uint8_t key) { return key == 13 || key == KEY_END || key == KEY_ESC || key == KEY_HOME; }

// Enter sends the line; End and Esc drop it; Home drops it and goes on to command mode.
void close_editor(LineEditor& e, const EditorScreen& screen, uint8_t key) {
    TermState& t = term_state();
    if (key == 13) {
        screen.restore(e);
        // The line is copied and the buffer emptied before sending, because line_record appends to
        // this same buffer and would otherwise add the sent text to the edited one.
        std::string line = e.buffer;
        clear_line(e);
        send_typed_line(line.c_str());
        send_typed_line("\r");
        t.keyboard_mode = KBD_MODE_TERMINAL;
    } else if (key == KEY_HOME) {
        // The editor has already taken Home off the queue; queued again, it opens command mode
        // when it reaches the front.
        kbd_queue_put_wait(KEY_HOME);
        t.keyboard_mode = KBD_MODE_TERMINAL;
        screen.restore(e);
        clear_line(e);
    } else {
        screen.restore(e);
        clear_line(e);
        t.keyboard_mode = KBD_MODE_TERMINAL;
    }
}

}  // namespace

void line_editor() {
    LineEditor& e = line_editor_state();
    // Set before any key is read: in terminal mode kbd_handle_key would replace a cursor key by
    // its definition or sequence, and move would not see its code.
    term_state().keyboard_mode = KBD_MODE_RAW;
    EditorScreen screen = open_on_cursor_row(e);
    for (;;) {
        uint8_t key = next_key();
        if (closes_editor(key)) {
            close_editor(e, screen, key);
            return;
        }
        if (move(e, screen, key)) continue;
        if (key == KEY_INS)
            e.insert = !e.insert;
        else if (key == 8 || key == 127)
            delete_before_cursor(e, screen);
        else
            type_character(e, screen, key);
    }
}

void line_record(uint8_t byte) {
    int state = transfer().state;
    // While a transfer runs, the bytes sent are not added to the line.
    if (state == TRANSFER_GETTING || state == TRANSFER_SENDING) return;
    LineEditor& e = line_editor_state();
    if (byte == 8 || byte == 127) {
        if (e.position > 0) e.position--;
    } else if (byte == 10 || byte == 13) {
        // An empty line takes no slot. After 24 stored lines the index is back at its start and
        // the oldest is overwritten.
        if (e.position > 0) {
            e.line_history[static_cast<size_t>(e.history_index)] = e.buffer.substr(0, static_cast<size_t>(e.position));
            e.buffer.clear();
            e.position = 0;
            e.history_index = (e.history_index + 1) % HISTORY_SLOTS;
        }
    } else {
        // A full line keeps its length: at position 80 it is cut to 79, and the new character
        // replaces the last one.
        if (e.position >= EDIT_LINE_MAX) e.position = EDIT_LINE_MAX - 1;
        e.buffer.resize(static_cast<size_t>(e.position));
        e.buffer += static_cast<char>(byte);
        e.position++;
    }
    // Backspace only lowered the position; this cut removes the character and keeps the position
    // at the buffer's end.
    e.buffer.resize(static_cast<size_t>(e.position));
}
