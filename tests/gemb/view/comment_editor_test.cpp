// The comment editor driven by key scripts: paging, the field keys, insert mode, the
// DISKID mode, delete marks, ditto, cancel and save.
#include "gemb/app/menus.h"
#include "gemb/console/keyboard.h"
#include "gemb/console/screen.h"
#include "gemb/store/catalog_files.h"
#include "gemb/view/comment_editor.h"
#include "tests/gemb/store/catalog_fixture.h"
#include "tests/support/peers.h"
#include "tests/support/tmux_session.h"

#include <chrono>
#include <cstring>
#include <initializer_list>
#include <thread>
#include <vector>

namespace {

// A key script: extended keys by their code, text as its characters.
struct keys {
    // Values below 256 are characters. An extended key is 256 plus its scan code, and run() tells
    // the two kinds apart by that limit.
    std::vector<int> codes;
    // With no default constructor, empty braces also come here, so keys{} and run({}) mean an
    // empty script. Braces around a string literal fall through to the next constructor, since a
    // pointer does not convert to int.
    keys(std::initializer_list<int> k) : codes(k) {}
    keys(const char* text) {
        // The cast keeps characters above 127 in the range 128 to 255. As a signed char they would
        // become negative codes.
        for (const char* p = text; *p; p++) codes.push_back(static_cast<unsigned char>(*p));
    }
    keys& operator+=(const keys& more) {
        // The two scripts must be different objects, because vector::insert may not take its range
        // from the vector it is growing.
        codes.insert(codes.end(), more.codes.begin(), more.codes.end());
        return *this;
    }
    friend keys operator+(keys a, const keys& b) { return a += b; }
    // The count stands on the left and binds tighter than +, so 3 * keys{PG_DN} + 13 * keys{UP} is
    // three PgDn followed by thirteen Up. A count of zero gives an empty script.
    friend keys operator*(int times, const keys& k) {
        keys all{};
        for (int i = 0; i < times; i++) all += k;
        return all;
    }
};

// What the screen showed when the editor waited for a key.
struct snapshot {
    int row, col;           // the cursor
    std::string position;   // "   1 of   40" from row 1
    std::string first_name; // the name on row 2
    std::vector<uint8_t> attrs;   // of the cursor's row, columns 1 to 80
};

class EditorTest : public CatalogTest {
public:
    // Public and static so that the tmux test at the end, which has no fixture, can build its
    // catalog lines with it.
    static std::string catalog_line(const char* name, const char* comment = "") {
        return line(name, "", "DISK1", " 3", "05", "84", 1234, comment);
    }

protected:
    // Builds the records straight in store(), without reading a file. Names run F00, F01 and so
    // on, with two digits up to 99, so the three characters a snapshot takes from row 2 identify
    // the record at the top of the page.
    void fill(int count, const char* comment = "") {
        for (int i = 0; i < count; i++) {
            catalog_record& r = store().records[static_cast<size_t>(i)];
            std::string text = line(("F" + std::string(i < 10 ? "0" : "") + std::to_string(i)).c_str(), "COM", "DISK1",
                                    " 3", "05", "84", 1234, comment);
            // Copies the 60 bytes of fields and leaves out the line end of the text. The record's
            // own line_end is set separately, because it also serves as the delete mark; '\n'
            // means not marked.
            std::memcpy(&r, text.data(), 60);
            r.line_end = '\n';
        }
        // last_record is an index, not a count: five records give 4.
        store().last_record = static_cast<int16_t>(count - 1);
    }

    // Holds one snapshot per key the editor waited for, the first taken before any key has acted.
    // run() appends without clearing, so a test that runs the editor again empties it first if it
    // wants a fresh list.
    std::vector<snapshot> seen;

