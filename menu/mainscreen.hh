// SPDX-License-Identifier: MIT
// The main screen: the full-screen list window, its counters and the function-key labels.
#pragma once

#include <string>
#include <string_view>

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

// Bytes a message on row 25 may take: one cell less than the row, since a message that reached
// its last cell would wrap and scroll the screen.
constexpr size_t MESSAGE_BYTES = 79;

// A name in the programs' Shift-JIS as a message shows it in at most `room` bytes: whole when it
// fits, else its end behind the mark "...", from a separator where the end that fits holds one
// (.../ddd/KAMOT.DAT).
std::string fit_name_end(std::string_view sjis, size_t room);
// The same for a name as received from the command line or the environment, which comes in the
// system's UTF-8: it is taken into Shift-JIS first (host::internal_name).
std::string shown_name(std::string_view name, size_t room);

}  // namespace menu
