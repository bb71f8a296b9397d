// The printed record listing and space summary: the output prompt and its refusals, the
// page layout with its headings and breaks, cancelling, and lines per page.
#include "gemb/console/screen.h"
#include "gemb/print/listing.h"
#include "tests/gemb/print/print_fixture.h"

#include <sstream>

namespace {

// Runs the record listing, the space summary and the lines per page prompt on made-up storage and
// compares the whole output with text put together here. The first keys queued answer the output
// name prompt, which decides between a printer device, kept as a .prn file in the scratch folder,
// and a named file. Keys queued after that are visible to the cancel poll while the listing
// prints. Page breaks follow the stored lines per page and count the heading's lines too. A
// finished run returns 0 and an abandoned one 1.
const std::string HEADING =
    "DATA CREATED ON  3/05/84        DATA FILE IS CAT.DAT\r\n"
    "             SEARCH ARGUMENT = *.*\r\n\r\n"
    " FILENAME      DISK      DATE     SIZE IN            COMMENTS\r\n"
    "                ID       MOD       BYTES\r\n\r\n";

// Five lines long, against six for the record heading, so a page of ten lines has room for five
// entries.
const std::string SPACE_HEADING =
    "DATA CREATED ON  3/05/84         DATA FILE IS CAT.DAT\r\n\r\n"
    "  DISK              BYTES\r\n"
    "  NAME            REMAINING\r\n\r\n";

// The listing line of one of the fixture's records.
std::string record_line(const char* name, const char* ext, const char* diskid, const char* size = "  1234",
                        const char* comment = "") {
    char buf[128];
    // Name, extension and diskid are left blank here, because put() sets them left-aligned at
    // columns 0, 9 and 13 where this format would align them right.
    std::snprintf(buf, sizeof buf, "%8.8s %3.3s %8.8s   3/05/84  %6.6s      %-28.28s\r\n", "", "", "", size, comment);
    std::string out(buf);
    auto put = [&out](size_t at, const std::string& field, size_t width) {
        // A field longer than its width would make this unsigned subtraction wrap.
        std::string padded = field + std::string(width - field.size(), ' ');
        out.replace(at, width, padded);
    };
    put(0, name, 8);
    put(9, ext, 3);
    put(13, diskid, 8);
    return out;
}

// Both ends are included: file_lines(0, 0) is one line.
std::string file_lines(int first, int last, const char* diskid = "DISK1") {
    std::string out;
    for (int i = first; i <= last; i++) {
        char name[16];
        std::snprintf(name, sizeof name, "F%03d", i);
        out += record_line(name, "COM", diskid);
    }
    return out;
}

// The lines of each page of a listing on paper.
std::vector<int> page_lengths(const std::string& out) {
    std::vector<int> pages;
    std::stringstream in(out);
    std::string page;
    // A form feed at the very end starts no further page, because getline finds nothing after it
    // and the loop stops.
    while (std::getline(in, page, '\f')) {
        int lines = 0;
        for (char c : page) lines += c == '\n';
        pages.push_back(lines);
    }
    return pages;
}

using ListingTest = PrintTest;

TEST_F(ListingTest, ARecordLineHasItsColumns) {
    add("COMMAND", "COM", "DOS33", 25307, "THE COMMAND INTERPRETER");
    // The line itself ends in a bare line feed; the expected output files have CR LF.
    EXPECT_EQ(listing_line(store().records[0]),
              "COMMAND  COM DOS33      3/05/84   25307      THE COMMAND INTERPRETER     \n");
}

// Six heading lines leave 54 records to a page of 60, so the second page starts at F054. Enter
// alone accepts the prn already in the field, and paper gets a form feed after the last page as
// well.
TEST_F(ListingTest, HundredRecordsOnPaperMakeTwoPagesOfSixtyLines) {
    add_files(100, "DISK1");
    type("\r");
    EXPECT_EQ(print_record_listing(), 0);
    EXPECT_EQ(host_file("prn.prn"), HEADING + file_lines(0, 53) + "\f" + HEADING + file_lines(54, 99) + "\f");
    EXPECT_EQ(host.row_text(12).substr(25, 28), "Press Esc To Cancel Printing");
    EXPECT_EQ(host.attr(12, 32), ATTR_BRIGHT);
}

// Twenty lines less the heading hold 14 records, so 60 records make four full pages and one of 4.
// Nothing follows the last record.
TEST_F(ListingTest, AFileGetsAnEmptyLineBetweenPagesAndNoFormFeed) {
    add_files(60, "DISK1");
    store().lines_per_page = 20;
    type("list.txt\r");
    EXPECT_EQ(print_record_listing(), 0);
    EXPECT_EQ(host_file("LIST.TXT"), HEADING + file_lines(0, 13) + "\r\n" + HEADING + file_lines(14, 27) + "\r\n" +
                                         HEADING + file_lines(28, 41) + "\r\n" + HEADING + file_lines(42, 55) +
                                         "\r\n" + HEADING + file_lines(56, 59));
    EXPECT_TRUE(printing().output_is_file);
}

TEST_F(ListingTest, ContinuousPrintingHasOneHeading) {
    add_files(150, "DISK1");
    // Zero turns page breaks off; the form feed at the end still comes.
    store().lines_per_page = 0;
    type("\r");
    print_record_listing();
    EXPECT_EQ(host_file("prn.prn"), HEADING + file_lines(0, 149) + "\f");
}

TEST_F(ListingTest, DiskidGroupHeadingsCountTowardsThePage) {
    add_files(5, "DISK1");
    add_files(20, "DISK2", "COM", 5);
    add_files(3, "NOSPACE", "COM", 25);
    add_space("DISK1", 12345.0f);
    add_space("DISK2", 362496.0f);
    // This flag brings in the group headings; listings without it have none.
    store().sorted_by.diskid = true;
    // Page one is 6 heading lines, 3 + 5 for DISK1 and 3 + 3 for DISK2. Page two is 6 + 14
    // records, as the group heading is not repeated after a break. Page three is 6 + 3 records,
    // then 3 + 3 for NOSPACE, 15 in all.
    store().lines_per_page = 20;
    type("\r");
    print_record_listing();
    const std::string out = host_file("prn.prn");
    const std::string first_page = HEADING + "\r\nVolume Name: DISK1     Space Available:   12345\r\n\r\n" +
                                   file_lines(0, 4, "DISK1") +
                                   "\r\nVolume Name: DISK2     Space Available:  362496\r\n\r\n" +
                                   file_lines(5, 7, "DISK2") + "\f";
    EXPECT_EQ(out.substr(0, first_page.size()), first_page);
    EXPECT_NE(out.find("\r\nVolume Name: NOSPACE   Space Available:  999999\r\n\r\n"), std::string::npos)
        << "a diskette without a space entry";
    // Six heading lines, then groups of three lines and records, twenty to a page.
    EXPECT_EQ(page_lengths(out), (std::vector<int>{20, 20, 15}));
}

TEST_F(ListingTest, EscEndsTheListingAfterTheCurrentLine) {
    add_files(500, "DISK1");
    type("\r");
    press(ESC);
    EXPECT_EQ(print_record_listing(), 1);
    // The poll comes after a line is written, so one record is out before Esc counts, and the
    // paper is still ejected.
    EXPECT_EQ(host_file("prn.prn"), HEADING + file_lines(0, 0) + "\f");

    add_files(1, "DISK1");
    type("list\r");
    type("abc");   // keys typed during a listing are read and dropped
    press(ESC);
    print_record_listing();
    // One key is read after each record: a, b and c go with F000 to F002 and Esc ends the run
    // after F003. A file gets no form feed when cancelled either.
    EXPECT_EQ(host_file("LIST"), HEADING + file_lines(0, 3));
}

// With no records the run counts as done, and the chosen file loses its old text without getting
// even a heading.
TEST_F(ListingTest, EmptyStorageLeavesAnEmptyFile) {
    put_host_file("EMPTY.TXT", "old text");
    type("empty.txt\r");
    EXPECT_EQ(print_record_listing(), 0);
    EXPECT_EQ(host_file("EMPTY.TXT"), "");
}

// A device name with a colon is refused with just a beep, and the next name follows at once. A
// master file name brings up a warning that takes a key of its own, which is the blank before
// "list" and "out.lst".
TEST_F(ListingTest, TheOutputNameIsCheckedBeforeAnythingIsWritten) {
    add_files(1, "DISK1");
    const struct {
        const char* typed;
        int beeps;
        const char* written;   // the host file that received the listing
        bool is_file;
    } cases[] = {
        {"lpt2\r", 0, "lpt2.prn", false},
        {"LPT2:\rlpt3\r", 1, "lpt3.prn", false},
        {"prn:\r\r", 1, "prn.prn", false},
        {"cat.dat\r list\r", 1, "LIST", true},
        {"cat.sp\r out.lst\r", 1, "OUT.LST", true},
    };
    for (const auto& c : cases) {
        size_t beeps_before = host.speaker.beeps.size();
        type(c.typed);
        EXPECT_EQ(print_record_listing(), 0) << c.typed;
        EXPECT_EQ(static_cast<int>(host.speaker.beeps.size() - beeps_before), c.beeps) << c.typed;
        EXPECT_EQ(printing().output_is_file, c.is_file) << c.typed;
        EXPECT_NE(host_file(c.written).find("F000"), std::string::npos) << c.typed;
        // A leftover key would mean that a prompt was skipped or a refusal took fewer keys than
        // expected.
        EXPECT_EQ(host.console.keys_left(), 0u) << c.typed;
    }
    EXPECT_EQ(host_file("CAT.DAT"), "") << "the master data file is never the output";
}

TEST_F(ListingTest, TheMasterFileWarningAndThePromptScreen) {
    std::vector<std::string> screens;
    host.console.on_key = [&](uint16_t) { screens.push_back(host.screen_text()); };
    type("cat.dat\r");
    press(ESC);   // the key after the warning
    press(ESC);   // Esc in the field abandons the listing
    EXPECT_EQ(print_record_listing(), 1);
    // The name and Enter are eight keys, screens 0 to 7, so the warning is the screen kept for the
    // ninth.
    ASSERT_GE(screens.size(), 9u);
    const std::string& prompt = screens[0];
    EXPECT_NE(prompt.find("             Enter Filename for printout:"), std::string::npos);
    // Attribute columns count from 1 and text positions from 0: the field starts at position 41 of
    // the row, which is column 42, and is 14 wide.
    EXPECT_EQ(host.attr(12, 42), ATTR_FIELD);
    EXPECT_EQ(host.attr(12, 55), ATTR_FIELD);
    EXPECT_EQ(host.attr(12, 56), ATTR_NORMAL);
    const std::string& warning = screens[8];
    EXPECT_EQ(warning.substr(0, warning.find("\n\n")),
              "The filename you chose will destroy your master data or space file\n"
              "Press any key to select a different output file:");
    // After the refusal the field holds prn again, not the refused name.
    EXPECT_EQ(host.row_text(12).substr(13, 42), "Enter Filename for printout:prn           ");
    EXPECT_EQ(host.row_trimmed(15), "             Optionally you may use lpt1, lpt2, or lpt3 (without colon)");
}

// A colon after a drive letter is part of a path, unlike the one in "LPT2:", so the listing goes
// to the mapped folder and ends without a form feed.
TEST_F(ListingTest, BFollowedByAColonIsAFileOnDriveB) {
    test_tools::ScratchDir drive_b;
    map_drive('B', drive_b.path());
    add_files(2, "DISK1");
    type("b:listing.txt\r");
    EXPECT_EQ(print_record_listing(), 0);
    EXPECT_TRUE(printing().output_is_file);
    EXPECT_EQ(test_tools::read_host(drive_b / "LISTING.TXT"), HEADING + file_lines(0, 1));
}

TEST_F(ListingTest, AnOutputThatCannotBeWrittenIsReported) {
    add_files(2, "DISK1");
    ::setenv("GEMB_DRIVE_X", (dir / "missing.img").c_str(), 1);   // drive X is not ready
    pc::reset_drives();
    type("x:list\r");
    // Read by the error message, not by the cancel poll; the result 1 comes from the failed write.
    press(ESC);
    EXPECT_EQ(print_record_listing(), 1);
    EXPECT_EQ(host.row_trimmed(1), "An error has occured writing to the disk");
    ::unsetenv("GEMB_DRIVE_X");
    pc::reset_drives();
}

// GEMB_LPT1 points into a folder that does not exist, which brings up the message, while the
// listing itself still arrives in prn.prn. Esc is just the key that leaves the message, so the run
// finishes with 0.
TEST_F(ListingTest, APrinterNotReadyIsReportedOnceAndTheListingGoesOn) {
    ::setenv("GEMB_LPT1", (dir / "no/such/folder/lpt1").c_str(), 1);
    add_files(1, "DISK1");
    std::vector<std::string> screens;
    host.console.on_key = [&](uint16_t) { screens.push_back(host.screen_text()); };
    type("\r");
    press(ESC);   // the key that goes on
    EXPECT_EQ(print_record_listing(), 0);
    ASSERT_FALSE(screens.empty());
    EXPECT_EQ(screens.back().substr(0, screens.back().find("\n\n")),
              "Printer not Ready\nMake it Ready, then Press any Key to Continue");
    EXPECT_EQ(beeps(), 1);
    EXPECT_NE(host_file("prn.prn").find("F000"), std::string::npos);
    ::unsetenv("GEMB_LPT1");
}

TEST_F(ListingTest, TheSpaceSummaryHasItsOwnHeadingOnEveryPage) {
    // The added 0.4 must not show: the summary prints whole bytes.
    for (int i = 0; i < 12; i++) add_space(("D" + std::to_string(i)).c_str(), 1024.0f * static_cast<float>(i) + 0.4f);
    store().lines_per_page = 10;
    type("\r");
    EXPECT_EQ(print_space(), 0);
    std::string lines;
    for (int i = 0; i < 12; i++) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "D%-7d          %7d\r\n", i, 1024 * i);
        lines += buf;
        // Entries 4 and 9 are the fifth on their pages, so a break and a new heading follow them.
        if (i == 4 || i == 9) lines += "\f" + SPACE_HEADING;
    }
    EXPECT_EQ(host_file("prn.prn"), SPACE_HEADING + lines + "\f");

    // last_space is the index of the last entry, so -1 means there are none.
    store().last_space = -1;
    type("space.txt\r");
    EXPECT_EQ(print_space(), 0);
    EXPECT_EQ(host_file("SPACE.TXT"), "");
}

