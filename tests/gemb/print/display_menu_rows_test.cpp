// The sort and display menu rows reach their operations: each key shows the operation's
// first screen or does its work, and none of them beeps for lack of code.
#include "gemb/app/menus.h"
#include "tests/gemb/print/print_fixture.h"

namespace {

class MenuRowsTest : public PrintTest {
protected:
    std::vector<std::string> screens;
    void SetUp() override {
        PrintTest::SetUp();
        menus() = menu_loop_state{};
        menus().title_shown = true;
        host.console.on_key = [this](uint16_t) { screens.push_back(host.screen_text()); };
    }
    // One menu step on `keys` (the menu key first); the screen shown for the key after it.
    std::string step(int state, const std::string& keys) {
        menus().menu_state = state;
        screens.clear();
        type(keys);
        try {
            menu_step();
        } catch (const pc::KeysExhausted&) {
        }
        host.console.on_key = nullptr;
        while (host.console.keys_left() > 0) host.console.key_read();
        host.console.on_key = [this](uint16_t) { screens.push_back(host.screen_text()); };
        return screens.size() > 1 ? screens[1] : "";
    }
};

TEST_F(MenuRowsTest, SortRowsSortAndSetTheIndicator) {
    add("B", "COM", "D2");
    add("A", "EXE", "D1");
    const struct {
        const char* key;
        bool sort_indicator::*flag;
    } cases[] = {
        {"1", &sort_indicator::name}, {"2", &sort_indicator::ext},     {"3", &sort_indicator::diskid},
        {"4", &sort_indicator::date}, {"5", &sort_indicator::comment},
    };
    for (const auto& c : cases) {
        step(MENU_SORT, c.key);
        EXPECT_TRUE(store().sorted_by.*(c.flag)) << c.key;
    }
    add_space("Z", 1.0f);
    add_space("A", 2.0f);
    step(MENU_SORT, "6");
    EXPECT_EQ(store().spaces[0].diskid[0], 'A');
    EXPECT_TRUE(store().sorted_by.comment);
    EXPECT_EQ(beeps(), 0);
}

TEST_F(MenuRowsTest, DisplayRowsOpenTheirOperations) {
    add("A", "COM", "D1");
    const struct {
        const char* keys;
        const char* shows;
    } cases[] = {
        {"2\x1b", "Enter Filename for printout:prn"},
        {"4\x1b", "Enter Filename for printout:prn"},
        {"5 ", "Press Y if you wish to select which inserts get printed"},
        {"7 ", "Press Y if you wish to select which labels get printed"},
        {"6\r", "Enter New Lines/Page"},
        {"0\r", "Enter # of 216th to skip between labels"},
        {"C ", "Enter Diskid:"},   // drive B holds no diskette: no label to show
    };
    for (const auto& c : cases) {
        EXPECT_NE(step(MENU_DISPLAY, c.keys).find(c.shows), std::string::npos) << c.keys;
    }
    EXPECT_EQ(beeps(), 1) << "only the refused spacing of the empty field";
}

}  // namespace
