// The record list and the space summary: what a page shows and how PgUp and PgDn move.
#include "gemb/console/screen.h"
#include "gemb/view/record_display.h"
#include "tests/gemb/store/catalog_fixture.h"

#include <cstring>

namespace {

// Runs show_records and show_space against a simulated console and checks which entries each page
// holds. A test fills storage, installs a key hook with record_pages, queues keys and then calls
// the display routine, which works through the queue up to Esc. The hook fires at each key wait,
// so pages gains one entry per queued key, the first being the page drawn before any key took
// effect. Hook and keys must therefore be in place before the call.
class DisplayTest : public CatalogTest {
protected:
    void fill_records(int count) {
        for (int i = 0; i < count; i++) {
            catalog_record& r = store().records[static_cast<size_t>(i)];
            // Two-digit padding keeps each name three characters long, the width the tests pass to
            // record_pages: i = 7 gives F07.
            std::string text = line(("F" + std::string(i < 10 ? "0" : "") + std::to_string(i)).c_str(), "COM", "DISK1");
            std::memcpy(&r, text.data(), 60);
            r.line_end = '\n';
        }
        // last_record is the index of the last record, not a count: 40 records give 39.
        store().last_record = static_cast<int16_t>(count - 1);
    }
    void fill_spaces(int count) {
        for (int i = 0; i < count; i++) {
            // The free space follows the index, so D07 holds 1007 and either column identifies the
            // entry.
            std::string e = space(("D" + std::string(i < 10 ? "0" : "") + std::to_string(i)).c_str(), 1000.0f + i);
            std::memcpy(&store().spaces[static_cast<size_t>(i)], e.data(), 12);
        }
        store().last_space = static_cast<int16_t>(count - 1);
    }

