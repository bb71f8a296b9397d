// Sorting storage: the key order of each choice, byte order of the fixed-width fields,
// the banner, and the sort indicator the status panel names.
#include "gemb/console/dos.h"
#include "gemb/console/screen.h"
#include "gemb/store/catalog_files.h"
#include "gemb/view/sort.h"
#include "gemb/view/status_panel.h"
#include "tests/gemb/store/catalog_fixture.h"

#include <cstring>
#include <vector>

namespace {

// Checks the record comparison on its own, then whole sorts of storage, and then what a sort
// leaves behind on the screen and in the sort indicator. Tests describe records as rec values,
// which make turns into the fixed-width form and load places in storage. After sort_catalog, names
// gives the resulting order and sorted_by_shown gives what the status panel says about it. Storage
// is shared by the helpers and the code under test, so a second sort in one test starts from the
// order the first one left.
class SortTest : public CatalogTest {
protected:
    struct rec {
        const char* name;
        const char* ext;
        const char* diskid;
        const char* month;
        const char* day;
        const char* year;
        long size;
        const char* comment;
    };
    static catalog_record make(const rec& r) {
        catalog_record out{};
        std::string text = line(r.name, r.ext, r.diskid, r.month, r.day, r.year, r.size, r.comment);
        // Only the 60 bytes of fields are copied; the line end is a separate member and is set by
        // hand.
        std::memcpy(&out, text.data(), 60);
        out.line_end = '\n';
        return out;
    }
    static void load(const std::vector<rec>& recs) {
        for (size_t i = 0; i < recs.size(); i++) store().records[i] = make(recs[i]);
        // Records beyond the new last_record are not cleared; the index alone marks where storage
        // ends. An empty list would give -1.
        store().last_record = static_cast<int16_t>(recs.size() - 1);
    }
    static std::string names() {
        std::string out;
        for (int i = 0; i <= store().last_record; i++) out += (i ? " " : "") + name_of(i);
        return out;
    }
    std::string sorted_by_shown() {
        // The panel is redrawn first because the text is read back from the screen: eight
        // characters from column 11 of row 23. With no flag set they are a question mark and seven
        // blanks.
        draw_status_panel(0);
        return host.row_text(23).substr(10, 8);
    }
};

TEST_F(SortTest, EachOrderComparesItsKeysInTurn) {
    // Where a later key also differs, it points the other way, so a comparison that took the keys
    // in the wrong order would fail. For "year before DISKID" the lower record has year 90 but
    // DISKID Z, against 91 and A. The 12 and 1024 case fails if sizes are compared as left-aligned
    // digits, since "10" comes before "12". A year of A0 follows 99 because the byte A is greater
    // than the byte 9.
    const struct {
        char order;
        rec lower, higher;
        const char* why;
    } cases[] = {
        {'n', {"A", "COM", "X", " 1", " 1", "90", 99, ""}, {"B", "BAT", "A", " 1", " 1", "80", 1, ""}, "name first"},
        {'n', {"A", "COM", "X", " 1", " 1", "90", 12, ""}, {"A", "COM", "A", " 1", " 1", "80", 1024, ""},
         "12 bytes before 1024"},
        {'n', {"A", "COM", "Z", " 1", " 1", "90", 12, ""}, {"A", "COM", "A", " 1", " 1", "91", 12, ""}, "year before DISKID"},
        {'n', {"A", "COM", "A", " 1", " 1", "90", 12, ""}, {"A", "COM", "B", " 1", " 1", "90", 12, ""}, "DISKID last"},
        {'e', {"Z", "BAT", "A", " 1", " 1", "90", 1, ""}, {"A", "COM", "A", " 1", " 1", "90", 1, ""}, "extension first"},
        {'e', {"A", "", "A", " 1", " 1", "90", 1, ""}, {"A", "C", "A", " 1", " 1", "90", 1, ""}, "no extension first"},
        {'i', {"Z", "COM", "DISK1", " 1", " 1", "90", 1, ""}, {"A", "COM", "DISK2", " 1", " 1", "90", 1, ""}, "DISKID first"},
        {'i', {"A", "COM", "DISK", " 1", " 1", "90", 1, ""}, {"A", "COM", "DISK1", " 1", " 1", "90", 1, ""},
         "shorter DISKID first"},
        {'t', {"Z", "", "A", " 9", "30", "90", 1, ""}, {"A", "", "A", "10", " 1", "90", 1, ""}, "month 9 before 10"},
        {'t', {"Z", "", "A", "12", "31", "89", 1, ""}, {"A", "", "A", " 1", " 1", "90", 1, ""}, "year first"},
        {'t', {"Z", "", "A", "12", "31", "99", 1, ""}, {"A", "", "A", " 1", " 1", "A0", 1, ""}, "1999 before 2000"},
        {'c', {"Z", "", "A", " 1", " 1", "90", 1, "GAMES"}, {"A", "", "A", " 1", " 1", "90", 1, "UTILITY"}, "comment first"},
        {'c', {"A", "", "A", " 1", " 1", "90", 1, "GAMES"}, {"B", "", "A", " 1", " 1", "90", 1, "GAMES"}, "then name"},
    };
    for (const auto& c : cases) {
        catalog_record a = make(c.lower), b = make(c.higher);
        // The results are exactly -1, 0 and 1, and swapping the records must swap the sign.
        EXPECT_EQ(compare_records(c.order, a, b), -1) << c.order << ": " << c.why;
        EXPECT_EQ(compare_records(c.order, b, a), 1) << c.order << ": " << c.why;
        EXPECT_EQ(compare_records(c.order, a, a), 0) << c.order << ": " << c.why;
    }
}

TEST_F(SortTest, BytesCompareUnsignedAndANulEndsAFieldAsEqual) {
    catalog_record plain = make({"NAME", "", "A", " 1", " 1", "90", 1, ""});
    catalog_record high = plain;
    // As a signed char 0xE9 is negative and would sort before the N it replaces.
    high.name[0] = static_cast<char>(0xE9);   // a CP437 letter sorts after every ASCII one
    EXPECT_EQ(compare_records('n', plain, high), -1);

    catalog_record a = plain, b = plain;
    a.comment[2] = b.comment[2] = '\0';
    a.comment[5] = 'X';   // after the NUL: not looked at
    // Both comments hold a NUL at index 2, so the X at index 5 plays no part and the remaining
    // keys, all equal, give 0.
    EXPECT_EQ(compare_records('c', a, b), 0);
    EXPECT_EQ(compare_records('c', plain, a), 1) << "a NUL sorts before a blank";
}

TEST_F(SortTest, SortingSetsItsIndicatorAndTheStatusPanelNamesIt) {
    load({{"WS", "COM", "DISK2", " 9", "15", "85", 1024, "EDITOR"},
          {"AUTO", "BAT", "DISK1", "10", " 1", "84", 12, "START"},
          {"WS", "OVR", "DISK1", " 9", " 1", "85", 20480, "ADDITION"},
          {"AUTO", "", "DISK3", " 1", " 2", "86", 50, "BOOT"}});
    // Orders n and e give the same sequence here, as do i and t, so the names alone can't show
    // which sort ran last; the panel text does.
    const struct {
        char order;
        const char* names;
        const char* shown;
    } cases[] = {
        {'n', "AUTO AUTO.BAT WS.COM WS.OVR", "Filename"},
        {'e', "AUTO AUTO.BAT WS.COM WS.OVR", "Extnsion"},
        {'i', "AUTO.BAT WS.OVR WS.COM AUTO", "Diskid  "},
        {'t', "AUTO.BAT WS.OVR WS.COM AUTO", "Date    "},
        {'c', "WS.OVR AUTO WS.COM AUTO.BAT", "Comments"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sort_catalog(c.order), 0);
        EXPECT_EQ(names(), c.names) << c.order;
        const sort_indicator& s = store().sorted_by;
        // The sum is 1 only if each sort clears the flag of the one before it. It doesn't say
        // which flag is set, which is left to the next check.
        EXPECT_EQ(s.name + s.ext + s.diskid + s.date + s.comment, 1) << "one flag only, " << c.order;
        EXPECT_EQ(sorted_by_shown(), c.shown) << c.order;
    }
}

TEST_F(SortTest, TheBannerStandsInTheMiddleOfAClearScreen) {
    scr_puts(1, 1, ATTR_NORMAL, "left over");
    sort_catalog('i');   // storage is empty: the banner and the indicator all the same
    EXPECT_EQ(host.row_trimmed(1), "");
    EXPECT_EQ(host.row_text(12).substr(32, 14), " SORTING FILE ");
    // The box covers rows 11 to 13 and columns 33 to 46, with only its middle row in the busy
    // colour. The checks at columns 32 and 47 fix its left and right edges.
    for (int row : {11, 12, 13})
        for (int col = 33; col < 47; col++) {
            EXPECT_EQ(host.attr(row, col), row == 12 ? ATTR_BUSY : ATTR_FIELD) << row << "," << col;
        }
    EXPECT_EQ(host.attr(12, 32), ATTR_NORMAL);
    EXPECT_EQ(host.attr(12, 47), ATTR_NORMAL);
    EXPECT_TRUE(store().sorted_by.diskid);
    EXPECT_EQ(store().last_record, -1);
}

TEST_F(SortTest, SpaceOrderSortsOnlyTheSpaceEntries) {
    load({{"B", "", "DISK2", " 1", " 1", "90", 1, ""}, {"A", "", "DISK1", " 1", " 1", "90", 1, ""}});
    const char* ids[] = {"DISK3", "DISK10", "DISK1", "DISK2"};
    for (int i = 0; i < 4; i++) {
        // The free space rises with the original position, so it shows where an entry came from:
        // DISK1 starts at index 2 with 200.
        std::string e = space(ids[i], 100.0f * i);
        std::memcpy(&store().spaces[static_cast<size_t>(i)], e.data(), 12);
    }
    store().last_space = 3;

    EXPECT_EQ(sorted_by_shown(), "?       ");
    sort_catalog('d');
    EXPECT_EQ(sorted_by_shown(), "?       ") << "order d sets no flag";
    sort_catalog('c');
    sort_catalog('d');
    EXPECT_EQ(sorted_by_shown(), "Comments") << "and clears none";
    // This order comes from the sort by comment; the d sort that followed left the records alone.
    EXPECT_EQ(names(), "A B") << "equal comments go by name";

    std::string order;
    for (int i = 0; i < 4; i++) order += field_copy(store().spaces[static_cast<size_t>(i)].diskid.data(), 8) + " ";
    // DISK10 falls between DISK1 and DISK2 because the ids are compared byte by byte, not by
    // number.
    EXPECT_EQ(order, "DISK1 DISK10 DISK2 DISK3 ");
    EXPECT_EQ(store().spaces[0].bytes_free(), 200.0f) << "whole entries move";
}

TEST_F(SortTest, EveryRecordOfADiskidComesTogether) {
    std::vector<rec> recs;
    // rec keeps bare pointers into these strings, so the vector gets its full size at once;
    // growing it later could move the strings and leave the pointers dangling.
    std::vector<std::string> file_names(300);
    const char* ids[] = {"B", "A", "C"};
    for (int i = 0; i < 300; i++) {
        // 37 and 300 share no factor, so the 300 names are all different but out of order: F0,
        // F37, F74 and so on.
        file_names[static_cast<size_t>(i)] = "F" + std::to_string((i * 37) % 300);
        recs.push_back({file_names[static_cast<size_t>(i)].c_str(), i % 2 ? "COM" : "EXE", ids[i % 3], " 1", " 1", "90", i, ""});
    }
    load(recs);
    sort_catalog('i');
    for (int i = 1; i <= store().last_record; i++) {
        // Comparing neighbours is enough: if no record is greater than the next, the whole run is
        // in order.
        const catalog_record &a = store().records[static_cast<size_t>(i - 1)], &b = store().records[static_cast<size_t>(i)];
        ASSERT_LE(compare_records('i', a, b), 0) << i;
    }
    EXPECT_EQ(field_copy(store().records[0].diskid.data(), 8), "A");
    EXPECT_EQ(field_copy(store().records[299].diskid.data(), 8), "C");
}

TEST_F(SortTest, ReadingAFileInClearsTheIndicator) {
    put_host_file("CAT.DAT", line("B", "COM", "D1") + line("A", "COM", "D1"));
    put_host_file("CAT.SP", space("D1", 1000.0f));
    ASSERT_EQ(read_catalog(READ_WHOLE), 0);
    sort_catalog('n');
    ASSERT_EQ(write_catalog(), 0);
    ASSERT_EQ(read_catalog(READ_WHOLE), 0);
    EXPECT_EQ(names(), "A.COM B.COM");
    // The file was written in name order and reads back that way, yet the panel shows no order,
    // because reading clears the indicator whatever the records look like.
    EXPECT_EQ(sorted_by_shown(), "?       ");
}

}  // namespace
