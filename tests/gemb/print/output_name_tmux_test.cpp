// The output name of a listing, typed as a user would: every spelling of the master files
// is refused, "." and ".." are folders, and a drive without a mapping says what maps it.
#include "tests/gemb/store/catalog_fixture.h"
#include "tests/support/tmux_session.h"

#include <string>

namespace {

// Drives the built program in a tmux session, from the main menu to the output name prompt of the
// record listing, and checks which names it accepts. open_print_prompt() loads the catalog and
// opens the prompt, and the tests then type names and watch the screen. Each key waits for the
// text of the screen it belongs to, since a key sent early could reach the wrong prompt. The
// helper expects exactly two records in storage, so each test writes a catalog of two before it
// starts the session.
class OutputNameTmux : public CatalogTest {
protected:
    std::string gemb = test_support::built_program("GEMB_BIN", BINARY_DIR "/gemb");
    std::string work = dir / "W";

    void SetUp() override {
        CatalogTest::SetUp();
        test_tools::run("mkdir " + work);
    }
    // Reads the catalog in and opens the output prompt of Print Records.
    static void open_print_prompt(test_support::TmuxSession& t) {
        ASSERT_TRUE(t.wait_for("MAIN MENU")) << t.capture();
        t.send("2");
        ASSERT_TRUE(t.wait_for("Enter Search Argument")) << t.capture();
        t.send("Enter");
        ASSERT_TRUE(t.wait_for("# in Storage   2")) << t.capture();
        t.send("9");
        ASSERT_TRUE(t.wait_for("DISPLAY OPTIONS")) << t.capture();
        t.send("2");
        ASSERT_TRUE(t.wait_for("Enter Filename for printout:")) << t.capture();
    }
    static void type_name(test_support::TmuxSession& t, const std::string& name) {
        t.send(name, true);
        t.send("Enter");
    }
};

// The program is started with a ten-letter name but works on the eight-letter files, so
// abcdefghij.sp is the space file too. The other spellings reach the same two files through the
// current folder or through drive C.
TEST_F(OutputNameTmux, EverySpellingOfTheMasterFilesIsRefused) {
    const std::string dat = line("A", "COM", "DISK1") + line("B", "COM", "DISK1");
    const std::string sp = space("DISK1", 1024);
    test_tools::write_host(work + "/ABCDEFGH.DAT", dat);
    test_tools::write_host(work + "/ABCDEFGH.SP", sp);
    // Drive C is the same folder by another way.
    test_support::TmuxSession t("GEMB_DRIVE_C=" + test_support::shell_quote(work) + " " + gemb + " abcdefghij", work);
    open_print_prompt(t);
    for (const char* name : {"abcdefgh.dat", ".\\ABCDEFGH.DAT", "abcdefghij.sp", "c:abcdefgh.dat", ".\\abcdefgh.sp"}) {
        type_name(t, name);
        ASSERT_TRUE(t.wait_for("The filename you chose will destroy your master data or space file"))
            << name << "\n" << t.capture();
        // Any key leaves the warning, and the prompt must be back before the next name is typed.
        t.send("x");
        ASSERT_TRUE(t.wait_for("Enter Filename for printout:")) << name << "\n" << t.capture();
    }
    t.send("Escape");
    ASSERT_TRUE(t.wait_for("DISPLAY OPTIONS")) << t.capture();
    // Both files must be unchanged byte for byte after all the refusals.
    EXPECT_EQ(test_tools::read_host(work + "/ABCDEFGH.DAT"), dat);
    EXPECT_EQ(test_tools::read_host(work + "/ABCDEFGH.SP"), sp);
}

TEST_F(OutputNameTmux, DotFoldersAreTheCurrentOneAndItsParentAndAnUnmappedDriveSaysWhatMapsIt) {
    test_tools::write_host(work + "/CAT.DAT", line("A", "COM", "DISK1") + line("B", "COM", "DISK1"));
    test_support::TmuxSession t("unset GEMB_DRIVE_A; " + gemb + " cat", work);
    open_print_prompt(t);
    type_name(t, ".\\list.txt");
    ASSERT_TRUE(t.wait_for("DISPLAY OPTIONS")) << t.capture();
    // The session runs in W, so ".\" puts the listing there, under an upper-case name.
    EXPECT_NE(test_tools::read_host(work + "/LIST.TXT").find("DATA FILE IS CAT.DAT"), std::string::npos);

    t.send("2");
    ASSERT_TRUE(t.wait_for("Enter Filename for printout:")) << t.capture();
    type_name(t, "..\\list.txt");
    ASSERT_TRUE(t.wait_for("DISPLAY OPTIONS")) << t.capture();
    // host_file() reads from the scratch folder, the parent of W, which is where "..\" leads.
    EXPECT_NE(host_file("LIST.TXT").find("DATA FILE IS CAT.DAT"), std::string::npos);

    t.send("2");
    ASSERT_TRUE(t.wait_for("Enter Filename for printout:")) << t.capture();
    // GEMB_DRIVE_A is unset for this session, so the name is refused with a hint about the
    // variable. The prompt then returns, and Esc leads back to the menu.
    type_name(t, "a:list.txt");
    ASSERT_TRUE(t.wait_for("Drive A: is not in use - set GEMB_DRIVE_A to an image or folder to use it")) << t.capture();
    EXPECT_NE(t.capture().find("Press any key to select a different output file:"), std::string::npos);
    t.send("x");
    ASSERT_TRUE(t.wait_for("Enter Filename for printout:")) << t.capture();
    t.send("Escape");
    ASSERT_TRUE(t.wait_for("DISPLAY OPTIONS")) << t.capture();
}

}  // namespace