    struct page {
        std::string first, last;   // the names on the first and last rows drawn
        bool top, bottom;          // "<TOP>" on the first row, "<BTM>" on the last one
        int last_row;
    };
    // Each page as it stood when the program waited for a key.
    std::vector<page> pages;
    void record_pages(int first_row, int rows, int name_width) {
        // The parameters are captured by value because the hook runs after record_pages has
        // returned.
        host.console.on_key = [=, this](uint16_t) {
            page p;
            p.first = host.row_text(first_row).substr(0, static_cast<size_t>(name_width));
            p.last_row = first_row;
            // The first blank row ends the page, so ten records from row 7 give last_row 16. If
            // the first row is itself blank, last_row stays at first_row.
            for (int r = first_row; r < first_row + rows && host.row_trimmed(r) != ""; r++) p.last_row = r;
            p.last = host.row_text(p.last_row).substr(0, static_cast<size_t>(name_width));
            // Offset 72 in the row's text is screen column 73, as attr and scr_puts count columns
            // from 1.
            p.top = host.row_text(first_row).substr(72, 5) == "<TOP>";
            p.bottom = host.row_text(p.last_row).substr(72, 5) == "<BTM>";
            pages.push_back(p);
        };
    }
};

TEST_F(DisplayTest, FortyRecordsPageAsTheyShould) {
    fill_records(40);
    record_pages(7, 16, 3);
    host.console.push_word(PGDN);
    host.console.push_word(PGDN);
    host.console.push_word(PGUP);
    host.console.push_word(PGUP);
    host.console.push_word(ESC);
    EXPECT_EQ(show_records(), 0);
    ASSERT_EQ(pages.size(), 5u);
    // A page has 16 rows. PgDn from F16 would start at F32, but the start is held at 40 - 16 = 24
    // so that the last page is full. PgUp goes back 16 to F08, and the next one stops at F00.
    const std::pair<const char*, const char*> expected[] = {
        {"F00", "F15"}, {"F16", "F31"}, {"F24", "F39"}, {"F08", "F23"}, {"F00", "F15"}};
    for (size_t i = 0; i < 5; i++) {
        EXPECT_EQ(pages[i].first, expected[i].first) << "page " << i;
        EXPECT_EQ(pages[i].last, expected[i].second) << "page " << i;
        EXPECT_EQ(pages[i].last_row, 22) << "page " << i;
    }
    EXPECT_TRUE(pages[0].top);
    EXPECT_FALSE(pages[1].top || pages[1].bottom);
    EXPECT_TRUE(pages[2].bottom);
    EXPECT_TRUE(pages[4].top);
}

TEST_F(DisplayTest, FewRecordsStayOnOnePageAndOtherKeysBeep) {
    fill_records(10);
    record_pages(7, 16, 3);
    host.console.push_word(PGDN);
    host.console.type("x");
    host.console.push_word(PGUP);
    host.console.push_word(ESC);
    EXPECT_EQ(show_records(), 0);
    ASSERT_EQ(pages.size(), 4u);
    for (const page& p : pages) {
        EXPECT_EQ(p.first, "F00");
        EXPECT_EQ(p.last, "F09");
        EXPECT_EQ(p.last_row, 16);
        EXPECT_TRUE(p.top && p.bottom);
    }
    // The single beep belongs to the x: PgDn and PgUp with nowhere to go redraw nothing new and
    // stay silent.
    EXPECT_EQ(host.speaker.beeps, (std::vector<std::pair<int, int>>{{1000, 3}}));
}

TEST_F(DisplayTest, TheScreenAroundTheRecords) {
    fill_records(1);
    store().data_date_text = " 3/05/84";
    store().search_argument = "F*.COM";
    std::string comment = "a comment of twenty-eight ch";
    std::memcpy(store().records[0].comment.data(), comment.data(), 28);
    std::vector<std::string> screen;
    host.console.on_key = [&](uint16_t) {
        for (int r : {1, 2, 4, 5, 7, 25}) screen.push_back(host.row_trimmed(r));
    };
    host.console.push_word(ESC);
    show_records();
    // A lone record is both first and last, and its row carries the bottom marker rather than the
    // top one.
    EXPECT_EQ(screen, (std::vector<std::string>{
                          "DATA CREATED ON  3/05/84             DATA FILE IS CAT.DAT",
                          "             SEARCH ARGUMENT = F*.COM",
                          "  FILENAME     DISK      DATE   SIZE IN           COMMENTS",
                          "                ID       MOD     BYTES",
                          "F00      COM DISK1      3/05/84    1234.  a comment of twenty-eight ch  <BTM>",
                          "Esc Return to Menu     PgUp Scroll Up     PgDn Scroll Down",
                      }));
    // The title colour runs on to column 80, past the end of the heading's text.
    EXPECT_EQ(host.attr(5, 80), ATTR_TITLE);
    EXPECT_EQ(host.attr(7, 73), ATTR_BRIGHT);
    EXPECT_EQ(host.attr(25, 24), ATTR_BRIGHT);
}

TEST_F(DisplayTest, FortySpaceEntriesPageWithOneLineOfOverlap) {
    fill_spaces(40);
    record_pages(6, 17, 3);
    host.console.push_word(PGDN);
    host.console.push_word(PGDN);
    host.console.push_word(PGUP);
    host.console.push_word(ESC);
    EXPECT_EQ(show_space(), 0);
    ASSERT_EQ(pages.size(), 4u);
    // A page has 17 rows. PgDn advances a full 17 until the start is held at 40 - 17 = 23, while
    // PgUp goes back only 16, from 23 to 7, so D23 moves from the first row to the last.
    const std::pair<const char*, const char*> expected[] = {{"D00", "D16"}, {"D17", "D33"}, {"D23", "D39"}, {"D07", "D23"}};
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(pages[i].first, expected[i].first) << "page " << i;
        EXPECT_EQ(pages[i].last, expected[i].second) << "page " << i;
    }
    EXPECT_TRUE(pages[0].top);
    EXPECT_TRUE(pages[2].bottom);
    EXPECT_EQ(host.row_trimmed(6), "D07                 1007");
}

// With no entries both routines return 0 without clearing the screen, so the text put there
// beforehand survives.
TEST_F(DisplayTest, EmptyStorageShowsNothing) {
    scr_puts(10, 10, ATTR_NORMAL, "untouched");
    EXPECT_EQ(show_records(), 0);
    EXPECT_EQ(show_space(), 0);
    EXPECT_EQ(host.row_trimmed(10), "         untouched");
    EXPECT_EQ(host.console.keys_left(), 0u);
}

}  // namespace
