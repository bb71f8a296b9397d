// The menu loop: the four screens, their keys, the status panel, and the operations the
// menus own (change drive, DOS command, end program).
#include "gemb/app/menus.h"
#include "gemb/app/program.h"
#include "gemb/console/screen.h"
#include "gemb/store/record_store.h"
#include "pc/headless_host.h"
#include "pc/keyboard.h"
#include "pc/video.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// A fresh program state in a headless machine, with the store allocated as at start.
struct Gemb {
    pc::HeadlessHost host;
    std::vector<std::string> screens;   // the screen shown while each key was awaited

    // The store and the menu state are reached through functions and outlive a test, so both are
    // replaced here before each use. The name is set before make_file_names, which builds the file
    // names from it, and the store is allocated only after the reset that would undo it.
    explicit Gemb(uint16_t free = 65535) {
        store() = record_store{};
        store().master_name = "cat";
        make_file_names();
        menus() = menu_loop_state{};
        allocate_store(free);
        // One entry is added for each key that is delivered. After "8" and Esc there are two, and
        // the wait that finds no key left adds none, so the final screen is read from the host.
        // The hook holds the address of this object, which therefore must not be copied or moved.
        host.console.on_key = [this](uint16_t) { screens.push_back(host.screen_text()); };
    }

    // Runs the menu loop on `keys` until they run out; returns the exit status if the
    // program ended, or -1 if it was still running.
    int run(const std::string& keys) {
        // The menu state is kept between calls, so a second run goes on from the menu where the
        // first one stopped.
        host.console.type(keys);
        try {
            menu_loop();
        } catch (const pc::KeysExhausted&) {
            return -1;
        } catch (const pc::ProgramExit& e) {
            return e.status;
        }
    }

    size_t beeps() const { return host.speaker.beeps.size(); }
    // Rows and columns count from 1 as on the screen, while substr counts from 0: column 36 is
    // offset 35.
    std::string at(int row, int col, size_t n) const { return host.row_text(row).substr(col - 1, n); }
};

}  // namespace

TEST(Menus, MainMenuIsDrawnWhereItBelongs) {
    Gemb g;
    // With no keys the loop draws the main menu and stops at its first wait, which leaves the
    // drawn screen in place for the checks.
    g.run("");
    EXPECT_EQ(g.at(1, 36, 7), "G E M B");
    EXPECT_EQ(g.host.attr(1, 36), ATTR_TITLE);
    EXPECT_EQ(g.at(3, 35, 9), "MAIN MENU");
    EXPECT_EQ(g.host.attr(3, 35), ATTR_BRIGHT);
    EXPECT_EQ(g.at(6, 25, 14), "1. Create File");
    EXPECT_EQ(g.at(18, 25, 26), "H. Process Fixed Disk File");
    EXPECT_EQ(g.at(20, 25, 15), "Esc End Program");
    EXPECT_EQ(g.host.attr(20, 25), ATTR_BRIGHT);
    // In "Esc End Program" the key name fills columns 25 to 27 and is bright. Column 29 is the
    // first letter of the text after it, which is normal.
    EXPECT_EQ(g.host.attr(20, 29), ATTR_NORMAL);
    EXPECT_EQ(g.at(11, 6, 11), "VERSION 5.6");
    EXPECT_EQ(g.at(21, 1, 31), "Type the Number of Your Choice:");
    EXPECT_EQ(g.at(23, 1, 11), "sorted by:?");
    EXPECT_EQ(g.at(23, 48, 31), "Your Storage Allows 962 Records");
    // The words before the number take 20 columns from column 48 on, so 68 is the first digit of
    // 962.
    EXPECT_EQ(g.host.attr(23, 68), ATTR_FIELD);
    EXPECT_EQ(g.at(24, 1, 19), "Master File CAT.DAT");
    EXPECT_EQ(g.at(24, 30, 18), "Cataloging Drive B");
    EXPECT_EQ(g.at(24, 63, 16), "# in Storage   0");
    // The video state counts rows and columns from 0, hence the added 1. The prompt is 31
    // characters long, so the cursor waits in column 32, right behind it.
    EXPECT_EQ(pc::video().cursor_row + 1, 21);
    EXPECT_EQ(pc::video().cursor_col + 1, 32);
}

