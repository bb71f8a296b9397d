// The menu keys that reach reading, writing, the master files and the two list screens.
#include "gemb/app/menus.h"
#include "tests/gemb/store/catalog_fixture.h"

namespace {

class CatalogMenuKeysTest : public CatalogTest {
protected:
    void SetUp() override {
        CatalogTest::SetUp();
        menus() = menu_loop_state{};
        menus().title_shown = true;
        put_host_file("CAT.DAT", line("ALPHA", "COM", "DISK1") + line("BETA", "EXE", "DISK2"));
        put_host_file("CAT.SP", space("DISK1", 1000) + space("DISK2", 2000));
    }
    // Runs one pass of the menu loop in `state` and returns the first row of every screen
    // shown while it waited for a key.
    std::vector<std::string> step(int state, const std::string& keys) {
        menus().menu_state = state;
        std::vector<std::string> rows;
        host.console.on_key = [&](uint16_t) { rows.push_back(host.row_trimmed(1)); };
        host.console.type(keys);
        menu_step();
        host.console.on_key = nullptr;
        return rows;
    }
};

TEST_F(CatalogMenuKeysTest, MainMenuReadsWritesAndChangesTheName) {
    auto rows = step(MENU_MAIN, "2\r");
    EXPECT_EQ(rows.back(), "Enter Search Argument - Null Line for all Files");
    EXPECT_EQ(store().last_record, 1);
    EXPECT_EQ(store().last_space, 1);

    store().records[0].comment[0] = 'X';
    step(MENU_MAIN, "3");
    EXPECT_EQ(host_file("CAT.DAT").substr(32, 1), "X");

    rows = step(MENU_MAIN, "4games\r");
    EXPECT_EQ(rows.back(), "Master Files on default diskette");
    EXPECT_EQ(store().data_file_name, "GAMES.DAT");
    EXPECT_EQ(store().last_record, 1);   // storage is kept for the new name
}

TEST_F(CatalogMenuKeysTest, DisplayAndMiscellaneousMenus) {
    step(MENU_MAIN, "2\r");
    auto rows = step(MENU_DISPLAY, std::string("1\x1b"));
    EXPECT_EQ(rows.back().substr(0, 15), "DATA CREATED ON");
    EXPECT_EQ(host.row_text(7).substr(0, 5), "ALPHA");
    rows = step(MENU_DISPLAY, std::string("3\x1b"));
    EXPECT_EQ(host.row_text(6).substr(0, 24), "DISK1               1000");
    rows = step(MENU_MISC, "1x");
    EXPECT_EQ(rows.back(), "Master files on default diskette");
    EXPECT_EQ(host.row_trimmed(3), "CAT");
}

}  // namespace
