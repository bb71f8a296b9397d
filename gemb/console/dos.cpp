/*
 * Offers DOS-style services on top of the pc layer: directory search, volume labels, renames, name
 * parsing, free space, printer output and whole-file access, with small text helpers beside them.
 * Results come back as DOS codes or through output arguments. A search keeps its state in the
 * caller's find_buffer, so the same buffer and first_call flag must be passed from call to call. A
 * dos_output collects a file's bytes until close writes them, while printer bytes go out at each
 * write.
 */
#include "gemb/console/dos.h"

#include "gemb/console/dates.h"
#include "gemb/console/keyboard.h"
#include "gemb/console/screen.h"
#include "pc/dos_names.h"
#include "pc/machine.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {

char drive_letter(int drive_number) {
    return drive_number <= 0 || drive_number > 26 ? 0 : static_cast<char>('A' + drive_number - 1);
}

// Which entries a search with this attribute mask finds: plain files always, hidden,
// system and directories when the mask has their bit, the label only for 08h.
bool attribute_found(uint8_t attr, uint16_t mask) {
    if (attr & pc::DOS_VOLUME) return (mask & pc::DOS_VOLUME) != 0;
    if (mask == pc::DOS_VOLUME) return false;
    // ~mask keeps the bits the search did not ask for, so one unrequested attribute is enough to
    // hide an entry: with mask 02h a hidden file (02h) is found, but a hidden system file (06h) is
    // not.
    return (attr & (pc::DOS_HIDDEN | pc::DOS_SYSTEM | pc::DOS_DIRECTORY) & ~mask) == 0;
}

}  // namespace

int dir_find(const std::string& pattern, find_buffer& buffer, uint16_t attr_mask, uint16_t& first_call,
             std::string& name, std::string& ext) {
    // Find-first reads the whole directory and keeps the matches in the buffer; find-next only
    // takes the next one and ignores pattern and attr_mask. Files renamed or added between calls
    // therefore do not change a running search.
    if (first_call == 0) {
        first_call = 1;
        // The old matches are dropped before anything can fail, so after a failed find-first a
        // find-next reports 12h instead of handing out entries of an earlier search.
        buffer.pending.clear();
        buffer.next = 0;
        auto path = pc::split_dos_path(pattern);
        auto wanted = path ? pc::fcb_form(path->name.empty() ? "*.*" : path->name, true) : std::nullopt;
        std::vector<pc::DirEntry> entries;
        if (!wanted || !pc::drive(path->letter).list(path->dir, entries)) return DOS_NO_MORE_FILES;
        // "*.*" matches every name, whatever its form: the listing of a whole diskette
        // needs no name put in its FCB form.
        const bool every_name = std::all_of(wanted->begin(), wanted->end(), [](char c) { return c == '?'; });
        for (pc::DirEntry& e : entries) {
            if (!attribute_found(e.attr, attr_mask)) continue;
            if (every_name) {
                buffer.pending.push_back(std::move(e));
                continue;
            }
            std::array<char, 11> form{};
            if (e.attr & pc::DOS_VOLUME) {
                // A label is up to 11 characters with no full stop between name and extension, so
                // it is padded with blanks directly rather than split by fcb_form.
                for (size_t i = 0; i < 11; i++) form[i] = i < e.name.size() ? e.name[i] : ' ';
            } else {
                auto f = pc::fcb_form(e.name);
                if (!f) {
                    // A name DOS would not accept matches only an all-wild pattern.
                    form.fill(' ');
                    for (size_t i = 0; i < 11 && i < e.name.size(); i++) form[i] = e.name[i];
                } else {
                    form = *f;
                }
            }
            if (pc::fcb_match(*wanted, form)) buffer.pending.push_back(e);
        }
    }
    if (buffer.next >= buffer.pending.size()) return DOS_NO_MORE_FILES;
    const pc::DirEntry& e = buffer.pending[buffer.next++];
    buffer.attribute = e.attr;
    buffer.time = e.time;
    buffer.date = e.date;
    buffer.size = e.size;
    buffer.name = e.name.substr(0, 12);
    size_t dot = buffer.name.find('.');
    // Without a full stop dot is npos, the largest size_t, so min takes the first 8 characters;
    // "README.TXT" has dot = 6 and gives "README" and "TXT".
    name = buffer.name.substr(0, std::min<size_t>(dot, 8));
    ext = dot == std::string::npos ? std::string() : buffer.name.substr(dot + 1, 3);
    return 0;
}

int vol_label(int drive_number, std::string& label) {
    std::vector<pc::DirEntry> entries;
    if (!pc::drive(drive_letter(drive_number)).list({}, entries)) return DOS_NO_MORE_FILES;
    for (const pc::DirEntry& e : entries) {
        if (!(e.attr & pc::DOS_VOLUME)) continue;
        std::string first = e.name.substr(0, 8);
        // "GAMES DISK1" is first cut to "GAMES DI" and then to "GAMES". With no blank, find
        // returns npos and all 8 characters stay.
        label = first.substr(0, first.find(' '));
        return 0;
    }
    return DOS_NO_MORE_FILES;
}

