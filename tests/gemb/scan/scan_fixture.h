// Diskette images made by mkfs.fat and mcopy, in a disk changer on drive B, for the tests
// of cataloguing: files with chosen dates and sizes, hidden files, subdirectories, long
// names, and the free bytes mdir reports.
#pragma once

#include "tests/gemb/store/catalog_fixture.h"

#include <vector>

struct image_file {
    std::string name;        // as given to mcopy (a long name makes a long-name entry)
    long size = 0;
    std::string date = "1984-03-05 10:00";
    bool hidden = false;
    std::string dir;         // "" for the root
};

class ScanTest : public CatalogTest {
protected:
    test_tools::ScratchDir sources;   // the host files copied onto images
    void TearDown() override {
        ::unsetenv("GEMB_DRIVE_C");
        CatalogTest::TearDown();
    }
    std::string shelf() { return dir / "shelf"; }

    // Makes an image `file` (a host path) of `kilobytes` with label `label` ("" for none).
    std::string make_image(const std::string& file, const std::string& label, const std::vector<image_file>& files,
                           const std::vector<std::string>& subdirs = {}, int kilobytes = 1440) {
        test_tools::run("rm -f '" + file + "'");
        // Above a diskette's sizes, a FAT16 disk of 512-byte clusters.
        std::string big = kilobytes > 2880 ? " -F 16 -s 1" : "";
        test_tools::run("mkfs.fat -C" + big + (label.empty() ? "" : " -n '" + label + "'") + " '" + file + "' " +
                        std::to_string(kilobytes));
        for (const std::string& sub : subdirs) test_tools::run("mmd -i '" + file + "' ::" + sub);
        int n = 0;
        for (const image_file& f : files) {
            std::string src = sources / ("src" + std::to_string(n++));
            test_tools::write_host(src, std::string(static_cast<size_t>(f.size), 'x'));
            test_tools::run("touch -d '" + f.date + "' '" + src + "'");
            std::string target = "::" + (f.dir.empty() ? "" : f.dir + "/") + f.name;
            // Long names need VFAT entries, which the helper's defaults turn off.
            test_tools::run("env -u MTOOLS_NO_VFAT mcopy -m -i '" + file + "' '" + src + "' '" + target + "'");
            if (f.hidden) test_tools::run("mattrib -i '" + file + "' +h '" + target + "'");
        }
        return file;
    }
    // An image in the changer on drive B; images are put in in name order.
    std::string shelve(const std::string& image_name, const std::string& label, const std::vector<image_file>& files,
                       const std::vector<std::string>& subdirs = {}, int kilobytes = 1440) {
        test_tools::run("mkdir -p '" + shelf() + "'");
        return make_image(shelf() + "/" + image_name, label, files, subdirs, kilobytes);
    }
    void use_shelf() { map_drive('B', shelf()); }

    // The free bytes mdir reports for an image.
    static long mdir_free_bytes(const std::string& image) {
        std::string out = test_tools::run("mdir -i '" + image + "' ::");
        size_t at = out.find(" bytes free");
        if (at == std::string::npos) return -1;
        size_t from = out.rfind('\n', at);
        std::string number;
        for (size_t i = from == std::string::npos ? 0 : from; i < at; i++)
            if (out[i] >= '0' && out[i] <= '9') number += out[i];
        return number.empty() ? -1 : std::stol(number);
    }

    // The short names mdir gives for the root of an image, in directory order, as
    // "NAME.EXT"; hidden and system files included, directories left out.
    static std::vector<std::string> mdir_names(const std::string& image) {
        std::vector<std::string> names;
        std::string out = test_tools::run("mdir -a -i '" + image + "' ::");
        size_t from = 0;
        while (from < out.size()) {
            size_t nl = out.find('\n', from);
            std::string l = out.substr(from, nl == std::string::npos ? std::string::npos : nl - from);
            from = nl == std::string::npos ? out.size() : nl + 1;
            if (l.size() < 13 || l[0] == ' ' || l.rfind("Directory for", 0) == 0 || l.find("<DIR>") != std::string::npos)
                continue;
            std::string name = l.substr(0, 8), ext = l.substr(9, 3);
            while (!name.empty() && name.back() == ' ') name.pop_back();
            while (!ext.empty() && ext.back() == ' ') ext.pop_back();
            names.push_back(ext.empty() ? name : name + "." + ext);
        }
        return names;
    }
};
