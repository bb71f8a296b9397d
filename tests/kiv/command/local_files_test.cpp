// Local file names and opening them.
#include "kiv/command/local_files.h"

#include "tests/kiv/core/core_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

// A given extension replaces the part after the last dot of the file name, or is added if there is
// none; a null one leaves the name's own. An empty name still gets the extension, while a null
// name gives an empty string.
TEST(FileNameWithExt, ExtensionsAndPaths) {
    const struct {
        const char* name;
        const char* ext;
        const char* out;
    } cases[] = {
        {"letter.txt", "SCR", "letter.SCR"},
        {"letter", "SCR", "letter.SCR"},
        {"letter.txt", nullptr, "letter.txt"},
        {"letter", nullptr, "letter"},                 // no trailing dot on a host name
        {"Setup.Scr", "SCR", "Setup.SCR"},             // the case is kept
        {"a\tb\x01.c", nullptr, "ab.c"},               // control characters are left out
        {"../up/x.txt", "SCR", "../up/x.SCR"},
        {"./my.dir/file", "SCR", "./my.dir/file.SCR"}, // dots in folder names stay
        {".\\x", "SCR", ".\\x.SCR"},
        {".hidden", nullptr, ".hidden"},
        {"a.b.c", nullptr, "a.b.c"},
        {"", "SCR", ".SCR"},
    };
    for (const auto& c : cases) EXPECT_EQ(file_name_with_ext(c.name, c.ext), c.out) << c.name;
    EXPECT_EQ(file_name_with_ext(nullptr, "SCR"), "");
}

// A null part leaves the other part alone, but an empty folder still brings its separator: "" and
// "x" give "/x".
TEST(PathJoin, OneSeparator) {
    const struct {
        const char* dir;
        const char* name;
        const char* out;
    } cases[] = {
        {"/lib", "x.SCR", "/lib/x.SCR"}, {"/lib/", "x.SCR", "/lib/x.SCR"}, {"/lib", "/x", "/lib/x"},
        {nullptr, "x", "x"},             {"/lib", nullptr, "/lib"},        {"", "x", "/x"},
    };
    for (const auto& c : cases) EXPECT_EQ(path_join(c.dir, c.name), c.out);
}

class OpenLocalTest : public KivCore {};

TEST_F(OpenLocalTest, ReadingFallsBackToTheKivFolderWritingDoesNot) {
    // The process id keeps runs at the same time apart, and remove_all clears what an earlier
    // process with the same id left behind.
    fs::path dir = fs::temp_directory_path() / ("kiv_local_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "only_in_kiv.hlp") << "help\n";
    setenv("KIV", dir.c_str(), 1);

    std::FILE* f = open_local("only_in_kiv.hlp", "r", true);
    ASSERT_NE(f, nullptr);
    // Null from close_local means that the file closed without an error.
    EXPECT_EQ(close_local(f, "only_in_kiv.hlp"), nullptr);

    // The current folder belongs to the whole process, so it is kept here and put back before the
    // work folder is removed.
    fs::path here = fs::current_path();
    fs::current_path(fs::temp_directory_path());
    fs::path work = fs::temp_directory_path() / ("kiv_local_work_" + std::to_string(getpid()));
    fs::create_directories(work);
    fs::current_path(work);
    std::FILE* w = open_local("only_in_kiv.hlp", "w", true);   // a new file here, not the KIV one
    ASSERT_NE(w, nullptr);
    std::fclose(w);
    EXPECT_TRUE(fs::exists(work / "only_in_kiv.hlp"));
    // Still the five bytes of "help\n": had the write reached the KIV folder, opening with "w"
    // would have cut the file to nothing.
    EXPECT_EQ(fs::file_size(dir / "only_in_kiv.hlp"), 5u);
    EXPECT_EQ(host.console.bells_, 0);
    EXPECT_EQ(open_local("no_such_file.scr", "r", true), nullptr);
    EXPECT_NE(host.screen_text().find("?? Unable to open local file no_such_file.scr."), std::string::npos);
    // The bell count goes from 0 to 1, so only the failed open rang.
    EXPECT_EQ(host.console.bells_, 1);
    fs::current_path(here);
    unsetenv("KIV");
    fs::remove_all(dir);
    fs::remove_all(work);
}

// What a DOS user types finds the file whatever the case of its name on disk; where two
// names differ only in case, the one as typed wins; writing makes the name as typed.
TEST_F(OpenLocalTest, ReadingFindsANameInAnyCaseTheExactOneFirst) {
    fs::path here = fs::current_path();
    fs::path work = fs::temp_directory_path() / ("kiv_case_" + std::to_string(getpid()));
    fs::remove_all(work);
    fs::create_directories(work / "Sub");
    fs::current_path(work);
    std::ofstream("kivinit.SCR") << "lower";
    std::ofstream("Both.txt") << "mixed";
    // This needs a file system that tells case apart; on one that does not, this write would
    // replace Both.txt and the "mixed" case would fail.
    std::ofstream("BOTH.TXT") << "upper";
    std::ofstream("Sub/Inner.Txt") << "inner";
    // In byte order BOTH.TXT comes before Both.txt, as 'O' is 0x4F and 'o' is 0x6F. Only the last
    // part of a path is matched in any case: "Sub/INNER.TXT" is found, "sub/inner.txt" is not. No
    // extension is supplied either, so "KIVINIT" finds nothing.
    const struct {
        const char* typed;
        const char* content;   // null: not found
    } cases[] = {
        {"KIVINIT.SCR", "lower"}, {"kivinit.scr", "lower"}, {"BOTH.TXT", "upper"}, {"Both.txt", "mixed"},
        {"both.txt", "upper"},   // neither exact: the first in byte order
        {"Sub/INNER.TXT", "inner"}, {"sub/inner.txt", nullptr}, {"KIVINIT", nullptr},
    };
    for (const auto& c : cases) {
        std::FILE* f = open_local(c.typed, "r", false);
        if (!c.content) {
            EXPECT_EQ(f, nullptr) << c.typed;
            if (f) std::fclose(f);
            continue;
        }
        ASSERT_NE(f, nullptr) << c.typed;
        char text[16] = {};
        EXPECT_STREQ(std::fgets(text, sizeof text, f), c.content) << c.typed;
        std::fclose(f);
    }
    // The fourth argument receives the name as it stands on disk, not as typed.
    std::string opened;
    std::fclose(open_local("Sub/INNER.TXT", "r", false, &opened));
    EXPECT_EQ(opened, "Sub/Inner.Txt");
    std::FILE* w = open_local("Kivinit.SCR", "w", false);
    ASSERT_NE(w, nullptr);
    std::fclose(w);
    // The five bytes of "lower" are still there: writing made a second file and did not reuse the
    // name that differs only in case.
    EXPECT_EQ(fs::file_size("kivinit.SCR"), 5u);
    EXPECT_TRUE(fs::exists("Kivinit.SCR"));
    fs::current_path(here);
    fs::remove_all(work);
}
