// The journal of diskette writes: a write decided and then cut short is carried out on the
// image it names, and only while that image holds nothing but what it held before or what
// the journal writes; a journal not written to its end is thrown away.
#include "pc/drives.h"
#include "pc/journal.h"
#include "tests/support/host_tools.h"

#include <gtest/gtest.h>

#include <cstdlib>

using test_tools::run;

namespace {

class JournalTest : public ::testing::Test {
protected:
    test_tools::ScratchDir dir;
    std::string img = dir / "cat.img";
    std::string old_state;

    void SetUp() override {
        const char* s = std::getenv("XDG_STATE_HOME");
        old_state = s ? s : "";
        ::setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
        run("rm -f " + img + " && mkfs.fat -C -n LIM " + img + " 360");
        test_tools::write_host(dir / "dat", std::string(30000, 'o'));
        run("mcopy -i " + img + " " + dir / "dat ::CAT.DAT");
    }
    void TearDown() override {
        if (old_state.empty()) ::unsetenv("XDG_STATE_HOME");
        else ::setenv("XDG_STATE_HOME", old_state.c_str(), 1);
    }

    // A write of a new CAT.DAT decided (its journal made durable) and cut short before the
    // image got any of it.
    void decide_write(const std::string& data) {
        pc::FileStorage medium(img);
        pc::HeldWrites held(medium);
        auto volume = pc::FatVolume::mount(held);
        ASSERT_TRUE(volume);
        held.hold();
        ASSERT_TRUE(volume->write_files({{{}, "CAT.DAT", data}}, {}));
        std::vector<pc::MediumStep> steps = held.release();
        ASSERT_FALSE(steps.empty());
        pc::Journal journal;
        ASSERT_TRUE(journal.commit(pc::state_folder(), img, medium, steps));
    }
    bool finish() {
        return pc::finish_journals([&](const std::string& image) { return image == img; }, false);
    }
    std::string journals() { return run("ls -A " + dir / "state/gemb"); }
};

TEST_F(JournalTest, ADecidedWriteIsCarriedOutOnItsImage) {
    decide_write(std::string(40000, 'n'));
    ASSERT_EQ(run("mtype -i " + img + " ::CAT.DAT"), std::string(30000, 'o'));
    // Another image's journals are left alone.
    EXPECT_TRUE(pc::finish_journals([](const std::string&) { return false; }, false));
    EXPECT_NE(journals(), "");
    EXPECT_TRUE(finish());
    EXPECT_EQ(run("mtype -i " + img + " ::CAT.DAT"), std::string(40000, 'n'));
    int status = -1;
    run("fsck.fat -n " + img, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(journals(), "");
}

TEST_F(JournalTest, AReadOfTheDriveCarriesOutAJournalLeftSinceTheStart) {
    auto drive = pc::make_image_drive(img);
    drive->recover();
    std::string data;
    ASSERT_TRUE(drive->read_file({}, "CAT.DAT", data));
    decide_write(std::string(40000, 'n'));   // by another gemb, killed
    ASSERT_TRUE(drive->read_file({}, "CAT.DAT", data));
    EXPECT_EQ(data, std::string(40000, 'n'));
    EXPECT_EQ(journals(), "");
}

TEST_F(JournalTest, AnImageChangedSinceIsLeftAloneAndTheJournalKept) {
    struct Case {
        const char* what;
        std::string change;   // a shell command on the image after the cut
    };
    const Case cases[] = {
        {"a file copied onto it", "mcopy -i " + img + " " + dir / "dat ::OTHER"},
        {"another diskette in its place", "rm " + img + " && mkfs.fat -C -n OTHER " + img + " 360"},
    };
    for (const Case& c : cases) {
        SetUp();
        decide_write(std::string(40000, 'n'));
        run(c.change);
        const std::string changed = test_tools::read_host(img);
        // The drive stays usable: the journal is for the diskette it names, not this one.
        EXPECT_TRUE(finish()) << c.what;
        EXPECT_TRUE(test_tools::read_host(img) == changed) << c.what;
        EXPECT_NE(journals(), "") << c.what;
        run("rm -rf " + dir / "state");
    }
}

TEST_F(JournalTest, AJournalCutShortIsThrownAwayAndTheImageLeftAsItWas) {
    decide_write(std::string(40000, 'n'));
    std::string name = journals();
    name.pop_back();
    const std::string path = dir / "state/gemb/" + name;
    std::string text = test_tools::read_host(path);
    test_tools::write_host(path, text.substr(0, text.size() / 2));
    const std::string before = test_tools::read_host(img);
    EXPECT_TRUE(finish());
    EXPECT_EQ(journals(), "");
    EXPECT_TRUE(test_tools::read_host(img) == before);
}

TEST_F(JournalTest, NoStateFolderWhereNoneCanBeMade) {
    ::setenv("XDG_STATE_HOME", "/proc/no-state-here", 1);
    EXPECT_EQ(pc::state_folder(), "");
    // A relative folder is not one: the one under HOME is taken.
    const char* home = std::getenv("HOME");
    const std::string old_home = home ? home : "";
    ::setenv("XDG_STATE_HOME", "state", 1);
    ::setenv("HOME", dir.path().c_str(), 1);
    EXPECT_EQ(pc::state_folder(), dir / ".local/state/gemb");
    if (home) ::setenv("HOME", old_home.c_str(), 1);
    else ::unsetenv("HOME");
}

}  // namespace
