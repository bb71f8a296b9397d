// The four menu screens, drawn and dispatched from one table each, and the loop over them.
#pragma once

#include <span>
#include <string>

// What a menu key does: run an operation, or go to another menu (go_to >= 0).
// An item whose operation is not there refuses its key like an unlisted one.
struct menu_item {
    int key;
    int other_key;          // the lower-case letter of a letter key, else 0
    const char* caption;
    int row;
    int col;
    int (*action)();
    int go_to = -1;
};

struct menu_screen {
    const char* heading;
    int heading_row;
    int heading_col;
    int esc_row;            // "Esc" and the caption four columns to its right
    int esc_col;
    const char* esc_caption;
    int (*esc_action)();
    int esc_go_to;
    std::span<const menu_item> items;
};

enum { MENU_MAIN = 0, MENU_SORT = 1, MENU_DISPLAY = 2, MENU_MISC = 3 };

struct menu_loop_state {
    int menu_state = MENU_MAIN;
    bool title_shown = false;
    std::string dos_command;     // the last DOS command typed, offered again
};

menu_loop_state& menus();

// The screen of a menu state; any state but the four known ones is the main menu.
const menu_screen& menu_for(int state);

void draw_menu(int state);
void draw_main_menu();
void draw_sort_menu();
void draw_display_menu();
void draw_misc_menu();
void show_version();

// One pass of the menu loop: draw, read a key, dispatch it.
void menu_step();
[[noreturn]] void menu_loop();

int change_drive();
int run_dos_command();
int end_program();
