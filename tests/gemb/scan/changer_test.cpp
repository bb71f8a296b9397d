// The diskette in the drive at the insert prompts: a disk changer moves on only from a
// diskette that was read, and a drive that is one image or device is read afresh at
// every prompt, a medium that cannot be read being a drive that is not ready.
#include "gemb/console/dos.h"
#include "gemb/scan/create.h"
#include "gemb/scan/directory.h"
#include "tests/gemb/scan/scan_fixture.h"

using test_tools::run;

namespace {

class ChangerTest : public ScanTest {
protected:
    static std::string in_drive() {
        std::string label;
        if (!diskette_free_bytes()) return "(not ready)";
        return vol_label(2, label) == 0 ? label : "(no label)";
    }
};

TEST_F(ChangerTest, MovesOnOnlyFromADisketteThatWasRead) {
    for (const char* id : {"ONE", "TWO", "THREE"}) shelve(std::string(id) + ".img", id, {}, {}, 160);
    // Name order: ONE, THREE, TWO.
    use_shelf();
    std::vector<std::string> seen;
    diskette_change_requested("B");   // nothing read yet: ONE stays in
    seen.push_back(in_drive());
    diskette_change_requested("B");
    diskette_change_requested("B");   // THREE was not read: it stays in
    seen.push_back(in_drive());
    diskette_change_requested("B");
    seen.push_back(in_drive());
    diskette_change_requested("B");
    seen.push_back(in_drive());
    diskette_change_requested("B");   // the empty drive was seen: the shelf starts again
    seen.push_back(in_drive());
    EXPECT_EQ(seen, (std::vector<std::string>{"ONE", "THREE", "TWO", "(not ready)", "ONE"}));
}

TEST_F(ChangerTest, ADeviceIsReadAfreshAtEveryPromptAndAnUnreadableMediumIsNotReady) {
    std::string first = make_image(dir / "first.img", "FIRST", {{"A.TXT", 1}}, {}, 360);
    std::string second = make_image(dir / "second.img", "SECOND", {{"B.TXT", 2}}, {}, 360);
    std::string device = dir / "device";
    run("cp " + first + " " + device);
    map_drive('B', device);
    // The user swaps diskettes while the prompt waits: the second, then one that cannot
    // be read, then none at all.
    int keys = 0, unreadable = 0;
    host.console.on_key = [&](uint16_t) {
        keys++;
        unreadable += host.row_trimmed(1) == "The Diskette Could not be Read, It may not be";
        if (keys == 3) run("cp " + second + " " + device);
        if (keys == 4) test_tools::write_host(device, std::string(512, '\0'));
        if (keys == 6) test_tools::write_host(device, "");
    };
    host.console.type("C\r\r\r\r\r\r");   // Enter at each prompt and dialogue
    host.console.push_word(ESC);
    host.console.type("x");
    create_catalog(CREATE_DISKETTES);
    EXPECT_EQ(host.console.keys_left(), 0u);
    std::string dat = host_file("CAT.DAT");
    ASSERT_EQ(dat.size(), 4u * 62);
    EXPECT_EQ(dat.substr(0, 19), "A       TXTFIRST   ");
    EXPECT_EQ(dat.substr(2 * 62, 19), "B       TXTSECOND  ");
    EXPECT_EQ(host_file("CAT.SP").size(), 24u);
    EXPECT_EQ(unreadable, 2);
}

}  // namespace

namespace {

TEST_F(ChangerTest, AnImageChangedByAnotherProgramIsReadAgain) {
    std::string img = make_image(dir / "b.img", "BEFORE", {{"A.TXT", 1}}, {}, 360);
    map_drive('B', img);
    EXPECT_EQ(in_drive(), "BEFORE");
    run("mlabel -i " + img + " ::AFTER");
    EXPECT_EQ(in_drive(), "AFTER");
    auto before = diskette_free_bytes();
    test_tools::write_host(dir / "big", std::string(20000, 'b'));
    run("mcopy -i " + img + " " + dir / "big ::BIG.DAT");
    auto after = diskette_free_bytes();
    ASSERT_TRUE(before && after);
    EXPECT_EQ(*before - *after, 20480.0f);
    EXPECT_EQ(static_cast<long>(*after), mdir_free_bytes(img));
}

}  // namespace

namespace {

// The DISKIDs of a catalog's lines, in order.
std::vector<std::string> diskids_of(const std::string& dat) {
    std::vector<std::string> ids;
    for (size_t at = 0; at + 62 <= dat.size(); at += 62) {
        std::string id = dat.substr(at + 11, 8);
        while (!id.empty() && id.back() == ' ') id.pop_back();
        ids.push_back(id);
    }
    return ids;
}

// Create File reads each diskette with one look at its image for all the DOS calls it
// makes; an image swapped while a prompt waits, by a new file renamed over it or by new
// contents written into it, is the one read after that prompt.
TEST_F(ChangerTest, AnImageSwappedWhileThePromptWaitsIsTheOneRead) {
    std::string spare = dir / "spare.img";
    struct swap_case {
        const char* what;
        bool changer;
        std::vector<std::string> expected;
    };
    const swap_case cases[] = {
        {"one image", false, {"FIRST", "FIRST", "RENAMED", "RENAMED", "WRITTEN", "WRITTEN"}},
        {"a changer", true, {"A", "A", "RENAMED", "RENAMED", "WRITTEN", "WRITTEN"}},
    };
    for (const swap_case& c : cases) {
        SCOPED_TRACE(c.what);
        test_tools::run("rm -rf '" + shelf() + "'");
        std::string second, third;
        if (c.changer) {
            shelve("1.img", "A", {{"A.TXT", 1}}, {}, 360);
            second = shelve("2.img", "B", {{"B.TXT", 2}}, {}, 360);
            third = shelve("3.img", "C", {{"C.TXT", 3}}, {}, 360);
            use_shelf();
        } else {
            second = third = make_image(dir / "b.img", "FIRST", {{"A.TXT", 1}}, {}, 360);
            map_drive('B', second);
        }
        int keys = 0;
        host.console.on_key = [&](uint16_t) {
            keys++;
            // Key 3 answers the second prompt, key 4 the third.
            if (keys == 3) {
                make_image(spare, "RENAMED", {{"R.TXT", 4}}, {}, 360);
                test_tools::run("mv '" + spare + "' '" + second + "'");
            }
            if (keys == 4) {
                make_image(spare, "WRITTEN", {{"W.TXT", 5}}, {}, 360);
                test_tools::run("cp '" + spare + "' '" + third + "'");
            }
        };
        host.console.type("C\r\r\r");
        host.console.push_word(ESC);
        host.console.type("x");
        create_catalog(CREATE_DISKETTES);
        EXPECT_EQ(host.console.keys_left(), 0u);
        EXPECT_EQ(diskids_of(host_file("CAT.DAT")), c.expected);
        host.console.on_key = nullptr;
    }
}

}  // namespace