// The leading number is used and the rest ignored: 12x4 gives 12 and 0x10 gives 0. Fractions are
// cut, so 66.9 gives 66, exponents count, and 99999 is held at 32767. Text without a number gives
// 0, and a negative number is stored as it is.
TEST_F(ListingTest, LinesPerPageTakesWhatStandsInTheField) {
    const struct {
        const char* typed;
        int lines;
    } cases[] = {
        {"45\r", 45}, {"\r", 0}, {"  7\r", 7}, {"12x4\r", 12}, {"66.9\r", 66}, {"-5\r", -5}, {"abc\r", 0},
        {"99999\r", 32767}, {"6e1\r", 60}, {"2.5E1\r", 25}, {"0x10\r", 0}, {"30\x1b", 30},
    };
    for (const auto& c : cases) {
        // Starting from 60 shows that an empty field really stores 0 and does not keep the old
        // value.
        store().lines_per_page = 60;
        std::string keys = c.typed;
        if (keys.back() == '\x1b') {
            keys.pop_back();
            type(keys);
            // Esc stores what stands in the field just as Enter does, so this case ends with 30.
            press(ESC);
        } else {
            type(keys);
        }
        EXPECT_EQ(ask_lines_per_page(), 0);
        EXPECT_EQ(store().lines_per_page, c.lines) << c.typed;
    }
    EXPECT_EQ(host.row_trimmed(1), "Enter New Lines/Page 30");
    EXPECT_EQ(host.row_trimmed(2), "0 Means Continuous Printing");
    EXPECT_EQ(host.attr(1, 22), ATTR_FIELD);
    EXPECT_EQ(host.attr(1, 26), ATTR_FIELD);
    EXPECT_EQ(host.attr(1, 27), ATTR_NORMAL);
}

TEST_F(ListingTest, RecordsMarkedForDeletionArePrintedToo) {
    add_files(2, "DISK1");
    // The mark takes the place of the line feed in the record, yet the printed line must still end
    // as usual.
    store().records[1].line_end = DELETE_MARK;
    type("list\r");
    print_record_listing();
    EXPECT_EQ(host_file("LIST"), HEADING + file_lines(0, 1));
}

}  // namespace