TEST(Menus, VersionLineOnlyOnTheFirstMenu) {
    Gemb g;
    // screens[0] is the main menu that waited for 8 and screens[1] the sort menu that waited for
    // Esc. The main menu drawn after Esc is the one still on the host's screen.
    g.run("8\x1b");
    ASSERT_EQ(g.screens.size(), 2u);
    EXPECT_NE(g.screens[0].find("VERSION 5.6"), std::string::npos);
    EXPECT_EQ(g.screens[1].find("VERSION 5.6"), std::string::npos);
    EXPECT_EQ(g.host.screen_text().find("VERSION 5.6"), std::string::npos);
    EXPECT_EQ(g.at(3, 35, 9), "MAIN MENU");
}

struct KeyCase {
    const char* keys;
    int menu_after;
    size_t beeps;
};

TEST(Menus, KeysMoveBetweenMenusOrBeep) {
    // A key counts only where the current menu offers it: D is an item of the main menu, so "8d"
    // stays in the sort menu and beeps once. Asking for the menu already shown beeps too, as in
    // "88". Esc leads to the main menu and not one step back: "98" and Esc end in MENU_MAIN,
    // though the sort menu was reached from the display menu.
    const KeyCase cases[] = {
        {"8", MENU_SORT, 0},      {"9", MENU_DISPLAY, 0}, {"A", MENU_MISC, 0},
        {"a", MENU_MISC, 0},      {"88", MENU_SORT, 1},   {"8d", MENU_SORT, 1},
        {"89", MENU_DISPLAY, 0},  {"8a", MENU_MISC, 0},   {"8\x1b", MENU_MAIN, 0},
        {"98", MENU_SORT, 0},     {"9a", MENU_MISC, 0},   {"99", MENU_DISPLAY, 1},
        {"98\x1b", MENU_MAIN, 0}, {"a8", MENU_SORT, 0},   {"a9", MENU_DISPLAY, 0},
        {"aa", MENU_MISC, 1},     {"a\x1b", MENU_MAIN, 0}, {"z", MENU_MAIN, 1},
        {"0", MENU_MAIN, 1},      {"B", MENU_MAIN, 1},
    };
    for (const KeyCase& c : cases) {
        // A new Gemb for each case starts again at the main menu with no beeps counted.
        Gemb g;
        EXPECT_EQ(g.run(c.keys), -1) << c.keys;
        EXPECT_EQ(menus().menu_state, c.menu_after) << c.keys;
        EXPECT_EQ(g.beeps(), c.beeps) << c.keys;
    }
}

TEST(Menus, OtherScreensAndTheDisplayPanel) {
    Gemb g;
    g.run("8");
    EXPECT_EQ(g.at(5, 32, 17), "SORT OPTIONS MENU");
    EXPECT_EQ(g.at(9, 24, 38), "2. Sort by Fileextsn,Name,Size,Date,ID");
    EXPECT_EQ(g.at(18, 24, 23), "Esc Return to Main Menu");
    // This key is pressed on the sort menu that the first run left, not on the main menu.
    g.run("9");
    EXPECT_EQ(g.at(2, 33, 15), "DISPLAY OPTIONS");
    EXPECT_EQ(g.at(4, 50, 22), "C. Write Contents File");
    EXPECT_EQ(g.at(13, 24, 23), "0. Change Label Spacing");
    EXPECT_EQ(g.host.row_trimmed(20),
              "Lines/Page =   60 0 for continuous printing              Label Spacing is  12");
    EXPECT_EQ(g.host.attr(20, 75), ATTR_FIELD);
    // The digits of 60 begin in column 16. Column 14 is one of the blanks before them, so this
    // checks that the whole padded field has the field colour, not just its digits.
    EXPECT_EQ(g.host.attr(20, 14), ATTR_FIELD);
    g.run("a");
    EXPECT_EQ(g.at(5, 29, 21), "MISCELLANEOUS OPTIONS");
    EXPECT_EQ(g.at(11, 24, 26), "4. Change cataloging drive");
    EXPECT_EQ(g.at(16, 24, 23), "Esc Return to Main Menu");
    // The panel line belongs to the display menu and has to be gone once another menu is drawn.
    EXPECT_EQ(g.host.row_trimmed(20), "");
}

