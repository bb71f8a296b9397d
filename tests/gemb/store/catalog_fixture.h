// A gemb test bench: the headless machine, an empty record store sized for 962 records,
// the master filename CAT, and a scratch directory as the default drive.
#pragma once

#include "gemb/store/record_store.h"
#include "gemb/store/search.h"
#include "pc/drives.h"
#include "pc/headless_host.h"
#include "pc/keyboard.h"
#include "tests/support/host_tools.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

class CatalogTest : public ::testing::Test {
protected:
    pc::HeadlessHost host;
    test_tools::ScratchDir dir;
    std::unique_ptr<test_tools::ChangeDir> here;

    void SetUp() override {
        here = std::make_unique<test_tools::ChangeDir>(dir.path());
        store() = record_store{};
        allocate_store(65535);
        use_master("CAT");
        set_search_argument("", false);
        store().search_argument.clear();
        pc::reset_drives();
    }
    void TearDown() override {
        for (const char* v : {"GEMB_DRIVE_B", "GEMB_DRIVE_X"}) ::unsetenv(v);
        pc::reset_drives();
        here.reset();
    }

    static void use_master(const std::string& name) {
        store().master_name = name;
        make_file_names();
    }
    static void map_drive(char letter, const std::string& path) {
        ::setenv((std::string("GEMB_DRIVE_") + letter).c_str(), path.c_str(), 1);
        pc::reset_drives();
    }

    // One master data file line as another program would write it.
    static std::string line(const char* name, const char* ext, const char* diskid, const char* month = " 3",
                            const char* day = "05", const char* year = "84", long size = 1234,
                            const char* comment = "") {
        char buf[80];
        std::snprintf(buf, sizeof buf, "%-8.8s%-3.3s%-8.8s%2.2s%2.2s%2.2s%6ld.%-28.28s\r\n", name, ext, diskid, month,
                      day, year, size, comment);
        return buf;
    }
    // A space file entry: the DISKID NUL-padded, then the float little-endian.
    static std::string space(const char* diskid, float bytes) {
        space_entry e{};
        for (size_t i = 0; i < 8 && diskid[i]; i++) e.diskid[i] = diskid[i];
        e.set_bytes_free(bytes);
        return std::string(reinterpret_cast<const char*>(&e), sizeof e);
    }

    std::string host_file(const std::string& name) { return test_tools::read_host(dir / name); }
    void put_host_file(const std::string& name, const std::string& bytes) { test_tools::write_host(dir / name, bytes); }

    static std::string name_of(int i) {
        const catalog_record& r = store().records[static_cast<size_t>(i)];
        std::string n(r.name.data(), 8), e(r.ext.data(), 3);
        while (!n.empty() && n.back() == ' ') n.pop_back();
        while (!e.empty() && e.back() == ' ') e.pop_back();
        return e.empty() ? n : n + "." + e;
    }

    static constexpr uint16_t PGDN = pc::scan::PGDN << 8, PGUP = pc::scan::PGUP << 8, ESC = pc::scan::ESC << 8 | 27;
};

// The demo that `make run` starts gemb on, made afresh in the scratch directory: four
// labelled diskette images in a changer (diskettes/) and their catalog CAT.
class DemoCatalogTest : public CatalogTest {
protected:
    void SetUp() override {
        CatalogTest::SetUp();
        int status = -1;
        test_tools::run(std::string(BINARY_DIR) + "/make_demo " + dir.path(), &status);
        ASSERT_EQ(status, 0);
    }
    // The shell command that starts a gemb binary on the demo, with drive B the changer.
    std::string gemb_on_demo(const std::string& gemb) const {
        return "GEMB_DRIVE_B='" + dir / "diskettes" + "' " + gemb + " CAT";
    }
};
