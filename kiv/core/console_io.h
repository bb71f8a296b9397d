// Direct console output and input, as DOS function 06h/07h gave them: bytes through the
// BIOS teletype (BEL rings, CR, LF and BS act, wrap and scroll at the screen's end).
#pragma once

void con_putc(int ch);
void con_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Blanks the cursor's row from the cursor on (attribute 7), the cursor not moved.
void con_blank_rest_of_row();
// CR LF, then the new row blanked: a listing's next line never shows what was under it.
void con_new_line();
// The character pushed back (an extended key's scan code, or con_ungetc's), -1 for none.
struct ConsoleInput {
    int pushed_back = -1;
};
ConsoleInput& console_input();

// Waits for a key; 7 bits, no echo. One character can be pushed back.
int con_getc();
void con_ungetc(int ch);
