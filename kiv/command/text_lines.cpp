#include "kiv/command/text_lines.h"

bool ShownLineReader::next(std::string& text, bool& continued) {
    text.clear();
    continued = in_long_line;
    bool ended = false;   // the end of the line (or of the file) was reached
    bool any = pending_cr;
    if (pending_cr) {
        text += '\r';
        pending_cr = false;
    }
    for (;;) {
        int c = std::fgetc(file);
        if (c == EOF) {
            ended = true;
            break;
        }
        any = true;
        if (c == '\n') {
            ended = true;
            break;
        }
        if (static_cast<int>(text.size()) == SHOWN_LINE_MAX) {
            // The piece is full. A line end right behind it still belongs to it, so that
            // a line of exactly 80 characters is one piece with either line end.
            if (c == '\r') {
                int after = std::fgetc(file);
                if (after == '\n' || after == EOF) {
                    ended = true;
                    break;
                }
                std::ungetc(after, file);
                pending_cr = true;
            } else {
                std::ungetc(c, file);
            }
            break;
        }
        text += static_cast<char>(c & 0x7F);
    }
    if (!any) {
        in_long_line = false;
        return false;
    }
    in_long_line = !ended;
    while (!text.empty() && (static_cast<unsigned char>(text.back()) < 32 || text.back() == 127)) text.pop_back();
    return true;
}
