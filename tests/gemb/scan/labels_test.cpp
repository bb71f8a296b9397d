// Diskette labels on images made by mkfs.fat and mcopy, checked afterwards with mlabel,
// fatlabel, mdir and fsck.fat, and on a host folder, which has no volume label.
#include "gemb/scan/labels.h"
#include "gemb/app/menus.h"
#include "gemb/console/screen.h"
#include "tests/gemb/store/catalog_fixture.h"

#include <fstream>
#include <vector>

using test_tools::run;

namespace {

class LabelTest : public CatalogTest {
protected:
    std::vector<std::string> screens;   // the screen shown while each key was awaited

    void SetUp() override {
        CatalogTest::SetUp();
        host.console.on_key = [this](uint16_t) { screens.push_back(host.screen_text()); };
    }

    // Drive B: a fresh 360K image with the label given (none when empty) and the files.
    std::string make_b(const std::string& label, const std::vector<std::string>& files = {"README.TXT"}) {
        std::string img = dir / "b.img";
        run("rm -f " + img);
        run("mkfs.fat -C" + (label.empty() ? "" : " -n '" + label + "'") + " " + img + " 360");
        for (const std::string& f : files) {
            put_host_file("src", f);
            run("mcopy -i " + img + " " + dir / "src ::" + f);
        }
        map_drive('B', img);
        return img;
    }

    // Runs label_check on the keys; false when it asked for more keys than given.
    bool check(label_mode mode, const std::string& keys) {
        host.console.type(keys);
        try {
            label_check(mode);
        } catch (const pc::KeysExhausted&) {
            return false;
        }
        return host.console.keys_left() == 0;
    }

