// SPDX-License-Identifier: MIT
// A fresh screen model for the menu's tests: no windows, blank display memory, the console
// writing into it, no keys, the screen state, the editor and the menu state as at start.
#pragma once

#include "menu/state.hh"
#include "pc98/console.hh"
#include "pc98/keyboard.hh"
#include "pc98/vram.hh"
#include "screen/editor.hh"
#include "screen/text.hh"
#include "screen/windows.hh"

inline void fresh_screen_model() {
  screen::close_all_windows();
  host::vram_reset();
  host::console_reset();
  host::console_select(host::ConsoleSink::Display);
  host::keyboard_reset();
  screen::screen_reset();
  screen::editor_reset();
  menu::reset_state();
}
