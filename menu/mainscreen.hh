// The main screen: the full-screen list window, its counters and the function-key labels.
#pragma once

#include "menu/state.hh"

namespace menu {

constexpr int MAIN_WINDOW = 100;
constexpr uint8_t NORMAL_ATTR = 0xE1;
constexpr uint8_t BAR_ATTR = 0xC5;

void show_main_window();
void show_key_labels();
void draw_page(int cursor_row);
void draw_row(const EntryRecord& entry, int row);
void show_position(int index);
void show_mark_count();
void show_bar(int row);
void hide_bar(int row);

// A message on row 25: the message line cleared, the colour set, labels_shown cleared, the text.
void bottom_message(int color, const char* text);

}  // namespace menu
