// The printer devices: which DOS names reach them and where their bytes go.
#include "pc/printer.h"
#include "tests/support/host_tools.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

TEST(Printer, DeviceNames) {
    struct Case {
        const char* path;
        pc::PrinterDevice device;
    };
    // Case, a trailing colon, a directory and an extension don't matter, so C:\LPT3.TXT is still
    // LPT3, but the rest must match whole: PRINTER merely starts like PRN and gives NONE.
    const Case cases[] = {{"PRN", pc::PrinterDevice::PRN},    {"lpt2", pc::PrinterDevice::LPT2},
                          {"LPT1:", pc::PrinterDevice::LPT1}, {"C:\\LPT3.TXT", pc::PrinterDevice::LPT3},
                          {"LPT4", pc::PrinterDevice::NONE},  {"PRINTER", pc::PrinterDevice::NONE},
                          {"CAT.DAT", pc::PrinterDevice::NONE}};
    for (const Case& c : cases) EXPECT_EQ(pc::printer_device(c.path), c.device) << c.path;
}

class PrinterTest : public ::testing::Test {
protected:
    test_tools::ScratchDir dir;
    // The environment belongs to the whole process, so a mapping left set would redirect the
    // printing of later tests run in it.
    void TearDown() override {
        ::unsetenv("GEMB_LPT2");
        ::unsetenv("GEMB_PRN");
    }
    // Each call is one complete print job on a new stream. A failed ASSERT_TRUE returns from this
    // helper only, and the calling test carries on.
    static void print(pc::PrinterDevice d, const std::string& bytes) {
        pc::PrinterStream p;
        ASSERT_TRUE(p.open(d));
        EXPECT_TRUE(p.write(bytes));
        EXPECT_TRUE(p.close());
    }
};

TEST_F(PrinterTest, DefaultFilesInTheCurrentDirectoryAreAppendedTo) {
    test_tools::ChangeDir here(dir.path());
    print(pc::PrinterDevice::PRN, "one\r\n");
    // The second job reopens the file the first one closed, so both texts are there only if
    // opening appends.
    print(pc::PrinterDevice::PRN, "\x1b@two");
    EXPECT_EQ(test_tools::read_host(dir / "prn.prn"), "one\r\n\x1b@two");
    print(pc::PrinterDevice::LPT3, "three");
    EXPECT_EQ(test_tools::read_host(dir / "lpt3.prn"), "three");
}

TEST_F(PrinterTest, MappedFileAndCommand) {
    ::setenv("GEMB_LPT2", (dir / "out.txt").c_str(), 1);
    print(pc::PrinterDevice::LPT2, "to a file");
    EXPECT_EQ(test_tools::read_host(dir / "out.txt"), "to a file");

    ::setenv("GEMB_PRN", ("|cat > '" + dir / "piped.txt'").c_str(), 1);
    // The explicit length, 5 + 1 + 9 + 1 = 16, keeps the bytes from the NUL onwards, which a plain
    // C string would drop.
    print(pc::PrinterDevice::PRN, std::string("bytes\0unchanged\xff", 16));
    EXPECT_EQ(test_tools::read_host(dir / "piped.txt"), std::string("bytes\0unchanged\xff", 16));

    // A command that fails is reported when the printing ends.
    ::setenv("GEMB_PRN", "|exit 3", 1);
    pc::PrinterStream p;
    ASSERT_TRUE(p.open(pc::PrinterDevice::PRN));
    // The result of the write is not checked; the exit status 3 has to show in close().
    p.write("lost");
    EXPECT_FALSE(p.close());
}

TEST_F(PrinterTest, ReadyOnlyWhenTheTargetCanBeOpened) {
    ::setenv("GEMB_LPT2", (dir / "no/such/dir/out").c_str(), 1);
    EXPECT_FALSE(pc::printer_ready(pc::PrinterDevice::LPT2));
    pc::PrinterStream p;
    EXPECT_FALSE(p.open(pc::PrinterDevice::LPT2));
    ::setenv("GEMB_LPT2", (dir / "out").c_str(), 1);
    // No stream is opened on this target, so a file found below could only come from the check
    // itself.
    EXPECT_TRUE(pc::printer_ready(pc::PrinterDevice::LPT2));
    // Asking is not printing: the check leaves no empty file behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
}

}  // namespace
