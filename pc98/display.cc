// SPDX-License-Identifier: MIT
// The renderer on the real terminal: when it draws, and what it hands over around other
// programs. What it draws is pc98/render.cc's.
#include "pc98/display.hh"
#include "host/env.hh"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "host/charset.hh"
#include "host/clock.hh"
#include "host/probe.hh"
#include "host/process.hh"
#include "host/terminal.hh"
#include "pc98/console.hh"
#include "pc98/keyboard.hh"
#include "pc98/render.hh"
#include "pc98/vram.hh"

namespace host {

namespace {

Renderer g_renderer;
bool g_active = false;       // display_start found a terminal
bool g_own_screen = false;   // drawing on an alternate screen of our own
bool g_screen_shown = true;  // the terminal is large enough to show the screen
bool g_width_forced = false;
bool g_probing = false;  // the start-up probe's answers have not all come yet
TerminalProbe g_probe;
TerminalCharset g_charset = TerminalCharset::Utf8;  // what the screen is drawn in
long g_last_flush_ms = 0;

constexpr long PROGRESS_INTERVAL_MS = 50;

constexpr std::string_view NOT_UTF8 =
    "This terminal is not in UTF-8: set it to UTF-8 and start again.\n"
    "The keys still work: Esc, then y, ends the menu.";

// How far the test text moved the cursor: how ambiguous glyphs are drawn, and whether the
// terminal reads the character set at all.
void take_columns(int columns) {
  const bool utf8_test = !japanese_set(g_charset);
  const int narrow = utf8_test ? 2 : 1;
  if (utf8_test) {
    // A terminal in UTF-8 after all (the locale may say otherwise, as LANG=C in a UTF-8
    // terminal does) shows the screen; any other, the warning alone.
    const bool utf8 = columns == narrow || columns == narrow + 1;
    g_charset = utf8 ? TerminalCharset::Utf8 : TerminalCharset::Other;
    set_terminal_charset(g_charset);
    g_renderer.set_charset(TerminalCharset::Utf8);
    g_renderer.set_warning(utf8 ? std::string_view() : NOT_UTF8);
    if (!utf8) return;
  }
  if (!g_width_forced && (columns == narrow || columns == narrow + 1)) {
    g_renderer.set_ambiguous_width(columns == narrow ? AmbiguousWidth::Narrow
                                                     : AmbiguousWidth::Wide);
  }
}

bool take_probe_answer(int row, int col) {
  if (!g_probing || !g_probe.take_position(row, col)) return false;
  take_columns(g_probe.columns());
  return true;
}

bool take_probe_reply(std::string_view params, char final) {
  if (!g_probing || !g_probe.take_reply(params, final)) return false;
  if (std::string more = g_probe.take_follow_up(); !more.empty()) {
    terminal_write(more);
    g_renderer.forget_colours();  // a terminal that misreads a query may take it for an SGR
  }
  if (g_probe.done()) {
    g_probing = false;
    const TerminalFeatures f = g_probe.features();
    terminal_set_features(f);
    g_renderer.set_sync_output(f.sync_output);
  }
  g_renderer.set_true_black(g_probe.colour0_not_black());
  return true;
}

bool keys_reach_screen() { return g_screen_shown; }

// KAMOT_AMBIGUOUS_WIDTH: narrow or wide; anything else leaves it to the probe. Until it answers:
// narrow in UTF-8; in a Japanese character set, wide, as such terminals draw its double-byte
// characters.
void read_forced_width() {
  const std::optional<std::string> w = get_env("KAMOT_AMBIGUOUS_WIDTH");
  g_width_forced = w == "narrow" || w == "wide";
  bool wide = g_width_forced ? w == "wide" : japanese_set(g_charset);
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
  // The screen is drawn in the locale's character set where that can hold it; a terminal in
  // any other is shown the warning at once (and the screen after all if the probe finds it
  // reads UTF-8).
  g_charset = terminal_charset();
  read_forced_width();
  g_renderer.set_charset(holds_japanese(g_charset) ? g_charset : TerminalCharset::Utf8);
  g_renderer.set_warning(holds_japanese(g_charset) ? std::string_view() : NOT_UTF8);
  // What the terminal has is known from an earlier start of the display in this process.
  g_renderer.set_sync_output(terminal_features().sync_output);
  // KAMOT_PICTURES=under:NUMBER: the launcher has placed a picture under the text, the
  // terminal's picture NUMBER ("under" alone: one whose number is not known).
  const std::string pictures = get_env("KAMOT_PICTURES").value_or("");
  const bool under = pictures == "under" || pictures.starts_with("under:");
  g_renderer.set_keep_pictures(under);
  g_renderer.set_picture(under && pictures.size() > 5 ? static_cast<uint32_t>(std::strtoul(
                                                            pictures.c_str() + 6, nullptr, 10))
                                                      : 0);
  g_screen_shown = Renderer::fits(terminal_size());
  set_key_gate(keys_reach_screen);
  set_cursor_report_hook(take_probe_answer);
  set_reply_hook(take_probe_reply);
  g_probe = TerminalProbe{};
  g_probing = true;
  const std::optional<std::string> term = get_env("TERM");
  terminal_write(
      TerminalProbe::query(g_charset, TerminalProbe::asks_colour0(term ? term->c_str() : nullptr)));
  // (the first frame clears the test text away)
}

void display_flush() {
  std::vector<VramMove> moves = vram_take_moves();
  if (!g_active) return;
  if (terminal_take_resize()) g_renderer.invalidate();
  TerminalSize size = terminal_size();
  g_screen_shown = Renderer::fits(size);
  std::string out = g_renderer.frame(vram(), moves, size);
  if (!out.empty()) terminal_write(out);
  g_last_flush_ms = clock_ms();
}

bool display_progress_due() {
  return g_active && clock_ms() - g_last_flush_ms >= PROGRESS_INTERVAL_MS;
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
  set_reply_hook(nullptr);
  g_active = false;
  g_own_screen = false;
  g_probing = false;
  g_screen_shown = true;
}

}  // namespace host