int vol_create(const std::string& name) {
    auto path = pc::split_dos_path(name);
    if (!path || !path->dir.empty()) return 3;   // path not found
    // The pattern flag is not passed here, unlike in dir_find, because a label is one definite
    // name; a name without an FCB form ends with code 3.
    auto form = pc::fcb_form(path->name);
    if (!form) return 3;
    return pc::drive(path->letter).create_label(*form) ? 0 : DOS_ACCESS_DENIED;
}

int fcb_rename(const rename_block& block) {
    // Name and extension are joined into one 11-byte form, the extension starting at byte 8. The
    // casts to unsigned char are needed because toupper is undefined for negative values, which
    // characters above 7Fh can be.
    std::array<char, 11> pattern{}, renamed{};
    for (size_t i = 0; i < 8; i++) {
        pattern[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(block.name[i])));
        renamed[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(block.new_name[i])));
    }
    for (size_t i = 0; i < 3; i++) {
        pattern[8 + i] = static_cast<char>(std::toupper(static_cast<unsigned char>(block.ext[i])));
        renamed[8 + i] = static_cast<char>(std::toupper(static_cast<unsigned char>(block.new_ext[i])));
    }
    bool volume = (block.attribute & pc::DOS_VOLUME) != 0;
    int n = pc::drive(drive_letter(block.drive)).rename({}, pattern, renamed, volume);
    // rename gives a count; zero and negative values both become FFh.
    return n > 0 ? 0 : 0xFF;
}

// Both parts are blanked first, so a short name comes out padded and a bad drive letter leaves an
// empty block with drive 0. A missing drive prefix also leaves 0, the default drive.
int parse_name(file_control_block& fcb, const std::string& text) {
    fcb.name.fill(' ');
    fcb.ext.fill(' ');
    fcb.drive = 0;
    size_t i = 0;
    int result = 0;
    if (text.size() >= 2 && text[1] == ':') {
        unsigned char d = static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(text[0])));
        if (d < 'A' || d > 'Z') return 0xFF;
        fcb.drive = static_cast<uint8_t>(d - 'A' + 1);
        i = 2;
    }
    // A part ends at a full stop or at a character that separates names on a DOS line.
    auto terminator = [](unsigned char c) {
        return c < ' ' || c == ' ' || c == '.' || std::string("\"/\\[]:|<>+=;,").find(static_cast<char>(c)) !=
                                                                  std::string::npos;
    };
    auto part = [&](char* out, size_t width) {
        size_t n = 0;
        while (i < text.size() && !terminator(static_cast<unsigned char>(text[i]))) {
            char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i++])));
            if (c == '*') {
                for (; n < width; n++) out[n] = '?';
                result = 1;
            } else if (n < width) {
                if (c == '?') result = 1;
                out[n++] = c;
            }
        }
    };
    part(fcb.name.data(), 8);
    if (i < text.size() && text[i] == '.') {
        i++;
        // The scan ends with the extension: a second full stop terminates this part, so "A.B.C"
        // yields name A and extension B, and the rest is ignored.
        part(fcb.ext.data(), 3);
    }
    return result;
}

int drive_space(uint16_t& error, uint16_t& bytes_per_sector, uint16_t& sectors_per_cluster, uint16_t& free_clusters,
                int drive) {
    // No drive behind a letter answers with DOS's critical-error prompt: a drive that is
    // not ready simply fails.
    pc::DiskSpace s;
    if (drive < 0 || drive >= 26 || !pc::drive(static_cast<char>('A' + drive)).space(s)) {
        // The return value is 0 in both cases, so callers must look at error; the three figures
        // keep their former values when the drive fails.
        error = DRIVE_ERROR;
        return 0;
    }
    error = 0;
    bytes_per_sector = s.bytes_per_sector;
    sectors_per_cluster = s.sectors_per_cluster;
    free_clusters = s.free_clusters;
    return 0;
}

bool root_readable(int drive) {
    std::vector<pc::DirEntry> entries;
    return drive >= 0 && drive < 26 && pc::drive(static_cast<char>('A' + drive)).list({}, entries);
}

diskette_hold::diskette_hold(const std::string& drive_letter) {
    // The hold is built inside the optional and lasts as long as this object; empty text leaves
    // the optional empty, and nothing is held.
    if (!drive_letter.empty()) hold_.emplace(drive_letter[0]);
}

void diskette_change_requested(const std::string& drive_letter_text) {
    if (!drive_letter_text.empty()) pc::diskette_change_requested(drive_letter_text[0]);
}

