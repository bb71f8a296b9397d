// Labels and inserts: the exact bytes sent to the printer for whole runs, the selection
// prompt, the test labels, cancelling, and the label spacing.
#include "gemb/console/screen.h"
#include "gemb/print/labels_inserts.h"
#include "gemb/print/listing.h"
#include "tests/gemb/print/print_fixture.h"

namespace {

const std::string SI = "\x0f", DC2 = "\x12", SO = "\x0e", FF = "\x0c", CRLF = "\r\n";
const std::string SEPARATOR = SI + std::string(75, '.');

// `s` must not be longer than `width`: the subtraction is unsigned and would wrap to a huge count.
std::string pad(const std::string& s, size_t width) { return s + std::string(width - s.size(), ' '); }

// An insert as the printer receives it: the names of `names` in five columns of 23.
std::string insert(const std::string& heading, const std::string& space, const std::vector<std::string>& names,
                   bool lower_half) {
    // Two inserts share a page. Just the upper one opens with a separator, because the line that
    // closes it also serves as the top edge of the lower one.
    std::string out = lower_half ? "" : SEPARATOR;
    // The literal is split after \x1b because E is a hex digit and would otherwise be taken into
    // the escape. The same holds for the F and the 3 further on.
    out += CRLF + DC2 + SI + SO + SI + "\x1b" "E" + heading + CRLF;
    out += SI + "\x1b" "F" + CRLF;
    out += "Space Available = " + space + CRLF + CRLF;
    for (size_t k = 0; k < 23; k++) {
        out += SI;
        for (size_t c = 0; c < 5; c++) {
            // Names run down the columns, so row 0 holds names 0, 23, 46, 69 and 92. The grid has
            // 115 cells but a full insert carries 114 names, which leaves the last cell blank.
            size_t i = k + 23 * c;
            // Each cell is 12 + 3 characters, so five of them make 75, the length of the
            // separator.
            out += pad(i < names.size() ? names[i] : "", 12) + (c < 4 ? "   " : "  :");
        }
        out += CRLF;
    }
    out += SEPARATOR + DC2 + CRLF;
    if (lower_half) out += FF;
    return out;
}

// A label: its heading line, then ten rows of five names running down the columns.
std::string label(const std::string& heading, const std::vector<std::string>& names, int spacing = 12) {
    std::string out = std::string("\x1bS\x01") + "\x1b" "3\x11" + heading + SI + CRLF;
    for (size_t k = 0; k < 10; k++) {
        for (size_t c = 0; c < 5; c++) {
            // Ten rows by five columns: row 0 holds names 0, 10, 20, 30 and 40, and a label is
            // full at 50.
            size_t i = k + 10 * c;
            out += pad(i < names.size() ? names[i] : "", 8) + (c < 4 ? " " : "");
        }
        out += CRLF;
    }
    // The spacing goes out as one raw byte, not as digits, so 255 still fits. The label's last
    // five bytes are ESC, J, the spacing, CR and LF.
    return out + DC2 + "\x1bT" + "\x1bJ" + static_cast<char>(spacing) + CRLF;
}

std::vector<std::string> file_names(int first, int last, const char* ext) {
    std::vector<std::string> out;
    for (int i = first; i <= last; i++) {
        char name[16];
        // An empty extension drops the dot too, which gives the bare names that labels show.
        std::snprintf(name, sizeof name, "F%03d%s%s", i, *ext ? "." : "", ext);
        out.push_back(name);
    }
    return out;
}

// Built from SI, DC2 and CRLF while the program starts, so it must stay below them in this file.
const std::string TEST_LABEL = label("TESTTEST  3/05/84  999999", std::vector<std::string>(50, "12345678"));

class LabelsTest : public PrintTest {
protected:
    void SetUp() override {
        PrintTest::SetUp();
        type_only_when_asked();
    }
};

// 120 files overflow one insert by 6. The second insert takes the lower half and ends the page
// itself, so no further form feed follows.
TEST_F(LabelsTest, ADisketteOf120FilesGivesAnInsertOf114AndOneOf6) {
    add_files(120, "DISK1");
    add_space("DISK1", 362496.0f);
    type("n");
    EXPECT_EQ(print_inserts(), 0);
    const std::vector<std::string> names = file_names(0, 119, "COM");
    const std::string heading = "DISK1     3/05/84";
    std::string expected = insert(heading, " 362496", {names.begin(), names.begin() + 114}, false) +
                           insert(heading, " 362496", {names.begin() + 114, names.end()}, true);
    EXPECT_EQ(host_file("prn.prn"), expected);
    // Checks the expected text against a line written out by hand, so that a layout mistake in
    // insert() cannot pass unnoticed.
    EXPECT_NE(expected.find(SI + "F000.COM       F023.COM       F046.COM       F069.COM       F092.COM      :\r\n"),
              std::string::npos);
    EXPECT_TRUE(store().sorted_by.diskid) << "inserts go in DISKID order";
}

// The name that ends a full label is not repeated on the next one when its twin with
// another extension follows.
TEST_F(LabelsTest, LabelsListEachNameOnceFiftyToALabel) {
    // F000.COM F000.EXE F001.COM ...: 120 files, 60 names.
    for (int i = 59; i >= 0; i--) {
        char name[16];
        std::snprintf(name, sizeof name, "F%03d", i);
        // Records go in backwards and EXE before COM, so the ascending names expected below show
        // that the run sorts names within a diskette.
        add(name, "EXE", "DISK1");
        add(name, "COM", "DISK1");
    }
    add_space("DISK1", 1000.0f);
    type("n");   // print all
    type(" ");   // a test label
    // Esc changes its meaning here: at the first test label prompt it cancels the run, after a
    // test label it goes on to the real ones.
    press(ESC);  // then the real ones
    EXPECT_EQ(print_labels(), 0);
    const std::vector<std::string> names = file_names(0, 59, "");
    EXPECT_EQ(host_file("prn.prn"), TEST_LABEL + label("   DISK1  3/05/84    1000", {names.begin(), names.begin() + 50}) +
                                        label("   DISK1  3/05/84    1000", {names.begin() + 50, names.end()}));
}

TEST_F(LabelsTest, ThreeDiskidsShareTwoPagesOfInserts) {
    add("PROG", "COM", "ALPHA");
    add("PROG", "EXE", "ALPHA");
    add("README", "", "BETA");
    add("X", "C", "GAMMA");
    add_space("ALPHA", 100.0f);
    add_space("BETA", 200.0f);
    add_space("ALPHA", 300.0f);   // the last entry of a DISKID counts
    // With the flag already set the run keeps the storage order and does not sort.
    store().sorted_by.diskid = true;
    type("N");
    print_inserts();
    // GAMMA has no space entry and shows 999999. It fills just the upper half of page two, so the
    // run adds the closing form feed that a lower insert brings itself.
    EXPECT_EQ(host_file("prn.prn"), insert("ALPHA     3/05/84", "    300", {"PROG.COM", "PROG.EXE"}, false) +
                                        insert("BETA     3/05/84", "    200", {"README"}, true) +
                                        insert("GAMMA     3/05/84", " 999999", {"X.C"}, false) + FF);
}

TEST_F(LabelsTest, SelectingAsksForEachDiskid) {
    add("A", "COM", "ALPHA");
    add("B", "COM", "BETA");
    add("C", "COM", "GAMMA");
    add("D", "COM", "DELTA");
    store().sorted_by.diskid = true;   // left in this order: the run follows storage
    std::vector<std::string> screens;
    host.console.on_key = [&](uint16_t) { screens.push_back(host.screen_text()); };
    type("y");     // select
    type("Y");     // ALPHA
    type("n");     // BETA skipped
    type("y");     // GAMMA
    press(ESC);    // DELTA: the run ends
    EXPECT_EQ(print_inserts(), 1);
    // The skipped BETA takes up no room, so GAMMA gets the lower half. Cancelling adds DC2 and a
    // form feed even though that insert has just ended the page.
    EXPECT_EQ(host_file("prn.prn"), insert("ALPHA     3/05/84", " 999999", {"A.COM"}, false) +
                                        insert("GAMMA     3/05/84", " 999999", {"C.COM"}, true) + DC2 + FF);
    // One screen is kept for each key read, as it stood at that moment: screens[0] is the opening
    // question and screens[2] the one about BETA.
    ASSERT_EQ(screens.size(), 5u);
    EXPECT_EQ(screens[0].substr(0, screens[0].find("\n\n")),
              "Press Y if you wish to select which inserts get printed\nAny other key will print all inserts:");
    EXPECT_EQ(screens[2].substr(0, screens[2].find("\n\n")),
              "Do you wish an insert for ==> BETA\n"
              "Press Y to print this insert, any other key to skip to next:\n"
              "Esc will Cancel Inserts:");
    EXPECT_TRUE(printing().cancel);
}

TEST_F(LabelsTest, SelectingLabelsAndTheirScreens) {
    add("A", "COM", "ALPHA");
    add("B", "COM", "BETA");
    store().sorted_by.diskid = true;
    std::vector<std::string> screens;
    host.console.on_key = [&](uint16_t) { screens.push_back(host.screen_text()); };
    type("Y");    // select
    type("x");    // a test label
    press(ESC);   // real labels
    type("n");    // not ALPHA
    type("y");    // BETA
    EXPECT_EQ(print_labels(), 0);
    EXPECT_EQ(host_file("prn.prn"), TEST_LABEL + label("    BETA  3/05/84  999999", {"B"}));
    ASSERT_EQ(screens.size(), 5u);
    // The prompt is the text above the first empty line; the rest of the screen is ignored.
    auto top = [](const std::string& s) { return s.substr(0, s.find("\n\n")); };
    EXPECT_EQ(top(screens[0]),
              "Press Y if you wish to select which labels get printed\nAny other key will print all labels:");
    EXPECT_EQ(top(screens[1]), "Press any key to print test label\nEsc will Cancel Labels");
    EXPECT_EQ(top(screens[2]), "Press any key to print another test label\nPress Esc to print real labels");
    EXPECT_EQ(top(screens[3]),
              "do you wish a Label for ==> ALPHA\n"
              "Press Y to print this Label, any other key to skip to next:\n"
              "Esc will Cancel Inserts:");
    EXPECT_EQ(beeps(), 2) << "each selection prompt beeps";
}

// Esc at the first test label prompt gives up the whole run: the result is 1 and not even the test
// label goes out.
TEST_F(LabelsTest, EscBeforeTheTestLabelPrintsNothing) {
    add("A", "COM", "ALPHA");
    type("n");
    press(ESC);
    EXPECT_EQ(print_labels(), 1);
    EXPECT_EQ(host_file("prn.prn"), "");
}

TEST_F(LabelsTest, EscWhilePrintingEndsTheRun) {
    add_files(120, "DISK1");
    type("n");
    // From here the cancel poll sees waiting keys. The "n" is still safe from it, because the
    // selection prompt reads it before printing starts.
    prompt_keys.typed_while_printing = true;
    press(ESC);   // read by the poll after the first line of names
    EXPECT_EQ(print_inserts(), 1);
    const std::string out = host_file("prn.prn");
    const std::string first_line = SI + "F000.COM       F023.COM       F046.COM       F069.COM       F092.COM      :\r\n";
    // Without this check a shorter output would make the subtraction below wrap and substr throw.
    ASSERT_GE(out.size(), first_line.size() + 2);
    EXPECT_EQ(out.substr(out.size() - first_line.size() - 2), first_line + DC2 + FF);

    type("n");
    type(" ");
    type("abc");   // typed during the test label: read and dropped
    // The first two keys answer the prompts, then the poll takes a, b, c and this Esc. No key may
    // be left over, which shows that the other three were read and not just passed by.
    press(ESC);    // ends it
    EXPECT_EQ(print_labels(), 1);
    EXPECT_EQ(host.console.keys_left(), 0u);
}

// With empty storage both runs show the message, beep once, take one key and return 1 before any
// prompt or output.
TEST_F(LabelsTest, NoRecordsNoRun) {
    type(" ");
    EXPECT_EQ(print_labels(), 1);
    EXPECT_EQ(host.row_trimmed(1), "No Files in Memory");
    EXPECT_EQ(host.row_trimmed(2), "Press any Key to Continue");
    type(" ");
    EXPECT_EQ(print_inserts(), 1);
    EXPECT_EQ(host_file("prn.prn"), "");
    EXPECT_EQ(beeps(), 2);
}

// Covers the exact limits: 50 names fill one label and 114 names one insert, and neither may be
// followed by an empty one. On labels the 114 names split into 50, 50 and 14.
TEST_F(LabelsTest, ADiskidWhoseNamesFillALabelExactlyGetsNoEmptyOne) {
    add_files(50, "DISK1");
    add_files(114, "DISK2", "DAT");
    add("LAST", "", "DISK3");
    store().sorted_by.diskid = true;
    type("n ");
    press(ESC);
    print_labels();
    const std::string labels = host_file("prn.prn");
    size_t count = 0;
    for (size_t at = labels.find("\x1bS\x01"); at != std::string::npos; at = labels.find("\x1bS\x01", at + 1)) count++;
    EXPECT_EQ(count, 1u + 1u + 3u + 1u) << "test label, DISK1, DISK2 in three, DISK3";
    // An empty label would show as the heading followed by a blank first cell, which is what this
    // looks for.
    EXPECT_EQ(labels.find("   DISK1  3/05/84  999999" + SI + CRLF + pad("", 8)), std::string::npos);

    // Emptied so that the count below covers the inserts alone.
    test_tools::write_host(dir / "prn.prn", "");
    type("n");
    print_inserts();
    const std::string inserts = host_file("prn.prn");
    count = 0;
    for (size_t at = inserts.find("Space Available"); at != std::string::npos; at = inserts.find("Space", at + 1)) count++;
    EXPECT_EQ(count, 3u) << "DISK1, DISK2 in one, DISK3";
}

// Each refused entry beeps and the field is asked again, so one case may hold several entries. In
// the fourth, 256 and the empty field are refused before 13 is taken; 1e2 is read as 100.
TEST_F(LabelsTest, LabelSpacingTakesOneToTwoHundredFiftyFive) {
    const struct {
        const char* typed;
        int beeps;
        int spacing;
    } cases[] = {
        {"1\r", 0, 1}, {"255\r", 0, 255}, {"0\r10\r", 1, 10}, {"256\r\r13\r", 2, 13}, {"1e2\r", 0, 100}, {"-1\rx\r 24\r", 2, 24},
    };
    for (const auto& c : cases) {
        // The beep count runs on over all cases, so each case is measured from its own start.
        int before = beeps();
        type(c.typed);
        EXPECT_EQ(ask_label_spacing(), 0);
        EXPECT_EQ(beeps() - before, c.beeps) << c.typed;
        EXPECT_EQ(store().label_spacing, c.spacing) << c.typed;
    }
    EXPECT_EQ(host.row_trimmed(1), "Enter # of 216th to skip between labels  24");
    EXPECT_EQ(host.row_trimmed(2), "Number must be in the range 1-255");

    // Ten is a line feed's value: it still goes out as the one byte after ESC J.
    store().label_spacing = 10;
    add("A", "COM", "ALPHA");
    type("n ");
    press(ESC);
    print_labels();
    // Cuts ESC J, the spacing 12 and CR LF off the test label and puts spacing 10 in their place,
    // since the test label follows the stored spacing as well.
    EXPECT_EQ(host_file("prn.prn"), TEST_LABEL.substr(0, TEST_LABEL.size() - 5) + "\x1bJ\n\r\n" +
                                        label("   ALPHA  3/05/84  999999", {"A"}, 10));
}

}  // namespace
