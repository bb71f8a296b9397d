#include "gemb/print/listing.h"

#include "gemb/console/dos.h"
#include "gemb/console/keyboard.h"
#include "gemb/console/screen.h"
#include "gemb/print/print_job.h"
#include "gemb/store/record_store.h"
#include "gemb/view/status_panel.h"
#include "pc/machine.h"

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr int OUTPUT_FIELD_ROW = 12, OUTPUT_FIELD_COL = 42, OUTPUT_FIELD_WIDTH = 14;
constexpr const char* FORM_FEED = "\f";
// What a group heading shows for a diskette whose DISKID has no space entry, as labels
// and inserts do.
constexpr float NO_SPACE_ENTRY = 999999.0f;

std::string diskid_of(const catalog_record& r) { return field_copy(r.diskid.data(), 8); }

void show_output_prompt() {
    scr_clear();
    scr_puts(12, 14, ATTR_NORMAL, "Enter Filename for printout:");
    scr_puts(OUTPUT_FIELD_ROW, OUTPUT_FIELD_COL, ATTR_FIELD, "prn           ");
    scr_puts(14, 14, ATTR_NORMAL, "Leave it set to prn for the Printer");
    scr_puts(15, 14, ATTR_NORMAL, "Optionally you may use lpt1, lpt2, or lpt3 (without colon)");
    // The prompt belongs to the display menu's listings, so the print settings stay in view.
    draw_print_settings();
    draw_status_panel(1);
}

// An output name that cannot be taken: why, and back to the prompt.
void refuse_output(const std::string& why) {
    error_beep();
    scr_clear();
    scr_puts(1, 1, ATTR_NORMAL, why);
    scr_puts(2, 1, ATTR_NORMAL, "Press any key to select a different output file:");
    scr_goto(2, 49);
    key_get();
}

// A page break for the kind of output: an empty line in a file, a form feed on paper.
void page_break(print_job& out) {
    if (printing().output_is_file) out.text("\n");
    else out.bytes(FORM_FEED);
}

// Ends a listing on paper with a form feed, so the next one starts on a new page.
void end_on_paper(print_job& out) {
    if (!printing().output_is_file) out.bytes(FORM_FEED);
}

// One more line on the page; a full page breaks and starts with `heading`.
void count_line(print_job& out, int (*heading)(print_job&)) {
    const int lines_per_page = store().lines_per_page;
    if (lines_per_page == 0) return;
    if (++printing().line_counter >= lines_per_page) {
        page_break(out);
        heading(out);
    }
}

int print_space_heading(print_job& out) {
    const record_store& s = store();
    out.text(format_text("DATA CREATED ON %s         DATA FILE IS %s\n\n", s.data_date_text.c_str(),
                         s.data_file_name.c_str()));
    out.text("  DISK              BYTES\n");
    out.text("  NAME            REMAINING\n\n");
    printing().line_counter = 5;
    return 0;
}

void print_group_heading(print_job& out, const catalog_record& r) {
    float bytes = NO_SPACE_ENTRY;
    space_of(diskid_of(r), false, bytes);
    out.text(format_text("\nVolume Name: %8.8s  Space Available: %7.0f\n\n", field_text(r.diskid).c_str(),
                         static_cast<double>(bytes)));
    printing().line_counter += 3;
}

int print_listing() {
    record_store& s = store();
    print_state& p = printing();
    if (choose_output() == 1) return 1;
    print_job out;
    if (!out.open(p.output_name)) return 1;
    if (s.last_record < 0) return out.close() ? 0 : 1;

    show_cancel_hint();
    print_heading(out);
    const bool groups = s.sorted_by.diskid;
    std::string previous_diskid;
    for (int i = 0; i <= s.last_record; i++) {
        const catalog_record& r = s.records[static_cast<size_t>(i)];
        if (groups) {
            std::string diskid = diskid_of(r);
            if (i == 0 || diskid != previous_diskid) print_group_heading(out, r);
            previous_diskid = diskid;
        }
        out.text(listing_line(r));
        poll_cancel();
        if (p.cancel) {
            end_on_paper(out);
            out.close();
            return 1;
        }
        count_line(out, print_heading);
    }
    end_on_paper(out);
    return out.close() ? 0 : 1;
}

}  // namespace

print_state& printing() {
    static print_state p;
    return p;
}

