#include "gemb/scan/labels.h"

#include "gemb/console/dos.h"
#include "gemb/console/keyboard.h"
#include "gemb/console/screen.h"
#include "gemb/store/record_store.h"
#include "pc/dos_names.h"

#include <cctype>
#include <cstdio>

namespace {

bool found_volume_label = false;

// DOS's drive number of the cataloging drive (1 = A), or 0 when it names no drive.
int catalog_drive_number() {
    const std::string& d = store().catalog_drive;
    if (d.empty()) return 0;
    int c = std::toupper(static_cast<unsigned char>(d[0]));
    return c >= 'A' && c <= 'Z' ? c - 'A' + 1 : 0;
}

// Blank-padded to `n` characters, as "%-8s" would, cut at `n`.
template <size_t N>
void put_padded(std::array<char, N>& out, const std::string& text) {
    out.fill(' ');
    for (size_t i = 0; i < N && i < text.size(); i++) out[i] = text[i];
}

// Paints the 8-cell DISKID field at (row, 14), lets the user fill it and reads it back.
std::string ask_diskid(int row) {
    scr_puts(row, 1, ATTR_NORMAL, "Enter Diskid:");
    scr_attr(row, 14, ATTR_FIELD, 8);
    field_input(row, 14);   // Esc takes the field as typed, like Enter
    return upper(scr_gets(row, 14, 8));
}

// Why DOS cannot take a DISKID as the name of a label; nullptr when it can.
const char* diskid_fault(const std::string& diskid) {
    if (diskid.empty()) return "no DISKID was typed";
    if (diskid.find(' ') != std::string::npos) return "the DISKID has a blank in it";
    if (diskid.find_first_of("*?") != std::string::npos) return "the DISKID has * or ? in it";
    if (!pc::fcb_form(diskid + ".LBL")) return "the DISKID has a character DOS refuses";
    return nullptr;
}

constexpr const char* NOT_WRITTEN = "the diskette cannot be written";

// A label that was not made is said where it would have been, and waited for, since the
// next screen would clear it at once.
void say_not_labeled(int row, const std::string& reason) {
    if (reason.empty()) return;
    error_beep();
    scr_puts(row, 1, ATTR_NORMAL, not_labeled_text(reason));
    scr_puts(row + 1, 1, ATTR_NORMAL, "Press any Key to Continue");
    scr_goto(row + 1, 26);
    key_get();
}

// Empty when renamed, else why not.
std::string rename_label(const diskette_label& old, const std::string& diskid) {
    // A name DOS would refuse never reaches the diskette, just as create_label cannot make it.
    if (const char* fault = diskid_fault(diskid)) return fault;
    rename_block block;
    block.attribute = old.volume ? pc::DOS_VOLUME : 0;
    block.drive = static_cast<uint8_t>(catalog_drive_number());
    if (old.volume) {
        // A diskette has one volume label, so any name selects it; matching the DISKID
        // would miss a label such as "ABC DEF", whose DISKID stops at the blank.
        put_padded(block.name, "????????");
        put_padded(block.ext, "???");
    } else {
        put_padded(block.name, old.diskid);
        put_padded(block.ext, "LBL");
    }
    put_padded(block.new_name, diskid);
    put_padded(block.new_ext, "LBL");
    return fcb_rename(block) == 0 ? "" : "the diskette cannot be written, or the name is in use";
}

}  // namespace

diskette_label find_label() {
    diskette_label out;
    std::string label;
    int drive = catalog_drive_number();
    if (drive != 0 && vol_label(drive, label) != DOS_NO_MORE_FILES) {
        out.found = true;
        out.volume = true;
        out.diskid = label;
        return out;
    }
    find_buffer buffer;
    uint16_t first = 0;
    std::string name, ext;
    if (dir_find(store().catalog_drive + ":*.lbl", buffer, 0, first, name, ext) != DOS_NO_MORE_FILES) {
        out.found = true;
        out.diskid = name;
    }
    return out;
}

bool last_label_was_volume() { return found_volume_label; }

std::string create_label(const std::string& diskid) {
    if (const char* fault = diskid_fault(diskid)) return fault;
    // vol_create leaves nothing open, so there is nothing to close here.
    if (vol_create(store().catalog_drive + ":" + diskid + ".lbl") == 0) return "";
    return root_readable(catalog_drive_number() - 1) ? NOT_WRITTEN : "the drive is not ready";
}

std::string not_labeled_text(const std::string& reason) { return "Diskette not Labeled - " + reason; }

void label_check(label_mode mode) {
    record_store& s = store();
    scr_clear();
    diskette_label label = find_label();
    found_volume_label = label.volume;

    if (!label.found) {
        if (mode == CHECK_MODE) {
            scr_puts(1, 1, ATTR_NORMAL, "The Diskette is Not Labeled");
            scr_puts(2, 1, ATTR_NORMAL, "Press any Key to Return");
            scr_goto(2, 24);
            key_get();
            return;
        }
        scr_clear();
        s.current_diskid = ask_diskid(1);
        if (mode == ASK_MODE) {
            scr_puts(2, 1, ATTR_NORMAL, "Enter Y to label the diskette, anything else to skip the labeling:");
            scr_goto(2, 67);
            int key = key_get();
            if (key != 'Y' && key != 'y') return;
        }
        say_not_labeled(3, create_label(s.current_diskid));
        return;
    }

    s.current_diskid = label.diskid;
    char line[64];
    std::snprintf(line, sizeof line, "This Diskette is already labeled ==> %8.8s", label.diskid.c_str());
    scr_puts(1, 1, ATTR_NORMAL, line);
    scr_puts(2, 1, ATTR_NORMAL, "Type R to rename this label, anything else to leave it");
    scr_goto(2, 55);
    int key = key_get();
    if (key != 'R' && key != 'r') return;

    s.current_diskid = ask_diskid(4);
    say_not_labeled(5, rename_label(label, s.current_diskid));
}

int label_diskette() {
    label_check(LABEL_MODE);
    return 0;
}

int check_label_rename() {
    label_check(CHECK_MODE);
    return 0;
}
