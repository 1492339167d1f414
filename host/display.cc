// The renderer on the real terminal: when it draws, and what it hands over around other
// programs. What it draws is host/render.cc's.
#include "host/display.hh"


#include <cstdint>
#include <cstdlib>
#include <cstring>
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
bool g_screen_shown = true;  // the terminal is large enough to show the screen
bool g_width_forced = false;
bool g_probing = false;  // the start-up probe's answer has not come yet
long g_last_flush_ms = 0;

constexpr long PROGRESS_INTERVAL_MS = 50;

// The probe at row 2, column 1: U+00A9 (neutral: one column in every UTF-8 terminal, two
// characters in any other), U+03B1 (ambiguous), then the cursor-position request.
constexpr int PROBE_ROW = 2;
constexpr std::string_view PROBE = "\x1b[2H\xC2\xA9\xCE\xB1\x1b[6n";
constexpr std::string_view NOT_UTF8 =
    "This terminal is not in UTF-8: set it to UTF-8 and start again.";

bool take_probe_answer(int row, int col) {
  if (!g_probing || row != PROBE_ROW) return false;
  g_probing = false;
  if (col != 3 && col != 4) {
    g_renderer.set_banner(NOT_UTF8);
  } else if (!g_width_forced) {
    g_renderer.set_ambiguous_width(col == 4 ? AmbiguousWidth::Wide : AmbiguousWidth::Narrow);
  }
  return true;
}

bool keys_reach_screen() { return g_screen_shown; }

// KAMOT_AMBIGUOUS_WIDTH: narrow or wide; anything else leaves it to the probe.
void read_forced_width() {
  const char* w = std::getenv("KAMOT_AMBIGUOUS_WIDTH");
  g_width_forced = w && (std::strcmp(w, "narrow") == 0 || std::strcmp(w, "wide") == 0);
  bool wide = g_width_forced && std::strcmp(w, "wide") == 0;
  g_renderer.set_ambiguous_width(wide ? AmbiguousWidth::Wide : AmbiguousWidth::Narrow);
}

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
  read_forced_width();
  g_renderer.set_banner({});
  g_screen_shown = Renderer::fits(terminal_size());
  set_key_gate(keys_reach_screen);
  set_cursor_report_hook(take_probe_answer);
  g_probing = true;
  terminal_write(PROBE);  // the first frame clears it away
}

void display_flush() {
  std::vector<VramMove> moves = vram_take_moves();
  if (!g_active) return;
  if (terminal_take_resize()) g_renderer.invalidate();
  TerminalSize size = terminal_size();
  g_screen_shown = Renderer::fits(size);
  std::string out = g_renderer.frame(vram(), moves, size);
  if (!out.empty()) terminal_write(out);
  g_last_flush_ms = monotonic_ms();
}

bool display_progress_due() {
  return g_active && monotonic_ms() - g_last_flush_ms >= PROGRESS_INTERVAL_MS;
}

void display_progress() {
  if (display_progress_due()) display_flush();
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
  set_key_gate(nullptr);
  set_cursor_report_hook(nullptr);
  g_active = false;
  g_own_screen = false;
  g_probing = false;
  g_screen_shown = true;
}

}  // namespace host
