// The renderer on the real terminal: when it draws, and what it hands over around other
// programs. What it draws is host/render.cc's.
#include "host/display.hh"

#include <string>
#include <vector>

#include "host/console.hh"
#include "host/keyboard.hh"
#include "host/process.hh"
#include "host/render.hh"
#include "host/terminal.hh"
#include "host/vram.hh"

namespace host {

namespace {

Renderer g_renderer;
bool g_active = false;      // display_start found a terminal
bool g_own_screen = false;  // drawing on an alternate screen of our own

// Another program gets the terminal as the user's shell left it.
void before_child() {
  display_flush();
  terminal_write(Renderer::RESET_MODES);
  if (g_own_screen) terminal_session_end();
  terminal_restore();
}

// It may have drawn anything and changed any mode.
void after_child() {
  if (g_own_screen) terminal_session_begin();
  terminal_raw();
  display_invalidate();
}

}  // namespace

void display_start(bool own_screen) {
  console_select(ConsoleSink::Display);
  set_before_wait_hook(display_flush);
  set_child_hooks(before_child, after_child);
  g_active = terminal_available();
  if (!g_active) return;
  g_own_screen = own_screen;
  if (g_own_screen) terminal_session_begin();
  terminal_raw();
  g_renderer.invalidate();
}

void display_flush() {
  std::vector<VramMove> moves = vram_take_moves();
  if (!g_active) return;
  if (terminal_take_resize()) g_renderer.invalidate();
  std::string out = g_renderer.frame(vram(), moves, terminal_size());
  if (!out.empty()) terminal_write(out);
}

void display_invalidate() { g_renderer.invalidate(); }

void display_stop() {
  if (!g_active) return;
  display_flush();
  // What is written after this program (the launcher's texts) continues at the hardware
  // cursor's place, as on the PC-98, whether the cursor is shown or not.
  std::string out(Renderer::RESET_MODES);
  const TextVram& v = vram();
  int cell = v.cursor_cell - (v.displayed_page ? TextVram::PAGE_CELLS : 0);
  if (cell >= 0 && cell < TextVram::ROWS * TextVram::COLS) {
    out += "\x1b[" + std::to_string(cell / TextVram::COLS + 1) + ';' +
           std::to_string(cell % TextVram::COLS + 1) + 'H';
  }
  terminal_write(out);
  if (g_own_screen) terminal_session_end();  // the shell's screen comes back as it was
  terminal_restore();
  set_before_wait_hook(nullptr);
  set_child_hooks(nullptr, nullptr);
  g_active = false;
  g_own_screen = false;
}

}  // namespace host