    // The label as mtools sees it in the root directory, and the boot sector's field.
    static std::string mlabel(const std::string& img) { return run("mlabel -s -i " + img + " ::"); }
    static std::string boot_label(const std::string& img) {
        std::ifstream in(img, std::ios::binary);
        in.seekg(43);
        std::string field(11, '\0');
        in.read(field.data(), 11);
        return field;
    }
    static bool fsck_clean(const std::string& img) {
        int status = -1;
        std::string out = run("fsck.fat -n " + img, &status);
        EXPECT_EQ(status, 0) << out;
        return status == 0;
    }
};

TEST_F(LabelTest, VolumeLabelIsShownAndRenamed) {
    struct Case {
        const char* label;     // as mkfs.fat writes it
        const char* shown;     // row 1 while the R question waits
        const char* diskid;    // before renaming
    };
    const Case cases[] = {
        {"ARCHIVE3", "This Diskette is already labeled ==> ARCHIVE3", "ARCHIVE3"},
        {"GAMES", "This Diskette is already labeled ==>    GAMES", "GAMES"},
        {"GAMES   LBL", "This Diskette is already labeled ==>    GAMES", "GAMES"},
        // The DISKID stops at the blank, but the rename still finds the label.
        {"ABC DEF", "This Diskette is already labeled ==>      ABC", "ABC"},
    };
    for (const Case& c : cases) {
        std::string img = make_b(c.label);
        screens.clear();
        ASSERT_TRUE(check(CHECK_MODE, "x")) << c.label;
        EXPECT_EQ(store().current_diskid, c.diskid) << c.label;
        ASSERT_EQ(screens.size(), 1u);
        EXPECT_EQ(screens[0], std::string(c.shown) + "\nType R to rename this label, anything else to leave it" +
                                  std::string(23, '\n'))
            << c.label;

        // Renaming, typed in lower case, keeps it a volume label, now ending in LBL.
        screens.clear();
        ASSERT_TRUE(check(CHECK_MODE, "rtools\r")) << c.label;
        EXPECT_EQ(store().current_diskid, "TOOLS");
        EXPECT_TRUE(last_label_was_volume());
        EXPECT_EQ(host.row_trimmed(4), "Enter Diskid:tools");   // shown as typed
        EXPECT_EQ(host.attr(4, 14), ATTR_FIELD);
        EXPECT_EQ(host.attr(4, 21), ATTR_FIELD);
        EXPECT_EQ(mlabel(img), " Volume label is TOOLS   LBL\n") << c.label;
        EXPECT_EQ(boot_label(img), "TOOLS   LBL") << c.label;
        EXPECT_EQ(run("fatlabel " + img), "TOOLS   LBL\n");
        EXPECT_TRUE(fsck_clean(img)) << c.label;
        EXPECT_EQ(run("mdir -a -b -i " + img + " ::"), "::/README.TXT\n");   // the files stay as they were
    }
}

TEST_F(LabelTest, LabelFileServesWhenThereIsNoVolumeLabel) {
    std::string img = make_b("", {"README.TXT", "GAMES.LBL", "OTHER.LBL"});
    ASSERT_TRUE(check(CHECK_MODE, "n"));
    EXPECT_EQ(store().current_diskid, "GAMES");   // the first one in the directory
    EXPECT_EQ(host.row_trimmed(1), "This Diskette is already labeled ==>    GAMES");

    ASSERT_TRUE(check(ASK_MODE, "Rtools\r"));
    EXPECT_FALSE(last_label_was_volume());
    EXPECT_EQ(store().current_diskid, "TOOLS");
    EXPECT_EQ(run("mdir -a -b -i " + img + " ::"), "::/README.TXT\n::/TOOLS.LBL\n::/OTHER.LBL\n");
    EXPECT_EQ(mlabel(img), " Volume has no label\n");   // still a file, no volume label made
    EXPECT_TRUE(fsck_clean(img));

    // A name that would clash with the other label file leaves both as they are, and says so.
    ASSERT_TRUE(check(ASK_MODE, "rother\rx"));
    EXPECT_EQ(run("mdir -a -b -i " + img + " ::"), "::/README.TXT\n::/TOOLS.LBL\n::/OTHER.LBL\n");
    EXPECT_EQ(host.row_trimmed(5), "Diskette not Labeled - the diskette cannot be written, or the name is in use");
}

TEST_F(LabelTest, ARenameToADiskidDosCannotTakeIsSaidAndChangesNothing) {
    const struct {
        const char* typed;
        const char* said;
    } cases[] = {
        {"my disk", "Diskette not Labeled - the DISKID has a blank in it"},
        {"a?b*", "Diskette not Labeled - the DISKID has * or ? in it"},
        {"a.b", "Diskette not Labeled - the DISKID has a character DOS refuses"},
    };
    for (auto& c : cases) {
        std::string img = make_b("GAMES");
        ASSERT_TRUE(check(CHECK_MODE, std::string("r") + c.typed + "\rx")) << c.typed;
        EXPECT_EQ(host.row_trimmed(5), c.said) << c.typed;
        EXPECT_EQ(host.row_trimmed(6), "Press any Key to Continue") << c.typed;
        EXPECT_EQ(mlabel(img), " Volume label is GAMES      \n") << c.typed;
    }
}

TEST_F(LabelTest, UnlabeledDisketteByMode) {
    struct Case {
        label_mode mode;
        const char* keys;       // exactly the keys the mode asks for
        const char* diskid;     // current_diskid afterwards
        const char* label;      // what mlabel -s reports afterwards
        const char* row2;       // the second row on the last screen
    };
    const Case cases[] = {
        {CHECK_MODE, "x", "BEFORE", " Volume has no label\n", "Press any Key to Return"},
        {LABEL_MODE, "disk7\r", "DISK7", " Volume label is DISK7   LBL\n", ""},
        {ASK_MODE, "disk7\ry", "DISK7", " Volume label is DISK7   LBL\n",
         "Enter Y to label the diskette, anything else to skip the labeling:"},
        {ASK_MODE, "disk7\rn", "DISK7", " Volume has no label\n",
         "Enter Y to label the diskette, anything else to skip the labeling:"},
        // Esc ends the field like Enter; what was typed stands.
        {LABEL_MODE, "abc\x1b", "ABC", " Volume label is ABC     LBL\n", ""},
        // An empty DISKID is taken as it is, nothing is written to the diskette, and that
        // is said (a key after it).
        {LABEL_MODE, "\rx", "", " Volume has no label\n", ""},
    };
    for (const Case& c : cases) {
        std::string img = make_b("");
        store().current_diskid = "BEFORE";
        screens.clear();
        ASSERT_TRUE(check(c.mode, c.keys)) << c.keys;
        EXPECT_EQ(store().current_diskid, c.diskid) << c.keys;
        EXPECT_EQ(mlabel(img), c.label) << c.keys;
        EXPECT_TRUE(fsck_clean(img)) << c.keys;
        const std::string& first = screens.front();
        if (c.mode == CHECK_MODE) {
            EXPECT_EQ(first.substr(0, first.find('\n')), "The Diskette is Not Labeled");
        } else {
            EXPECT_EQ(first.substr(0, first.find('\n')), "Enter Diskid:");
            EXPECT_EQ(host.attr(1, 14), ATTR_FIELD);
        }
        EXPECT_EQ(host.row_trimmed(2), c.row2) << c.keys;
    }
}

TEST_F(LabelTest, CreatedLabelIsWhatThePeersReport) {
    std::string img = make_b("");
    store().catalog_drive = "B";
    create_label("DISK12");
    EXPECT_EQ(mlabel(img), " Volume label is DISK12  LBL\n");
    EXPECT_EQ(boot_label(img), "DISK12  LBL");
    EXPECT_EQ(run("fatlabel " + img), "DISK12  LBL\n");
    EXPECT_TRUE(fsck_clean(img));
    diskette_label l = find_label();
    EXPECT_TRUE(l.found && l.volume);
    EXPECT_EQ(l.diskid, "DISK12");

    // A labeled diskette keeps its label; the program never makes a second one.
    create_label("OTHER");
    EXPECT_EQ(mlabel(img), " Volume label is DISK12  LBL\n");
    EXPECT_TRUE(fsck_clean(img));

    // The cataloging drive is the one labeled.
    std::string a = dir / "a.img";
    run("mkfs.fat -C " + a + " 360");
    map_drive('X', a);
    store().catalog_drive = "X";
    create_label("ONX");
    EXPECT_EQ(mlabel(a), " Volume label is ONX     LBL\n");
    EXPECT_EQ(mlabel(img), " Volume label is DISK12  LBL\n");
}

TEST_F(LabelTest, HostFolderHasOnlyLabelFiles) {
    std::string folder = dir / "floppy";
    run("mkdir " + folder);
    map_drive('B', folder);

    // No volume label can be made there: the DISKID is used, nothing is written, and the
    // screen says so.
    ASSERT_TRUE(check(LABEL_MODE, "games\rx"));
    EXPECT_EQ(host.row_trimmed(3), "Diskette not Labeled - the diskette cannot be written");
    EXPECT_EQ(store().current_diskid, "GAMES");
    EXPECT_EQ(run("ls -A " + folder), "");
    EXPECT_FALSE(find_label().found);

    test_tools::write_host(folder + "/games.lbl", "");
    test_tools::write_host(folder + "/readme.txt", "x");
    ASSERT_TRUE(check(CHECK_MODE, "rtools\r"));
    EXPECT_FALSE(last_label_was_volume());
    EXPECT_EQ(store().current_diskid, "TOOLS");
    EXPECT_EQ(run("ls " + folder), "TOOLS.LBL\nreadme.txt\n");
}

TEST_F(LabelTest, DriveThatIsNotReadyIsUnlabeled) {
    map_drive('B', dir / "missing.img");
    ASSERT_TRUE(check(CHECK_MODE, "x"));
    EXPECT_EQ(host.row_trimmed(1), "The Diskette is Not Labeled");
    ASSERT_TRUE(check(ASK_MODE, "disk1\ryx"));   // creating fails, and a key after saying so
    EXPECT_EQ(store().current_diskid, "DISK1");
    EXPECT_EQ(host.row_trimmed(3), "Diskette not Labeled - the drive is not ready");
}

TEST_F(LabelTest, MiscellaneousMenuRowsRunTheCheck) {
    std::string img = make_b("");
    menus() = menu_loop_state{};
    host.console.type("a3x2disk9\r");
    EXPECT_THROW(menu_loop(), pc::KeysExhausted);
    EXPECT_EQ(host.speaker.beeps.size(), 0u);
    EXPECT_EQ(screens[2].substr(0, screens[2].find('\n')), "The Diskette is Not Labeled");
    EXPECT_EQ(mlabel(img), " Volume label is DISK9   LBL\n");
    EXPECT_EQ(menus().menu_state, MENU_MISC);   // back on the menu it was chosen from
}

}  // namespace
