// Lines of a local text file as Help and List File show them.
#pragma once

#include <cstdio>
#include <string>

constexpr int SHOWN_LINE_MAX = 80;

struct ShownLineReader {
    std::FILE* file = nullptr;
    bool in_long_line = false;   // the last piece was not the end of its line
    bool pending_cr = false;     // a CR read ahead that belongs to the next piece

    // The next piece of at most 80 characters, bit 7 cleared and trailing control
    // characters removed; false at the end of the file. `continued` tells that the piece
    // goes on a line begun by the previous one.
    bool next(std::string& text, bool& continued);
};