    // Runs the editor on the script followed by Esc; returns the snapshot taken at the Esc.
    snapshot run(const keys& script) {
        for (int k : script.codes) {
            // An extended key goes in as a word with the scan code in the high byte and zero in
            // the low byte: 256 + 0x3B becomes 0x3B00.
            if (k >= 256) host.console.push_word(static_cast<uint16_t>((k - 256) << 8));
            else host.console.type_bytes(std::string(1, static_cast<char>(k)));
        }
        // The closing Esc is added here, so scripts leave it out. Without it the editor would
        // still be waiting when the script ran out.
        host.console.push_word(ESC);
        host.console.on_key = [this](uint16_t) {
            int r = 0, c = 0;
            scr_where(r, c);
            std::vector<uint8_t> a;
            // Columns count from 1 but the vector from 0, so column 40 is attrs[39].
            for (int col = 1; col <= 80; col++) a.push_back(host.attr(r, col));
            seen.push_back({r, c, host.row_text(1).substr(68, 12), host.row_text(2).substr(0, 3), a});
        };
        EXPECT_EQ(edit_comments(), 0);
        // Keys left over would mean that the editor returned before the end of the script, and the
        // last snapshot would then belong to an earlier key.
        EXPECT_EQ(host.console.keys_left(), 0u);
        // Taken before the Esc acts. What Esc itself does, such as storing the line, shows in
        // store() after the return and not in this snapshot.
        return seen.back();
    }