struct ItemCase {
    const char* keys;   // the keys that reach the menu from the main menu
    int row;
    int col;
    const char* text;
};

TEST(Menus, EveryItemStandsAtItsPlace) {
    const ItemCase cases[] = {
        {"", 6, 25, "1. Create File"},
        {"", 7, 25, "2. Read in File from Diskette"},
        {"", 8, 25, "3. Write File to Diskette"},
        {"", 9, 25, "4. Change Master Filename"},
        {"", 10, 25, "5. Delete Diskid from File"},
        {"", 11, 25, "6. Edit Comment Field"},
        {"", 12, 25, "7. Replace/Add Diskette"},
        {"", 14, 25, "8. Sort Options"},
        {"", 15, 25, "9. Display Options"},
        {"", 16, 25, "A. Miscellaneous Options"},
        {"", 17, 25, "D. Execute DOS command"},
        {"", 18, 25, "H. Process Fixed Disk File"},
        {"8", 8, 24, "1. Sort by Filename,Size,Date,ID"},
        {"8", 9, 24, "2. Sort by Fileextsn,Name,Size,Date,ID"},
        {"8", 10, 24, "3. Sort by Diskid then Filename"},
        {"8", 11, 24, "4. Sort by Last Date Modified"},
        {"8", 12, 24, "5. Sort on Comment Field"},
        {"8", 13, 24, "6. Sort Diskette Space Summary"},
        {"8", 15, 24, "9. Go to Display Options"},
        {"8", 16, 24, "A. Miscellaneous Options"},
        {"9", 4, 24, "1. Display Records"},
        {"9", 4, 50, "C. Write Contents File"},
        {"9", 5, 24, "2. Print Records"},
        {"9", 7, 24, "3. Display Diskette Space Summary"},
        {"9", 8, 24, "4. Print Diskette Space Summary"},
        {"9", 10, 24, "5. Print Diskette Inserts"},
        {"9", 11, 24, "6. Change Lines/Page"},
        {"9", 12, 24, "7. Print Labels"},
        {"9", 13, 24, "0. Change Label Spacing"},
        {"9", 15, 24, "8. Go to Sort Options"},
        {"9", 16, 24, "A. Miscellaneous Options"},
        {"9", 18, 24, "Esc Return to Main Menu"},
        {"a", 8, 24, "1. List Master Files on Diskette"},
        {"a", 9, 24, "2. Label a Diskette"},
        {"a", 10, 24, "3. Check Label/Rename Option"},
        {"a", 11, 24, "4. Change cataloging drive"},
        {"a", 13, 24, "8. Go to Sort Options"},
        {"a", 14, 24, "9. Go to Display Options"},
    };
    for (const ItemCase& c : cases) {
        Gemb g;
        // Only the keys that lead to the menu are typed, so the loop stops with that menu on the
        // screen.
        g.run(c.keys);
        const std::string text = c.text;
        // One character more than the text is read and must be blank, which shows that the item
        // ends there and nothing longer stands in its place. The next check does the same for the
        // column before it.
        EXPECT_EQ(g.at(c.row, c.col, text.size() + 1), text + " ") << c.keys << " " << c.text;
        EXPECT_EQ(g.at(c.row, c.col - 1, 1), " ") << c.keys << " " << c.text;
        // Four columns on is past the key in both forms of item: in "1. Create File" it is the r
        // of Create, in "Esc Return to Main Menu" the R of Return.
        EXPECT_EQ(g.host.attr(c.row, c.col + 4), ATTR_NORMAL) << c.text;
    }
}

TEST(StatusPanel, NamesTheFirstSortOrderThatIsSet) {
    // When several flags are set the panel shows one name, and the pairs test the order: name goes
    // before ext, date before diskid and comment before ext. Each name is padded to eight columns,
    // so 10 characters of heading and 8 of name make the 18 compared below.
    struct {
        sort_indicator flags;
        const char* shown;
    } cases[] = {
        {{}, "?       "},
        {{.name = true}, "Filename"},
        {{.date = true}, "Date    "},
        {{.diskid = true}, "Diskid  "},
        {{.comment = true}, "Comments"},
        {{.ext = true}, "Extnsion"},
        {{.name = true, .ext = true}, "Filename"},
        {{.date = true, .diskid = true}, "Date    "},
        {{.comment = true, .ext = true}, "Comments"},
    };
    for (auto& c : cases) {
        Gemb g;
        // The flags are set after Gemb is built, because its constructor replaces the whole store.
        store().sorted_by = c.flags;
        g.run("");
        EXPECT_EQ(g.at(23, 1, 18), std::string("sorted by:") + c.shown) << c.shown;
        EXPECT_EQ(g.host.attr(23, 11), ATTR_FIELD) << c.shown;
        EXPECT_EQ(g.host.attr(23, 1), ATTR_NORMAL) << c.shown;
    }
}

