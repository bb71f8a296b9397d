// Choosing the master filename and listing the master files of the default drive.
#include "gemb/console/screen.h"
#include "gemb/store/master_files.h"
#include "tests/gemb/store/catalog_fixture.h"

namespace {

// Puts small files in the fixture's directory, calls the master file functions on them and checks
// rows of the simulated screen. Two tests call the listing with a start row; the others go through
// the choosing and showing functions, with keys queued beforehand and the screen copied by an
// on_key hook while the function waits. The choosing test also checks the names left in store().
class MasterFilesTest : public CatalogTest {};

TEST_F(MasterFilesTest, ElevenFilesFillTheFirstColumnAndStartTheSecond) {
    for (int i = 0; i < 11; i++) put_host_file("M" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".dat", "");
    put_host_file("OTHER.TXT", "");
    put_host_file("LONGFILENAME.DAT", "");   // not a DOS name: not listed
    list_master_files(2);
    for (int i = 0; i < 10; i++) EXPECT_EQ(host.row_text(2 + i).substr(0, 14), "M0" + std::to_string(i) + std::string(11, ' ')) << i;
    EXPECT_EQ(host.row_trimmed(3), "M01");
    EXPECT_EQ(host.row_text(2).substr(14, 3), "M10");
    EXPECT_EQ(host.row_trimmed(12), "");
}

TEST_F(MasterFilesTest, MoreThanSixtyFilesSayThatTheListGoesOn) {
    for (int i = 0; i < 61; i++) put_host_file("F" + std::to_string(100 + i) + ".DAT", "");
    list_master_files(3);
    // Ten names fill a column and a column is 14 wide. F159 has index 59, so it is in the sixth
    // column, offset 5 * 14 = 70, on its tenth row, 3 + 9 = 12. F160 no longer fits.
    EXPECT_EQ(host.row_text(12).substr(70, 4), "F159");
    EXPECT_EQ(host.row_trimmed(13), "... and more master files than fit here");
}

TEST_F(MasterFilesTest, ChooseAsksUntilANameIsTyped) {
    put_host_file("CAT.DAT", "");
    put_host_file("GAMES.DAT", "");
    std::vector<std::string> screens;
    host.console.on_key = [&](uint16_t) {
        screens.push_back(host.row_trimmed(1) + "|" + host.row_trimmed(2) + "|" + host.row_trimmed(3) + "|" +
                          host.row_trimmed(24));
    };
    // The first Enter is an empty answer, which beeps and asks again. The lower-case name that
    // follows is stored in capitals.
    host.console.type("\rgames\r");
    EXPECT_EQ(choose_master_file(), 0);
    ASSERT_FALSE(screens.empty());
    EXPECT_EQ(screens[0], "Master Files on default diskette|CAT|GAMES|Select one of these or new one:");
    EXPECT_EQ(host.attr(1, 1), ATTR_TITLE);
    EXPECT_EQ(host.speaker.beeps.size(), 1u);   // the empty answer
    EXPECT_EQ(store().master_name, "GAMES");
    EXPECT_EQ(store().data_file_name, "GAMES.DAT");
    EXPECT_EQ(store().space_file_name, "GAMES.SP");
}

TEST_F(MasterFilesTest, ShowMasterFiles) {
    put_host_file("CAT.DAT", "");
    std::string shown;
    host.console.on_key = [&](uint16_t) {
        shown = host.row_trimmed(1) + "|" + host.row_trimmed(3) + "|" + host.row_trimmed(25);
    };
    host.console.type("x");
    EXPECT_EQ(show_master_files(), 0);
    EXPECT_EQ(shown, "Master files on default diskette|CAT|Press any key to continue");
}

}  // namespace