// A printer that cannot be reached reports an I/O error and is not selected (status 08h).
int prn_status() { return (pc::printer_ready(pc::PrinterDevice::LPT1) ? 0x90 : 0x08) ^ 0x90; }

int prn_init() { return 0; }

int date_text(std::string& out) {
    pc::Date d = pc::clock().today();
    char buf[8];
    // Month and day are blank-padded, not zero-padded: 7 March 2024 gives " 3 7C4".
    std::snprintf(buf, sizeof buf, "%2d%2d", d.month, d.day);
    out = std::string(buf) + year_text(d.year);
    return 0;
}

void trim_right(std::string& text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
}

std::string field_copy(const char* source, int count) {
    std::string out;
    // The count bounds the loop, so a full-width field needs no terminator; a NUL ends the copy
    // just as a blank does.
    for (int i = 0; i < count && source[i] != ' ' && source[i] != '\0'; i++) out += source[i];
    return out;
}

std::string formatted(const char* format, int n) {
    char buf[96];
    // The format must consume exactly one int; output beyond 95 characters is cut off by the
    // buffer size.
    std::snprintf(buf, sizeof buf, format, n);
    return buf;
}

std::string upper(std::string text) {
    for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return text;
}

int text_index(const std::string& text, const std::string& pattern) {
    // An empty pattern is found at 0 in any text that has characters, but not in an empty text.
    if (pattern.empty()) return text.empty() ? -1 : 0;
    size_t at = text.find(pattern);
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int report_write_error() {
    scr_clear();
    cursor_show();
    error_beep();
    // The scr_puts calls write to screen memory without moving the cursor, so it is placed
    // separately, on the row below the prompt.
    scr_goto(5, 1);
    scr_puts(1, 1, ATTR_NORMAL, "An error has occured writing to the disk");
    scr_puts(2, 1, ATTR_NORMAL, "The operation has been terminated");
    scr_puts(4, 1, ATTR_NORMAL, "Press any key to continue");
    key_get();
    return 0;
}

int report_write_pending() {
    scr_clear();
    cursor_show();
    error_beep();
    scr_goto(5, 1);
    scr_puts(1, 1, ATTR_NORMAL, "An error has occured writing to the disk");
    scr_puts(2, 1, ATTR_NORMAL, "The new file is saved and will be completed at the next start");
    scr_puts(4, 1, ATTR_NORMAL, "Press any key to continue");
    key_get();
    return 0;
}

bool dos_read_file(const std::string& path, std::string& data, bool text) {
    // PRN and the LPT names are devices with nothing to read back, so they are refused before the
    // path reaches the file layer.
    if (pc::printer_device(path) != pc::PrinterDevice::NONE) return false;
    return pc::read_dos_file(path, data, text);
}

pc::WriteOutcome dos_write_files(const std::vector<pc::DosFileWrite>& files) { return pc::write_dos_files(files); }
pc::WriteOutcome dos_write_files(std::vector<pc::DosFileWrite>&& files) {
    return pc::write_dos_files(std::move(files));
}

bool dos_output::open(const std::string& path, bool text) {
    // This must come before path_ and data_ are replaced: closing an output that is still open
    // writes its collected bytes to its old path.
    close();
    path_ = path;
    text_ = text;
    data_.clear();
    failed_ = false;
    pc::PrinterDevice device = pc::printer_device(path);
    if (device != pc::PrinterDevice::NONE) {
        open_ = printer_.open(device);
        return open_;
    }
    // A name that no drive can take is refused now, not when the file is closed.
    auto p = pc::split_dos_path(path);
    open_ = p && pc::fcb_form(p->name) && pc::drive(p->letter).ready();
    return open_;
}

bool dos_output::write(const std::string& bytes) {
    if (!open_) return false;
    // Line ends are translated as the bytes come in, so data_ already holds the on-disk form when
    // close writes it.
    std::string out = text_ ? pc::to_crlf(bytes) : bytes;
    if (printer_.is_open()) {
        // The failure sticks: once a printer write is lost, later writes to this output return
        // false too, and so does close.
        if (!printer_.write(out)) failed_ = true;
    } else {
        data_ += out;
    }
    return !failed_;
}

bool dos_output::close() {
    // A repeated close writes nothing and gives the earlier result again, because failed_ keeps
    // the outcome.
    if (!open_) return !failed_;
    open_ = false;
    bool ok = !failed_;
    if (printer_.is_open()) {
        ok = printer_.close() && ok;
    } else if (ok) {
        // Only WRITE_FAILED counts as a loss here; any other outcome closes the file successfully.
        ok = pc::write_dos_files({{path_, data_, false}}) != pc::WRITE_FAILED;
    }
    data_.clear();
    failed_ = !ok;
    return ok;
}
