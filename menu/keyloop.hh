// SPDX-License-Identifier: MIT
// The menu's key loop: reads one key at a time and dispatches it.
#pragma once

namespace menu {

constexpr int LOOP_QUIT = 1;
constexpr int LOOP_PLAY = 2;
constexpr int LOOP_ENDLESS = 0x12;

int key_loop();
void cursor_up();
void cursor_down();
void next_page();
void previous_page();
void redraw_page();
void run_player();

}  // namespace menu