    size_t beeps() const { return host.speaker.beeps.size(); }
    // Returns the full 28 characters with their trailing blanks, so expected values go through
    // padded().
    static std::string comment(int i) { return std::string(store().records[static_cast<size_t>(i)].comment.data(), 28); }
    static std::string diskid(int i) { return std::string(store().records[static_cast<size_t>(i)].diskid.data(), 8); }
    std::string cells(int row, int col, int n) const { return host.row_text(row).substr(static_cast<size_t>(col - 1), static_cast<size_t>(n)); }
};

// s must not be longer than width: the subtraction is unsigned and would wrap to a huge count.
std::string padded(const std::string& s, size_t width) { return s + std::string(width - s.size(), ' '); }

TEST_F(EditorTest, NoRecordsGivesTheNoticeAndABeep) {
    // The notice waits for a key, so one is queued before the call.
    host.console.type("x");
    EXPECT_EQ(edit_comments(), 0);
    EXPECT_EQ(host.row_trimmed(1), "No Records in Memory");
    EXPECT_EQ(host.row_trimmed(2), "Press any Key to Continue");
    EXPECT_EQ(beeps(), 1u);
}

TEST_F(EditorTest, FirstScreenShowsTitlesLinesHelpAndStatus) {
    fill(5, "first comment");
    // The mark lives in line_end and the record keeps its DISKID; the *DELETE* expected on row 3
    // is put there by the display alone. The blank extension set next makes the third name appear
    // without its dot.
    store().records[1].line_end = DELETE_MARK;
    std::memcpy(store().records[2].ext.data(), "   ", 3);
    run({});
    // Row 1: the titles over the whole row in the title colour, then "n of count".
    EXPECT_EQ(host.row_text(1), "  Filename     Date    Size   Diskid            Comments               1 of    5");
    for (int c = 1; c <= 80; c++) EXPECT_EQ(host.attr(1, c), ATTR_TITLE) << c;
    EXPECT_EQ(host.row_trimmed(2), "F00.COM       3/05/84   1234 DISK1     first comment");
    EXPECT_EQ(host.row_trimmed(3), "F01.COM       3/05/84   1234 *DELETE*  first comment");
    EXPECT_EQ(host.row_trimmed(4), "F02           3/05/84   1234 DISK1     first comment");
    // Five records take rows 2 to 6, so the bottom mark falls on row 7.
    EXPECT_EQ(host.row_trimmed(7), "----BOTTOM----");
    EXPECT_EQ(host.row_trimmed(8), "");
    for (int c = 1; c <= 80; c++) EXPECT_EQ(host.attr(19, c), ATTR_TITLE) << c;
    // The help block, keys bright and actions normal.
    EXPECT_EQ(host.row_trimmed(20), "  \x18   Up 1        PgUp  Up 9         ^PgUp Top              Home  Beg. Field");
    EXPECT_EQ(host.row_trimmed(21), "  \x19   Down 1      PgDn  Down 9       ^PgDn Bottom           End   End Field");
    EXPECT_EQ(host.row_trimmed(22), "  \x1a   Cur. Right  ENTER Down 1       BKSPC Del. Char Left   Alt-T Toggle ID Edit");
    EXPECT_EQ(host.row_trimmed(23), "  \x1b   Cur. Left   Alt-C Can. Change  Del   Delete Char      Alt-X Toggle Delete");
    EXPECT_EQ(host.row_trimmed(24), " TAB  Fwd Tab     Alt-D Ditto Field  Ins   Toggle Ins Mode");
    EXPECT_EQ(host.row_trimmed(25), "S-TAB Back Tab    Esc   Main Menu    Alt-S Save File");
    EXPECT_EQ(host.attr(25, 1), ATTR_BRIGHT);
    EXPECT_EQ(host.attr(25, 7), ATTR_NORMAL);
    // Column 38 of row 24 is the first letter of the Ins label. Plain bright there means that
    // insert mode is off.
    EXPECT_EQ(host.attr(24, 38), ATTR_BRIGHT);
    // The status as it stood at the first key: the current line bright, its field reversed.
    EXPECT_EQ(seen[0].row, 2);
    EXPECT_EQ(seen[0].col, 40);
    EXPECT_EQ(seen[0].position, "   1 of    5");
}

TEST_F(EditorTest, CurrentLineIsBrightWithItsFieldReversedAndReturnsToNormalWhenLeft) {
    fill(5);
    // The keys are queued by hand instead of through run(), because this test needs the attributes
    // of two rows at each key and a snapshot keeps just the cursor's row.
    host.console.push_word(pc::scan::DOWN << 8);
    host.console.push_word(ESC);
    std::vector<std::vector<uint8_t>> rows;   // attributes of rows 2 and 3 at each key
    host.console.on_key = [&](uint16_t) {
        std::vector<uint8_t> a;
        for (int r = 2; r <= 3; r++)
            for (int c = 1; c <= 80; c++) a.push_back(host.attr(r, c));
        rows.push_back(a);
    };
    edit_comments();
    ASSERT_EQ(rows.size(), 2u);
    auto expect_current = [](const std::vector<uint8_t>& a, size_t base) {
        for (size_t c = 1; c <= 80; c++) {
            // The order of the conditions matters: columns 40 to 67 are the comment field, the
            // rest up to 68 is bright, and 69 to 80 stay normal.
            uint8_t want = c >= 40 && c <= 67 ? ATTR_FIELD : c <= 68 ? ATTR_BRIGHT : ATTR_NORMAL;
            EXPECT_EQ(a[base + c - 1], want) << c;
        }
    };
    // Each entry of rows holds 160 attributes, row 2 from index 0 and row 3 from index 80. At the
    // first key row 2 is current; after Down it is row 3, and row 2 must be back to normal.
    expect_current(rows[0], 0);
    for (size_t c = 0; c < 80; c++) EXPECT_EQ(rows[0][80 + c], ATTR_NORMAL);
    expect_current(rows[1], 80);
    for (size_t c = 0; c < 80; c++) EXPECT_EQ(rows[1][c], ATTR_NORMAL) << c + 1;
}

struct move_case {
    const char* what;
    int records;
    keys script;
    int row;            // cursor row at the end
    const char* position;
    const char* top;    // name on row 2
    size_t beeps;
};

TEST_F(EditorTest, MovesFollowThePagingRules) {
    const int UP = KEY_UP, DOWN = KEY_DOWN, PG_UP = KEY_PGUP, PG_DN = KEY_PGDN;
    // Records are shown on rows 2 to 18, 17 to a page. In the PgDn case near the bottom, 14 Downs
    // reach record 15 on row 16; nine more make record 24, which would be row 25, so the page
    // shifts by 7 and F07 comes to the top. In the PgUp case from row 5, the three PgDn and 13 Up
    // leave F11 at the top and record 15 on row 5; PgUp moves the top to F02 and puts the cursor
    // on row 2.
    const move_case cases[] = {
        {"down on the last record beeps", 5, 5 * keys{DOWN}, 6, "   5 of    5", "F00", 1},
        {"four downs reach row 6", 5, 4 * keys{DOWN}, 6, "   5 of    5", "F00", 0},
        {"pgdn stops at the last record", 5, {PG_DN}, 6, "   5 of    5", "F00", 0},
        {"up on the first record beeps", 5, {UP}, 2, "   1 of    5", "F00", 1},
        {"enter moves down one", 5, keys{"\r\r"}, 4, "   3 of    5", "F00", 0},
        {"down on row 18 scrolls by one", 40, 17 * keys{DOWN}, 18, "  18 of   40", "F01", 0},
        {"pgdn near the bottom brings the target to row 18", 40, 14 * keys{DOWN} + keys{PG_DN}, 18,
         "  24 of   40", "F07", 0},
        {"ctrl-pgdn shows the last record alone", 40, {KEY_CTRL_PGDN}, 2, "  40 of   40", "F39", 0},
        {"ctrl-pgdn then down beeps", 40, {KEY_CTRL_PGDN, DOWN}, 2, "  40 of   40", "F39", 1},
        {"ctrl-pgup goes to the top", 40, {KEY_CTRL_PGDN, KEY_CTRL_PGUP}, 2, "   1 of   40", "F00", 0},
        {"pgup from row 5 moves the page by 9", 40, 3 * keys{PG_DN} + 13 * keys{UP} + keys{PG_UP}, 2,
         "   3 of   40", "F02", 0},
        {"pgup near the top stops at record 1", 40, 3 * keys{DOWN} + keys{PG_UP}, 2, "   1 of   40", "F00", 0},
        {"up on row 2 of a later page scrolls by one", 40, {KEY_CTRL_PGDN, UP}, 2, "  39 of   40", "F38", 0},
    };
    for (const move_case& c : cases) {
        // Repeats the fixture's setup for each case, with TearDown() at the end of the loop body.
        // gtest also calls both around the whole test, so they have to bear a second call in a
        // row. The snapshots and beeps are cleared by hand so that a case counts its own.
        SetUp();
        seen.clear();
        host.speaker.beeps.clear();
        fill(c.records);
        snapshot s = run(c.script);
        EXPECT_EQ(s.row, c.row) << c.what;
        EXPECT_EQ(s.position, c.position) << c.what;
        EXPECT_EQ(s.first_name, c.top) << c.what;
        EXPECT_EQ(beeps(), c.beeps) << c.what;
        TearDown();
    }
}

TEST_F(EditorTest, CtrlPgDnLeavesTheBottomMarkUnderTheLastRecord) {
    fill(40);
    run({KEY_CTRL_PGDN});
    EXPECT_EQ(cells(2, 1, 7), "F39.COM");
    EXPECT_EQ(host.row_trimmed(3), "----BOTTOM----");
    // The rows below the mark must be blanked, or records of the page shown before would remain
    // under it.
    EXPECT_EQ(host.row_trimmed(4), "");
}

TEST_F(EditorTest, TwentyEightCharactersFillTheCommentAndWrapTheCursor) {
    fill(3);
    snapshot s = run(keys{"abcdefghijklmnopqrstuvwxyz01"});
    // The 28th character lands in column 67, and the cursor goes back to column 40 of the same
    // record, not on to the next one.
    EXPECT_EQ(s.col, 40);
    EXPECT_EQ(comment(0), "abcdefghijklmnopqrstuvwxyz01");
    EXPECT_TRUE(store().comments_edited);
}

TEST_F(EditorTest, TypingIsStoredWhenTheLineIsLeftAndDroppedByCancel) {
    fill(3, "old");
    // Down stores "new" in the first record. On the second, Alt-C drops "xyz" before the line is
    // left, so the Esc that follows has no change to store.
    run(keys{"new"} + keys{KEY_DOWN} + keys{"xyz"} + keys{KEY_ALT_C});
    EXPECT_EQ(comment(0), padded("new", 28));
    EXPECT_EQ(comment(1), padded("old", 28));
    EXPECT_EQ(cells(3, 40, 3), "old");   // the cancelled line shows the record again
}

TEST_F(EditorTest, EscStoresTheLineAndEditorStartsAfreshNextTime) {
    fill(3);
    // Insert mode pushes DISK1 right instead of overwriting its D, which gives XDISK1 and two
    // blanks in the eight columns.
    run(keys{KEY_DOWN, KEY_ALT_T, KEY_INS} + keys{"x"});
    EXPECT_EQ(diskid(1), "XDISK1  ");   // inserted in DISKID mode, upper-cased when stored
    seen.clear();
    // An empty script shows the state at the start. The cursor is on the first record and in the
    // comment column, and the Ins label is not blinking, so the row, DISKID mode and insert mode
    // of the previous run are gone.
    snapshot s = run({});
    EXPECT_EQ(s.row, 2);
    EXPECT_EQ(s.col, 40);
    EXPECT_EQ(host.attr(24, 38), ATTR_BRIGHT);
}

struct field_case {
    const char* what;
    const char* start;  // the comment before
    keys script;
    const char* after;  // the comment after the line is left
    int col;            // cursor column at the end
    size_t beeps;
};

TEST_F(EditorTest, FieldKeysEditTheCommentOnTheScreen) {
    const int R = KEY_RIGHT, L = KEY_LEFT;
    // Exactly 28 characters, the width of the field, so there is no blank at the end for an
    // insertion to use up.
    const char* full = "ABCDEFGHIJKLMNOPQRSTUVWXYZ12";
    // The comment field spans columns 40 to 67. End on "AB D" gives 44 because the inner blank
    // counts as text; on a full field it stays on 67. Two Rights and Backspace on "ABCDEF" go from
    // 42 to 41 and remove the B. Left from column 40 wraps to 67, which is how the cases reach the
    // last column and column 66. The tab stops are 40, 50 and 60, and Shift-Tab goes to the
    // nearest one to the left.
    const field_case cases[] = {
        {"right wraps at the end", "", 28 * keys{R}, "", 40, 0},
        {"left wraps at the start", "", {L}, "", 67, 0},
        {"home goes to the first column", "ABC", {R, R, KEY_HOME}, "ABC", 40, 0},
        {"end goes after the text", "AB D", {KEY_END}, "AB D", 44, 0},
        {"end of a full field stays on the last column", full, {KEY_END}, full, 67, 0},
        {"del pulls the rest left", "ABCDEF", {R, KEY_DEL}, "ACDEF", 41, 0},
        {"del on the last column blanks it", full, {L, KEY_DEL}, "ABCDEFGHIJKLMNOPQRSTUVWXYZ1", 67, 0},
        {"backspace deletes to the left", "ABCDEF", {R, R, KEY_BACKSPACE}, "ACDEF", 41, 0},
        {"backspace at the start acts as del", "ABCDEF", {KEY_BACKSPACE}, "BCDEF", 40, 0},
        {"insert pushes the rest right", "ACD", keys{R, KEY_INS} + keys{"B"}, "ABCD", 42, 0},
        {"insert into a full field beeps", full, keys{KEY_INS} + keys{"x"}, full, 40, 1},
        {"insert into a field one short fills it", "ABCDEFGHIJKLMNOPQRSTUVWXYZ1", keys{KEY_INS} + keys{"x"},
         "xABCDEFGHIJKLMNOPQRSTUVWXYZ1", 41, 0},
        {"ins again is overwrite", "ABC", keys{KEY_INS, KEY_INS} + keys{"x"}, "xBC", 41, 0},
        {"tab steps 50 60 40", "", {KEY_TAB}, "", 50, 0},
        {"tab twice", "", {KEY_TAB, KEY_TAB}, "", 60, 0},
        {"tab three times", "", {KEY_TAB, KEY_TAB, KEY_TAB}, "", 40, 0},
        {"shift-tab at 40 goes to 60", "", {KEY_BACKTAB}, "", 60, 0},
        {"shift-tab from 60 to 50", "", {KEY_BACKTAB, KEY_BACKTAB}, "", 50, 0},
        {"shift-tab from 55 to 50", "", keys{KEY_TAB} + 5 * keys{R} + keys{KEY_BACKTAB}, "", 50, 0},
        {"shift-tab from 66 to 60", "", {L, L, KEY_BACKTAB}, "", 60, 0},
        {"shift-tab from 45 to 40", "", 5 * keys{R} + keys{KEY_BACKTAB}, "", 40, 0},
        {"unknown extended keys are ignored", "ABC", {256 + 0x3B, 256 + 0x85}, "ABC", 40, 0},
    };
    for (const field_case& c : cases) {
        SetUp();
        seen.clear();
        host.speaker.beeps.clear();
        // The script acts on the first record. The Esc added by run() stores its line, so the
        // comment can be checked without a Down in the script.
        fill(2, c.start);
        snapshot s = run(c.script);
        EXPECT_EQ(comment(0), padded(c.after, 28)) << c.what;
        EXPECT_EQ(s.col, c.col) << c.what;
        EXPECT_EQ(beeps(), c.beeps) << c.what;
        TearDown();
    }
}

TEST_F(EditorTest, InsLabelBlinksWhileInsertModeIsOnEvenAfterSaving) {
    fill(2);
    std::vector<uint8_t> label;
    host.console.push_word(pc::scan::INS << 8);
    host.console.push_word(0x1F00);   // Alt-S
    host.console.push_word(pc::scan::INS << 8);
    host.console.push_word(ESC);
    // The label is sampled before a key acts, so an entry shows the effect of the keys before it:
    // bright at first, blinking after Ins, still blinking after Alt-S, and bright again after the
    // second Ins.
    host.console.on_key = [&](uint16_t) { label.push_back(host.attr(24, 38)); };
    edit_comments();
    EXPECT_EQ(label, (std::vector<uint8_t>{ATTR_BRIGHT, ATTR_BLINK_BRIGHT, ATTR_BLINK_BRIGHT, ATTR_BRIGHT}));
}

TEST_F(EditorTest, DiskidModeEditsTheDiskidInUpperCase) {
    fill(3);
    // Tab and S-TAB do nothing in DISKID mode: the letters land at its first columns.
    snapshot s = run(keys{KEY_DOWN, KEY_ALT_T, KEY_TAB, KEY_BACKTAB} + keys{"ab"} + keys{KEY_END, KEY_DOWN});
    // "ab" overwrites the first two letters of DISK1. Had Tab or Shift-Tab moved the cursor, the
    // letters would stand elsewhere.
    EXPECT_EQ(diskid(1), "ABSK1   ");
    EXPECT_EQ(comment(1), padded("", 28));
    EXPECT_EQ(s.col, 35);   // End: after "DISK1" of the third record
    EXPECT_TRUE(store().comments_edited);
}

TEST_F(EditorTest, AltTPutsTheCursorOnTheOtherFieldAndStoresTheLine) {
    fill(3);
    run(keys{"hi"} + keys{KEY_ALT_T});
    EXPECT_EQ(comment(0), padded("hi", 28));
    EXPECT_EQ(seen.back().col, 30);
    // Indexes are one less than the column: 29 to 36 are the DISKID field in columns 30 to 37.
    // Index 39 is the first column of the comment, which has gone from reversed to bright.
    const std::vector<uint8_t>& a = seen.back().attrs;
    EXPECT_EQ(a[28], ATTR_BRIGHT);
    EXPECT_EQ(a[29], ATTR_FIELD);
    EXPECT_EQ(a[36], ATTR_FIELD);
    EXPECT_EQ(a[37], ATTR_BRIGHT);
    EXPECT_EQ(a[39], ATTR_BRIGHT);
    EXPECT_EQ(a[68], ATTR_BRIGHT);   // Alt-T paints one column more than the status does
    EXPECT_EQ(a[69], ATTR_NORMAL);
}

TEST_F(EditorTest, AltXTogglesTheDeleteMark) {
    fill(3);
    run({KEY_DOWN, KEY_ALT_X});
    EXPECT_EQ(store().records[1].line_end, DELETE_MARK);
    EXPECT_EQ(cells(3, 30, 8), "*DELETE*");
    seen.clear();
    // The records stay in store() between runs while the editor starts again on the first one, so
    // the same two keys reach the marked record and take the mark off.
    run({KEY_DOWN, KEY_ALT_X});
    EXPECT_EQ(store().records[1].line_end, '\n');
    EXPECT_EQ(cells(3, 30, 8), "DISK1   ");
}

TEST_F(EditorTest, DiskidModeOnAMarkedRecordKeepsItsDiskid) {
    fill(3);
    // The DISKID columns show *DELETE* while the record is marked, and moving off the line in
    // DISKID mode stores that field. The text of the mark must not end up in the record, so taking
    // the mark off brings DISK1 back.
    run({KEY_ALT_X, KEY_ALT_T, KEY_DOWN, KEY_UP, KEY_ALT_X});
    EXPECT_EQ(store().records[0].line_end, '\n');
    EXPECT_EQ(diskid(0), "DISK1   ");
    EXPECT_EQ(cells(2, 30, 8), "DISK1   ");
    // Typing over the mark is a new DISKID, as typing anywhere else.
    seen.clear();
    // The three blanks are needed: eight characters cover the whole of *DELETE*, so nothing of the
    // mark is left in the new DISKID.
    run(keys{KEY_ALT_X, KEY_ALT_T} + keys{"NEWID   "} + keys{KEY_DOWN});
    EXPECT_EQ(diskid(0), "NEWID   ");
}

TEST_F(EditorTest, AltDCopiesTheFieldAboveButNotOnTheFirstRow) {
    fill(3);
    std::memcpy(store().records[0].comment.data(), "from above", 10);
    std::memcpy(store().records[1].comment.data(), "a much longer comment here  ", 28);
    // The first Alt-D has no line above it and does nothing, without a beep. The second copies the
    // whole field although the cursor is in its second column, so nothing of the longer comment
    // survives, and the cursor stays in column 41.
    snapshot s = run(keys{KEY_ALT_D, KEY_DOWN, KEY_RIGHT, KEY_ALT_D, KEY_DOWN});
    EXPECT_EQ(comment(0), padded("from above", 28));
    EXPECT_EQ(comment(1), padded("from above", 28));
    EXPECT_EQ(s.col, 41);
    EXPECT_EQ(beeps(), 0u);
    EXPECT_TRUE(store().comments_edited);
}

TEST_F(EditorTest, AltDInDiskidModeCopiesTheDiskidOfAMarkedLineNotTheMark) {
    fill(3);
    std::memcpy(store().records[0].diskid.data(), "OTHER   ", 8);
    // The line above shows *DELETE* at the time of the Alt-D, so the copy has to come from its
    // record, not from the screen. The mark itself is not copied either.
    run(keys{KEY_ALT_X, KEY_ALT_T, KEY_DOWN, KEY_ALT_D, KEY_DOWN});
    EXPECT_EQ(diskid(1), "OTHER   ");
    EXPECT_EQ(store().records[1].line_end, '\n');
}

TEST_F(EditorTest, AltSSavesWithoutMarkedRecordsAndKeepsThePlace) {
    fill(3);
    snapshot s = run(keys{"saved"} + keys{KEY_DOWN, KEY_ALT_X, KEY_ALT_S});
    std::string file = host_file("CAT.DAT");
    // A line in the file is 60 bytes of fields and a line end of two. This has to be an ASSERT,
    // because substr(62, 62) throws on a file shorter than that.
    ASSERT_EQ(file.size(), 2u * 62u);
    EXPECT_EQ(file.substr(0, 62), line("F00", "COM", "DISK1", " 3", "05", "84", 1234, "saved"));
    EXPECT_EQ(file.substr(62, 62), line("F02", "COM", "DISK1", " 3", "05", "84", 1234, ""));
    // Checked after the Esc, so leaving an unchanged line after a save does not set the flag
    // again.
    EXPECT_FALSE(store().comments_edited);
    EXPECT_EQ(s.row, 3);
    EXPECT_EQ(s.position, "   2 of    3");
    EXPECT_EQ(cells(1, 3, 8), "Filename");
    EXPECT_EQ(cells(3, 30, 8), "*DELETE*");
    EXPECT_EQ(store().last_record, 2);   // the marked record stays in storage
    EXPECT_EQ(read_catalog(READ_WHOLE), 0);
    EXPECT_EQ(store().last_record, 1);   // and is gone when the file is read again
}

TEST_F(EditorTest, MainMenuSixOpensTheEditor) {
    fill(2);
    // Gives the menu a fresh state, so that what earlier tests left there cannot affect this one.
    menus() = menu_loop_state{};
    host.console.type("6");
    host.console.push_word(ESC);
    std::string editor_row1;
    host.console.on_key = [&](uint16_t key) {
        // The hook gets the key about to be delivered. The "6" is read by the menu, so row 1 is
        // taken at the Esc, when the editor is on the screen.
        if (key == ESC) editor_row1 = host.row_trimmed(1);
    };
    menu_step();
    EXPECT_EQ(editor_row1.substr(0, 10), "  Filename");
    EXPECT_EQ(host.speaker.beeps.size(), 0u);
}

// The real binary in a real terminal, with the keys as tmux sends them: a typed comment,
// a delete mark, Ctrl-PgDn and Alt-S reach the file on disk.
TEST(CommentEditorInTmux, TypedCommentAndDeleteMarkReachTheFile) {
    REQUIRE_PEER("tmux", "tmux");
    test_tools::ScratchDir dir;
    std::string data;
    for (const char* name : {"ALPHA", "BRAVO", "CHARLIE", "DELTA"})
        data += EditorTest::catalog_line(name);
    test_tools::write_host(dir / "CAT.DAT", data);

    // The shell prints the exit status once the program ends, and the sleep keeps the session open
    // long enough for the last screen to be captured.
    test_support::TmuxSession t(
        test_support::built_program("GEMB_BIN", BINARY_DIR "/gemb") + " cat; echo GEMB-EXIT=$?; sleep 30", dir.path());
    ASSERT_TRUE(t.wait_for("MAIN MENU")) << t.capture();
    // "2" and an empty search argument load the catalog; the editor needs records in storage
    // before "6" can show them.
    t.send("2");
    ASSERT_TRUE(t.wait_for("Enter Search Argument")) << t.capture();
    t.send("Enter");
    ASSERT_TRUE(t.wait_for("# in Storage   4")) << t.capture();
    t.send("6");
    // Each step waits for its screen before the next keys are sent, since the program runs in
    // another process and draws in its own time.
    ASSERT_TRUE(t.wait_for("   1 of    4")) << t.capture();
    t.send("typed in tmux", true);
    t.send("Down");
    t.send("M-x");
    ASSERT_TRUE(t.wait_for("BRAVO         3/05/84   1234 *DELETE*")) << t.capture();
    t.send("C-NPage");
    ASSERT_TRUE(t.wait_for("   4 of    4")) << t.capture();
    // The line break directly after DISK1 shows that the bottom mark comes right under the last
    // record.
    EXPECT_NE(t.capture().find("DELTA         3/05/84   1234 DISK1\n----BOTTOM----"), std::string::npos) << t.capture();
    t.send("M-s");

    // BRAVO was marked, so the saved file must go straight from ALPHA to CHARLIE.
    std::string expected = EditorTest::catalog_line("ALPHA", "typed in tmux") + EditorTest::catalog_line("CHARLIE") +
                           EditorTest::catalog_line("DELTA");
    // The save happens in the other process, so the file is read again every 30 ms, for about
    // three seconds at most, until it matches. The check after the loop reports the difference if
    // it never does.
    for (int i = 0; i < 100 && test_tools::read_host(dir / "CAT.DAT") != expected; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(test_tools::read_host(dir / "CAT.DAT"), expected);
    // Saved: Esc to the menu and Esc again end the program without the unsaved warning.
    ASSERT_TRUE(t.wait_for("Alt-S Save File")) << t.capture();
    t.send("Escape");
    // Waiting for the menu makes sure that the second Escape is read there and not by the editor.
    ASSERT_TRUE(t.wait_for("MAIN MENU")) << t.capture();
    t.send("Escape");
    ASSERT_TRUE(t.wait_for("GEMB-EXIT=0")) << t.capture();
    EXPECT_EQ(t.capture().find("You Edited"), std::string::npos) << t.capture();
}

}  // namespace