int choose_output() {
    record_store& s = store();
    print_state& p = printing();
    for (;;) {
        show_output_prompt();
        if (field_input(OUTPUT_FIELD_ROW, OUTPUT_FIELD_COL) == 1) return 1;
        p.output_name = scr_gets(OUTPUT_FIELD_ROW, OUTPUT_FIELD_COL, OUTPUT_FIELD_WIDTH);
        for (char& c : p.output_name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

        // A drive prefix such as "A:" is a place; a device name with a colon is not.
        if (p.output_name.find(':', 2) != std::string::npos) {
            error_beep();
            continue;
        }
        // Every spelling of the master files counts, as DOS would resolve it.
        if (pc::same_dos_file(p.output_name, s.data_file_name) || pc::same_dos_file(p.output_name, s.space_file_name)) {
            refuse_output("The filename you chose will destroy your master data or space file");
            continue;
        }
        p.output_is_file = text_index("PRNLPT1LPT2LPT3", p.output_name) < 0;
        if (p.output_is_file && p.output_name.size() >= 2 && p.output_name[1] == ':' &&
            !pc::drive_mapped(p.output_name[0])) {
            const std::string letter = p.output_name.substr(0, 1);
            refuse_output("Drive " + letter + ": is not in use - set GEMB_DRIVE_" + letter +
                          " to an image or folder to use it");
            continue;
        }
        scr_clear();
        if (!p.output_is_file) check_printer();
        return 0;
    }
}

int check_printer() {
    if (prn_status() == 0) return 0;
    scr_clear();
    scr_goto(2, 46);
    error_beep();
    scr_puts(1, 1, ATTR_NORMAL, "Printer not Ready");
    scr_puts(2, 1, ATTR_NORMAL, "Make it Ready, then Press any Key to Continue");
    key_get();
    scr_clear();
    return 1;
}

int print_heading(print_job& out) {
    const record_store& s = store();
    out.text(format_text("DATA CREATED ON %s        DATA FILE IS %s\n", s.data_date_text.c_str(),
                         s.data_file_name.c_str()));
    out.text(format_text("             SEARCH ARGUMENT = %s\n\n", s.search_argument.c_str()));
    out.text(" FILENAME      DISK      DATE     SIZE IN            COMMENTS\n");
    out.text("                ID       MOD       BYTES\n\n");
    printing().line_counter = 6;
    return 0;
}

std::string listing_line(const catalog_record& r) {
    return format_text("%8.8s %3.3s %8.8s  %2.2s/%2.2s/%2.2s  %6.6s      %28.28s\n", field_text(r.name).c_str(),
                       field_text(r.ext).c_str(), field_text(r.diskid).c_str(), field_text(r.month).c_str(),
                       field_text(r.day).c_str(), field_text(r.year).c_str(), field_text(r.size).c_str(),
                       field_text(r.comment).c_str());
}

int print_record_listing() { return print_listing(); }

int print_space() {
    const record_store& s = store();
    print_state& p = printing();
    if (choose_output() == 1) return 1;
    print_job out;
    if (!out.open(p.output_name)) return 1;
    if (s.last_space < 0) return out.close() ? 0 : 1;

    show_cancel_hint();
    print_space_heading(out);
    for (int i = 0; i <= s.last_space; i++) {
        const space_entry& e = s.spaces[static_cast<size_t>(i)];
        out.text(format_text("%-8.8s          %7.0f\n", field_text(e.diskid).c_str(),
                             static_cast<double>(e.bytes_free())));
        poll_cancel();
        if (p.cancel) {
            end_on_paper(out);
            out.close();
            return 1;
        }
        count_line(out, print_space_heading);
    }
    end_on_paper(out);
    return out.close() ? 0 : 1;
}

long field_number(const std::string& text) {
    // The longest prefix that reads as a decimal number: sign, digits, a fraction and an
    // exponent, as a C library's atof takes it (no hexadecimal, no "inf").
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') i++;
    const size_t start = i;
    auto digits = [&text](size_t& at) {
        size_t from = at;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) at++;
        return at > from;
    };
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) i++;
    bool mantissa = digits(i);
    if (i < text.size() && text[i] == '.') {
        i++;
        mantissa = digits(i) || mantissa;
    }
    if (!mantissa) return 0;
    size_t end = i;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t at = i + 1;
        if (at < text.size() && (text[at] == '-' || text[at] == '+')) at++;
        if (digits(at)) end = at;
    }
    double value = std::strtod(text.substr(start, end - start).c_str(), nullptr);
    if (value >= static_cast<double>(LONG_MAX)) return LONG_MAX;
    if (value <= static_cast<double>(LONG_MIN)) return LONG_MIN;
    return static_cast<long>(value);
}

int ask_lines_per_page() {
    scr_clear();
    scr_puts(1, 1, ATTR_NORMAL, "Enter New Lines/Page");
    scr_attr(1, 22, ATTR_FIELD, 5);
    scr_puts(2, 1, ATTR_NORMAL, "0 Means Continuous Printing");
    field_input(1, 22);   // Esc ends the field like Enter: what stands in it is taken
    long value = field_number(scr_gets(1, 22, 5));
    // The count is a 16-bit one; a figure beyond it means as long a page as it can hold.
    if (value > INT16_MAX) value = INT16_MAX;
    if (value < INT16_MIN) value = INT16_MIN;
    store().lines_per_page = static_cast<int>(value);
    return 0;
}

int show_cancel_hint() {
    scr_clear();
    scr_goto(1, 1);
    scr_puts(12, 26, ATTR_NORMAL, "Press");
    scr_puts(12, 32, ATTR_BRIGHT, "Esc");
    scr_puts(12, 36, ATTR_NORMAL, "To Cancel Printing");
    // A long listing waits for no key, which is when the screen is otherwise shown.
    pc::console().present();
    return 0;
}

int poll_cancel() {
    print_state& p = printing();
    p.cancel = false;
    if (key_ready() && key_get() == KEY_ESC) p.cancel = true;
    return 0;
}

bool space_of(const std::string& diskid, bool last, float& bytes) {
    const record_store& s = store();
    bool found = false;
    for (int i = 0; i <= s.last_space; i++) {
        const space_entry& e = s.spaces[static_cast<size_t>(i)];
        if (field_copy(e.diskid.data(), 8) != diskid) continue;
        bytes = e.bytes_free();
        found = true;
        if (!last) break;
    }
    return found;
}