TEST(Menus, CreateFileAsksBeforeErasingAndAnyOtherKeyReturns) {
    Gemb g;
    // The 1 opens the warning and x declines it. The result -1 shows that the loop went on and was
    // waiting for another key.
    EXPECT_EQ(g.run("1x"), -1);
    ASSERT_EQ(g.screens.size(), 2u);
    // Rows are joined by a newline with their trailing blanks cut: 35 characters, the newline and
    // 43 more make the 79 compared.
    EXPECT_EQ(g.screens[1].substr(0, 79), "This option will erase File CAT.DAT\nPress C to continue - any other key to quit");
    EXPECT_EQ(g.beeps(), 0u);
    EXPECT_EQ(g.at(3, 35, 9), "MAIN MENU");
}

TEST(Capacity, FreeMemoryGivesRecordsAndSpaceTable) {
    // The record count is the free memory less 5850, divided by 62 and rounded down: 65535 leaves
    // 59685, which gives 962. With 99 records the space table has 10 entries, and with 100 or more
    // it has 100. The subtraction is done in 16 bits, so a free figure of 100 wraps round to 59786
    // and gives 964 records.
    struct {
        uint16_t free;
        uint16_t records;
        uint16_t spaces;
    } cases[] = {{65535, 962, 100}, {12000, 99, 10}, {5850 + 62 * 100, 100, 100}, {5850 + 62 * 250, 250, 100},
                 {100, static_cast<uint16_t>(static_cast<uint16_t>(100 - 5850) / 62), 100}};
    for (auto& c : cases) {
        allocate_store(c.free);
        EXPECT_EQ(store().record_capacity, c.records) << c.free;
        EXPECT_EQ(store().space_capacity, c.spaces) << c.free;
        // Comparing bytes and not just counts also holds catalog_record to 62 bytes, the size the
        // capacity is worked out with.
        EXPECT_EQ(store().records.size() * sizeof(catalog_record), c.records * 62u);
        EXPECT_EQ(store().spaces.size(), c.spaces);
        EXPECT_EQ(store().last_record, -1);
        EXPECT_EQ(store().insert_names.size(), 115u);
        EXPECT_EQ(store().label_names.size(), 60u);
    }
    setenv("GEMB_FREE_MEMORY", "12000", 1);
    EXPECT_EQ(free_memory(), 12000);
    // Text that is no number gives the same figure as a variable that is not set.
    setenv("GEMB_FREE_MEMORY", "junk", 1);
    EXPECT_EQ(free_memory(), 65535);
    // The environment belongs to the whole process, so the variable is taken out again before
    // other tests allocate a store.
    unsetenv("GEMB_FREE_MEMORY");
    EXPECT_EQ(free_memory(), 65535);
}

TEST(Store, MasterNameGivesUpperCaseFileNames) {
    // No Gemb is built here, so this works directly on the shared store. The name is changed to
    // upper case in place, not only in the file names made from it.
    store().master_name = "cat";
    make_file_names();
    EXPECT_EQ(store().master_name, "CAT");
    EXPECT_EQ(store().data_file_name, "CAT.DAT");
    EXPECT_EQ(store().space_file_name, "CAT.SP");
}

TEST(EndProgram, EscEndsAtOnceWithABlankScreen) {
    Gemb g;
    EXPECT_EQ(g.run("\x1b"), 0);
    // A blank screen of 25 rows reads as 24 newlines, since the newlines only stand between rows.
    EXPECT_EQ(g.host.screen_text(), std::string(24, '\n'));
}

