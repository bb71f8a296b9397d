#include "kiv/command/text_lines.h"

bool ShownLineReader::next(std::string& text, bool& continued) {
    text.clear();
    continued = in_long_line;
    int c = 0;
    bool ended = false;
    while ((c = std::fgetc(file)) != EOF) {
        if (c == '\n') {
            ended = true;
            break;
        }
        text += static_cast<char>(c & 0x7F);
        if (static_cast<int>(text.size()) == SHOWN_LINE_MAX) {
            // A line of exactly 80 characters is one piece, not one and an empty one.
            int after = std::fgetc(file);
            if (after == '\n' || after == EOF) ended = true;
            else std::ungetc(after, file);
            break;
        }
    }
    if (text.empty() && !ended && c == EOF) {
        in_long_line = false;
        return false;
    }
    in_long_line = !ended && c != EOF;
    while (!text.empty() && (static_cast<unsigned char>(text.back()) < 32 || text.back() == 127)) text.pop_back();
    return true;
}