TEST(EndProgram, UnsavedCommentsAskFirst) {
    Gemb g;
    store().comments_edited = true;
    // Esc brings up the question and x is not Q, so the program goes on with one beep and the main
    // menu again.
    EXPECT_EQ(g.run("\x1bx"), -1);
    ASSERT_EQ(g.screens.size(), 2u);
    EXPECT_EQ(g.screens[1].substr(0, 105),
              "You Edited the Comments in Storage but did not\nWrite them back to the File\n"
              "Enter Q to Quit without Saving");
    EXPECT_EQ(g.at(3, 35, 9), "MAIN MENU");
    EXPECT_EQ(g.beeps(), 1u);
    // The edited flag is still set, so the question comes a second time. A small q is taken as
    // well as the capital.
    EXPECT_EQ(g.run("\x1bq"), 0);
}

TEST(ChangeDrive, TakesTheLetterInUpperCase) {
    Gemb g;
    // The a and the 4 are menu keys, and c is the first key the prompt itself waits for. That
    // makes screens[2] the prompt before anything was typed into it. The loop then stays on the
    // miscellaneous menu, so the second run needs no a.
    g.run("a4c\r");
    EXPECT_EQ(store().catalog_drive, "C");
    EXPECT_EQ(g.screens[2].substr(0, 23), "Enter new Drive Letter:");
    EXPECT_EQ(g.at(24, 30, 18), "Cataloging Drive C");
    // A blank answer is stored as it is.
    g.run("4\r");
    EXPECT_EQ(store().catalog_drive, "");
}

TEST(DosCommand, ReportsWhetherTheInterpreterRan) {
    // The code tells whether the interpreter could be started, not how the command ended: "exit 3"
    // still reports 0000h. A path that does not exist gives 0002h, and a directory, which cannot
    // be run, gives 0005h.
    struct {
        const char* comspec;
        const char* keys;
        const char* line;
    } cases[] = {
        {"/bin/sh", "d\r", "Return code = 0000h,Press any key to continue"},
        {"/bin/sh", "dexit 3\r", "Return code = 0000h,Press any key to continue"},
        {"/nonexistent/shell", "dtrue\r", "Return code = 0002h,Press any key to continue"},
        {"/tmp", "dtrue\r", "Return code = 0005h,Press any key to continue"},
    };
    for (auto& c : cases) {
        setenv("COMSPEC", c.comspec, 1);
        Gemb g;
        // The keys run out at "Press any key", so the message is still on the screen when it is
        // checked.
        g.run(c.keys);
        EXPECT_EQ(g.host.row_trimmed(1), c.line) << c.comspec << " " << c.keys;
        // The message is 45 characters long and the cursor stands right behind it.
        EXPECT_EQ(pc::video().cursor_col + 1, 46);
    }
    unsetenv("COMSPEC");
}

TEST(DosCommand, EscEndsTheFieldAndTheCommandStillRuns) {
    setenv("COMSPEC", "/bin/sh", 1);
    // mkdtemp writes the real name over the X characters, so this must be an array of its own and
    // not a pointer to a literal.
    char dir[] = "/tmp/gd-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string mark = std::string(dir) + "/RAN";
    Gemb g;
    g.run("dtouch " + mark + "\x1b");
    // The return code only tells that the interpreter started. The file shows that the command
    // itself ran.
    EXPECT_EQ(access(mark.c_str(), F_OK), 0);
    EXPECT_EQ(g.host.row_trimmed(1), "Return code = 0000h,Press any key to continue");
    // rmdir removes only an empty directory, so the file has to go first.
    unlink(mark.c_str());
    rmdir(dir);
    unsetenv("COMSPEC");
}

TEST(DosCommand, OffersThePreviousCommandAgain) {
    setenv("COMSPEC", "/bin/sh", 1);
    Gemb g;
    // The blank at the end answers "Press any key" and brings the menu back, so the d of the next
    // run is read as a menu key.
    g.run("dtrue\r ");
    EXPECT_EQ(menus().dos_command, "true");
    g.run("d");
    EXPECT_EQ(g.host.row_trimmed(1), "Enter DOS command:true");
    EXPECT_EQ(g.host.attr(1, 19), ATTR_FIELD);
    // The prompt takes 18 columns, so the field starts in column 19. Column 48 lies far behind the
    // four letters of "true" and still has the field colour, as the field is coloured beyond the
    // text in it.
    EXPECT_EQ(g.host.attr(1, 48), ATTR_FIELD);
    unsetenv("COMSPEC");
}
