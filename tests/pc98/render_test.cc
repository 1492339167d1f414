// SPDX-License-Identifier: MIT
#include "pc98/render.hh"
#include "tests/support/support.hh"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "host/sjis.hh"
#include "pc98/display.hh"
#include "pc98/vram.hh"
#include "tests/support/terminal_model.hh"

namespace {

using host::GlyphKind;
using host::TerminalSize;
using host::VramMove;

std::string U(const char8_t* s) { return reinterpret_cast<const char*>(s); }

constexpr int REV = 0x100, BLINK = 0x200, UL = 0x400;  // the fake terminal's SGR flags
constexpr std::string_view SYNC_BEGIN = "\x1b[?2026h", SYNC_END = "\x1b[?2026l";

// A frame without its synchronized-output wrapper.
std::string unwrap(std::string s) {
  if (s.starts_with(SYNC_BEGIN) && s.ends_with(SYNC_END)) {
    s = s.substr(SYNC_BEGIN.size(), s.size() - SYNC_BEGIN.size() - SYNC_END.size());
  }
  return s;
}

// Whether the renderer may write the sequence (a control byte, an escape or control sequence as
// the terminal model read it): only what it is meant to use passes.
void judge(std::string_view seq) {
  const auto b = static_cast<uint8_t>(seq[0]);
  if (b != 0x1B) {
    if (b != '\r' && b != '\n' && b != '\b') ADD_FAILURE() << "control byte " << int(b);
    return;
  }
  if (seq ==
      "\x1b"
      "M")
    return;  // RI
  if (seq.size() < 3 || seq[1] != '[') {
    ADD_FAILURE() << "ESC " << seq.substr(1);
    return;
  }
  const std::string_view p = seq.substr(2, seq.size() - 3);
  const char final = seq.back();
  if (p.find_first_not_of("?; 0123456789") != std::string_view::npos || final < 0x40) {
    ADD_FAILURE() << "CSI " << p << final;
    return;
  }
  std::vector<int> n;  // -1 where a number is left out
  for (size_t at = 0; at <= p.size();) {
    size_t end = std::min(p.find(';', at), p.size());
    std::string_view field = p.substr(at, end - at);
    while (!field.empty() && (field[0] == '?' || field[0] == ' ')) field.remove_prefix(1);
    while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
    n.push_back(field.empty() ? -1 : std::stoi(std::string(field)));
    at = end + 1;
  }
  if (p.starts_with("?")) {
    if (n[0] != 2026 && n[0] != 25) ADD_FAILURE() << "mode " << p << final;
    return;
  }
  if (p.ends_with(" ") && final == 'q') return;  // DECSCUSR
  switch (final) {
    case 'H':
    case 'G':
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 'X':
    case 'r':
      return;
    case 'K':
      EXPECT_LE(n[0], 0) << "CSI " << p << final;
      return;
    case 'J':
      EXPECT_EQ(n[0], 2) << "CSI " << p << final;
      return;
    case 'm':
      for (int v : n) {
        bool known = v <= 0 || (v >= 30 && v <= 37) || v == 39 || (v >= 40 && v <= 47) || v == 49 ||
                     v == 7 || v == 27 || v == 5 || v == 25 || v == 4 || v == 24;
        if (!known) ADD_FAILURE() << "SGR " << v;
      }
      return;
    default:
      ADD_FAILURE() << "CSI " << p << final;
  }
}

// The glyph widths the renderer assumes: double-width glyphs two columns, and with
// `wide_ambiguous` the ambiguous-width ones too, as terminals set up for CJK draw them.
int narrow_ambiguous(char32_t cp) { return host::glyph_kind(cp) == GlyphKind::WideLeft ? 2 : 1; }
int wide_ambiguous(char32_t cp) {
  GlyphKind kind = host::glyph_kind(cp);
  return kind == GlyphKind::WideLeft || kind == GlyphKind::Ambiguous ? 2 : 1;
}

// The tests' terminal model, fed what the renderer writes, failing the test on anything the
// renderer is not meant to write (judge). Rows and columns count from 0 here.
class FakeTerminal {
 public:
  FakeTerminal(int cols, int rows, bool wide = false)
      : model_(rows, cols, wide ? wide_ambiguous : narrow_ambiguous) {
    model_.observe(judge);
  }

  void feed(std::string_view s) {
    model_.feed(s);
    EXPECT_FALSE(model_.mid_sequence()) << "a sequence cut at the end of the bytes";
  }

  // Columns 1..n of a row, as text (a wide glyph once).
  std::string text(int row, int n = 80) const {
    std::string out;
    for (int c = 1; c <= n; ++c) {
      const testsupport::Cell& x = model_.at(row + 1, c);
      if (!x.wide_tail) host::append_utf8(x.ch, out);
    }
    return out;
  }
  // The cell's colour (30-37, 0 the default) | REV | BLINK | UL.
  int sgr_at(int row, int col) const {
    const testsupport::Cell& x = model_.at(row + 1, col + 1);
    return (x.fg < 0 ? 0 : 30 + x.fg) | (x.reverse ? REV : 0) | (x.blink ? BLINK : 0) |
           (x.underline ? UL : 0);
  }
  // The cell's background: 40 black, 0 the terminal's own.
  int bg_at(int row, int col) const {
    const testsupport::Cell& x = model_.at(row + 1, col + 1);
    return x.bg < 0 ? 0 : 40 + x.bg;
  }
  int row() const { return model_.cursor_row() - 1; }
  int col() const { return model_.cursor_col() - 1; }
  bool cursor_visible() const { return model_.cursor_visible(); }
  int cursor_style() const { return model_.cursor_style(); }

 private:
  testsupport::TerminalModel model_;
};

using testsupport::left_half;

// Shift-JIS text into page 0 (0-based row and column), as the screen layer writes it.
void put(int row, int col, std::string_view sjis, uint8_t attr = 0xE1) {
  testsupport::put_cells(row * 80 + col, sjis, attr);
}

void put_piece(int row, int col, uint16_t jis, uint8_t attr = 0x81) {
  auto& v = host::vram();
  v.chars[row * 80 + col] = left_half(jis);
  v.chars[row * 80 + col + 1] = left_half(jis) | 0x8000;
  v.attrs[row * 80 + col] = v.attrs[row * 80 + col + 1] = attr;
}

// Something like the main screen: the ruled frame in green, a heading, a list of 18 rows.
void main_screen() {
  put_piece(0, 0, 0x2C33);
  for (int c = 2; c < 78; c += 2) put_piece(0, c, 0x2C25);
  put_piece(0, 78, 0x2C37);
  for (int r = 1; r < 23; ++r) {
    put_piece(r, 0, 0x2C27);
    put_piece(r, 78, 0x2C27);
  }
  put_piece(23, 0, 0x2C3B);
  for (int c = 2; c < 78; c += 2) put_piece(23, c, 0x2C25);
  put_piece(23, 78, 0x2C3F);
  put(1, 2, "Ｏｒｂデータ再生メニュー (Ver.0.15)");
  const char* names[] = {"MORNING.ORB", "A.ORB", "YORU_NO_UTA.ORB", "TEST12.ORB", "KAZE.ORB"};
  const char* comments[] = {"朝の歌 By.ある人", "短い", "夜の歌（ライブ版）", "テスト曲 No.12",
                            "風 By.作曲者"};
  for (int r = 5; r < 23; ++r) {
    put(r, 2, "  " + std::to_string(r * 7) + " " + names[r % 5]);
    put(r, 24, comments[(r * 3) % 5]);
  }
  put(24, 0, "message line", 0xC1);
}

class Render : public ::testing::Test {
 protected:
  void SetUp() override { host::vram_reset(); }

  // One frame, fed to the fake terminal; the bytes without the synchronized-output wrapper.
  std::string frame(std::vector<VramMove> moves = {}, TerminalSize size = {80, 25}) {
    std::string out = renderer.frame(host::vram(), moves, size);
    bytes = out.size();
    term.feed(out);
    return unwrap(out);
  }

  // The fake terminal shows what row_text says each row is.
  void expect_shown() {
    for (int r = 0; r < 25; ++r) {
      ASSERT_EQ(term.text(r), host::row_text(r + 1)) << "row " << r + 1;
    }
  }

  host::Renderer renderer;
  FakeTerminal term{80, 25};
  size_t bytes = 0;
};

// Every cell of the 80x25 area carries a background of its own (black, or the colour of a
// reversed blank), whatever the terminal's is; what lies beside or below it in a larger
// terminal keeps the terminal's.
void expect_black_screen(const FakeTerminal& t, int cols, int rows, int shown_rows = 25) {
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      bool inside = r < shown_rows && c < 80;
      ASSERT_EQ(t.bg_at(r, c) != 0, inside) << "row " << r + 1 << " column " << c + 1;
    }
  }
}

TEST_F(Render, FirstFramePaintsAllAndAnUnchangedScreenWritesNothing) {
  main_screen();
  std::string first = frame();
  EXPECT_TRUE(first.starts_with("\x1b[0;40m\x1b[r\x1b[H\x1b[2J"));
  expect_shown();
  expect_black_screen(term, 80, 25);
  EXPECT_EQ(term.sgr_at(0, 1), 32);   // frame green
  EXPECT_EQ(term.sgr_at(24, 0), 33);  // message line yellow
  EXPECT_EQ(frame(), "");
  EXPECT_EQ(bytes, 0u);
}

TEST_F(Render, OneChangedCellIsAShortMoveAndTheCell) {
  main_screen();
  frame();
  put(10, 40, "X");
  EXPECT_EQ(frame(), "\x1b[11;41H\x1b[37mX");  // (the message line was the last in yellow)
  put(10, 42, "Y");  // two cells on: the blank between is written again instead of a move
  EXPECT_EQ(frame(), " Y");
  put(11, 43, "Z");  // the cursor is on the next column of the row above
  EXPECT_EQ(frame(), "\x1b[BZ");
  expect_shown();
}

TEST_F(Render, AWideCharacterIsWrittenOnceForItsTwoCells) {
  frame();
  put(3, 10, "漢");
  std::string out = frame();
  const std::string kanji = U(u8"漢");
  EXPECT_EQ(out, "\x1b[4;11H\x1b[37m" + kanji);
  // Its right half changing alone rewrites the whole character: the terminal would blank it.
  host::vram().chars[3 * 80 + 11] = 'x';
  out = frame();
  EXPECT_NE(out.find('x'), std::string::npos);
  expect_shown();
}

// The screen as a terminal that draws ambiguous glyphs `w` shows it, row by row.
std::string drawn_row_text(int row, host::AmbiguousWidth w) {
  host::DrawnRow cells;
  host::draw_row(host::vram(), 0, row, cells, w);
  return host::drawn_text(cells);
}

TEST_F(Render, AmbiguousGlyphsInTerminalsThatDrawThemNarrowOrWide) {
  main_screen();
  // A pop-up frame of one-cell glyphs with a title, over the list.
  auto& v = host::vram();
  const uint8_t popup[] = {0x9C, 0x95, 'A', 0x95, 0x9D};
  for (int i = 0; i < 5; ++i) v.chars[8 * 80 + 10 + i] = popup[i];
  put(9, 10, "α×");  // Greek and a symbol: two-cell characters of ambiguous width
  const struct {
    host::AmbiguousWidth width;
    const char8_t *frame_row, *popup_row, *symbols;
  } cases[] = {
      {host::AmbiguousWidth::Narrow, u8" ┏━━━━", u8"╭─A─╮", u8"α × "},
      {host::AmbiguousWidth::Wide, u8"┏━━", u8"+-A-+", u8"α×"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width == host::AmbiguousWidth::Wide ? "wide" : "narrow");
    bool wide = c.width == host::AmbiguousWidth::Wide;
    FakeTerminal t(80, 25, wide);
    host::Renderer r;
    r.set_ambiguous_width(c.width);
    std::string out = r.frame(v, {}, {80, 25});
    t.feed(out);
    for (int row = 0; row < 25; ++row) {
      ASSERT_EQ(t.text(row), drawn_row_text(row, c.width)) << "row " << row + 1;
    }
    EXPECT_EQ(t.text(0).substr(0, U(c.frame_row).size()), U(c.frame_row));
    EXPECT_NE(t.text(8).find(U(c.popup_row)), std::string::npos) << t.text(8);
    EXPECT_NE(t.text(9).find(U(c.symbols)), std::string::npos) << t.text(9);
    // The corner in the last column stays there, and nothing scrolls.
    EXPECT_EQ(t.text(23).substr(t.text(23).size() - U(u8"┛").size()), U(u8"┛"));
    EXPECT_EQ(t.text(24).substr(0, 12), "message line");
    expect_black_screen(t, 80, 25);
  }
}

TEST_F(Render, ChangingTheAmbiguousWidthRepaints) {
  main_screen();
  frame();
  renderer.set_ambiguous_width(host::AmbiguousWidth::Wide);
  term = FakeTerminal(80, 25, true);
  EXPECT_NE(frame().find("\x1b[2J"), std::string::npos);
  for (int row = 0; row < 25; ++row) {
    ASSERT_EQ(term.text(row), drawn_row_text(row, host::AmbiguousWidth::Wide)) << row + 1;
  }
  EXPECT_EQ(frame(), "");
}

TEST_F(Render, AttributesToSgr) {
  struct Case {
    int colour, ansi;
  } colours[] = {{0, 30}, {1, 34}, {2, 31}, {3, 35}, {4, 32}, {5, 36}, {6, 33}, {7, 37}};
  for (const Case& c : colours) EXPECT_EQ(host::ansi_colour(c.colour), c.ansi) << c.colour;

  // Bit 2 reverse, bit 1 blink, bit 3 underline; bit 0 clear hides the cell.
  struct Attr {
    uint8_t attr;
    int fake_sgr;
  } attrs[] = {{0xE1, 37},      {0xC5, 33 | REV},         {0x43, 31 | BLINK},
               {0x29, 34 | UL}, {0xA7, 36 | REV | BLINK}, {0x85, 32 | REV}};
  int col = 0;
  for (const Attr& a : attrs) put(2, col++, "W", a.attr);
  put(2, col, "H", 0xE0);
  frame();
  for (int i = 0; i < col; ++i) EXPECT_EQ(term.sgr_at(2, i), attrs[i].fake_sgr) << i;
  EXPECT_EQ(term.text(2, col + 1), std::string(col, 'W') + " ");
  expect_shown();
}

// Blanks are erased in their colour: a screen cleared in reverse cyan (the attribute the
// function-key labels leave) or black costs a few bytes, and looks the same.
TEST_F(Render, BlanksAreErasedInTheirColour) {
  main_screen();
  frame();
  auto& v = host::vram();
  for (uint8_t attr : {0xA5, 0xE1}) {
    for (int i = 0; i < 2000; ++i) {
      v.chars[i] = ' ';
      v.attrs[i] = attr;
    }
    std::string out = frame();
    EXPECT_LT(out.size(), 20u) << out;
    EXPECT_NE(out.find("\x1b[2J"), std::string::npos) << out;
    for (int r = 0; r < 25; ++r) {
      for (int c = 0; c < 80; ++c) {
        ASSERT_EQ(term.bg_at(r, c), attr == 0xA5 ? 46 : 40) << r << ' ' << c;
      }
    }
  }
  // A reversed tail of a row, and text after it in black again.
  put(3, 0, "abc", 0xE1);
  for (int c = 3; c < 80; ++c) v.attrs[3 * 80 + c] = 0xA5;
  put(4, 0, "x", 0xE1);
  frame();
  EXPECT_EQ(term.bg_at(3, 79), 46);
  EXPECT_EQ(term.bg_at(3, 1), 40);
  EXPECT_EQ(term.bg_at(4, 0), 40);
  EXPECT_EQ(term.sgr_at(4, 0), 37);
  expect_shown();
}

TEST_F(Render, SgrChangesTakeTheShorterForm) {
  put(0, 0, "a", 0xC5);  // reverse yellow
  put(0, 1, "b", 0xE1);  // white: a reset and the colour is shorter than "27;37"
  put(0, 2, "c", 0xC5);  // only what changes
  put(0, 3, "d", 0xCD);  // underline on top
  std::string out = frame();
  EXPECT_NE(out.find("\x1b[7;33ma\x1b[27;37mb\x1b[7;33mc\x1b[4md"), std::string::npos) << out;
}

TEST_F(Render, ResizeAndInvalidateRepaintEverything) {
  main_screen();
  frame();
  size_t full = bytes;
  FakeTerminal big(100, 30);
  std::string out = renderer.frame(host::vram(), {}, {100, 30});
  big.feed(out);
  EXPECT_NE(out.find("\x1b[2J"), std::string::npos);
  for (int r = 0; r < 25; ++r) EXPECT_EQ(big.text(r), host::row_text(r + 1)) << r;
  EXPECT_EQ(big.text(26, 100), std::string(100, ' '));
  expect_black_screen(big, 100, 30);
  renderer.invalidate();
  term = FakeTerminal(80, 25);
  frame();
  EXPECT_EQ(bytes, full);
  expect_shown();
}

TEST_F(Render, SmallTerminalShowsANoticeUntilItIsLargeEnough) {
  main_screen();
  FakeTerminal small(60, 20);
  std::string out = renderer.frame(host::vram(), {}, {60, 20});
  small.feed(out);
  EXPECT_NE(small.text(0, 60).find("80x24"), std::string::npos) << small.text(0, 60);
  EXPECT_NE(small.text(0, 60).find("60x20"), std::string::npos);
  EXPECT_FALSE(small.cursor_visible());
  EXPECT_EQ(renderer.frame(host::vram(), {}, {60, 20}), "");
  // Too narrow for the whole notice: it is cut, never wrapped.
  FakeTerminal tiny(12, 5);
  tiny.feed(renderer.frame(host::vram(), {}, {12, 5}));
  EXPECT_EQ(tiny.text(1, 12), std::string(12, ' '));
  frame();
  expect_shown();
}

// A terminal that cannot show the screen's text gets the warning alone, in plain ASCII, in a
// window of any size (with the size line where it is too small), and the screen once it is
// taken back.
TEST_F(Render, TheWarningShowsAloneInPlainText) {
  main_screen();
  const std::string warning = "This terminal is not in UTF-8.\nSecond line.";
  for (host::TerminalSize size : {host::TerminalSize{80, 25}, host::TerminalSize{70, 20}}) {
    SCOPED_TRACE(size.cols);
    host::Renderer r;
    FakeTerminal term(size.cols, size.rows);
    term.feed(r.frame(host::vram(), {}, size));
    r.set_warning(warning);
    std::string out = r.frame(host::vram(), {}, size);
    ASSERT_FALSE(out.empty()) << "what was shown is replaced";
    term.feed(out);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](char c) { return (c & 0x80) == 0; })) << out;
    EXPECT_EQ(term.text(0, 30), "This terminal is not in UTF-8.");
    EXPECT_EQ(term.text(1, 12), "Second line.");
    const bool small = size.cols < 80;
    EXPECT_EQ(term.text(2, size.cols).find("80x24") != std::string::npos, small);
    for (int row = small ? 3 : 2; row < size.rows; ++row)
      EXPECT_EQ(term.text(row, size.cols), std::string(size.cols, ' ')) << row;
    EXPECT_EQ(r.frame(host::vram(), {}, size), "") << "nothing new";
    r.set_warning({});
    term.feed(r.frame(host::vram(), {}, size));
    EXPECT_EQ(term.text(small ? 0 : 1, size.cols).find(U(u8"データ")) == std::string::npos, small);
  }
  host::Renderer r;
  r.set_warning("This terminal is not in UTF-8.");
  FakeTerminal tiny(12, 1);  // cut to the window, never wrapped
  tiny.feed(r.frame(host::vram(), {}, {12, 1}));
  EXPECT_EQ(tiny.text(0, 12), "This termina");
}

TEST_F(Render, ScrollingTheListByOneCostsAboutOneRow) {
  main_screen();
  frame();
  auto& v = host::vram();
  // As scroll_rows(5, 22, 1) of the main window: inner rows 5..22 are screen rows 5..22
  // (0-based), inner columns 2..77.
  for (int r = 5; r < 22; ++r) {
    std::copy_n(v.chars.begin() + (r + 1) * 80 + 2, 76, v.chars.begin() + r * 80 + 2);
    std::copy_n(v.attrs.begin() + (r + 1) * 80 + 2, 76, v.attrs.begin() + r * 80 + 2);
  }
  for (int c = 2; c < 78; ++c) v.chars[22 * 80 + c] = ' ';
  put(22, 2, "  999 NEWSONG.ORB  新しいコメント");
  std::string moved = frame({{0, 5, 22, 2, 77, 1}});
  expect_shown();

  // The same row, frame included, written into a blank screen, for comparison.
  host::vram_reset();
  host::Renderer fresh;
  fresh.frame(host::vram(), {}, {80, 25});
  put_piece(22, 0, 0x2C27);
  put(22, 2, "  999 NEWSONG.ORB  新しいコメント");
  put_piece(22, 78, 0x2C27);
  size_t one_row = unwrap(fresh.frame(host::vram(), {}, {80, 25})).size();
  EXPECT_LE(moved.size(), one_row + 20) << moved;
  EXPECT_NE(moved.find("\x1b[6;23r"), std::string::npos);
  // Without the move the 18 rows are written again.
  host::vram_reset();
  main_screen();
  host::Renderer blind;
  blind.frame(host::vram(), {}, {80, 25});
  for (int r = 5; r < 22; ++r) {
    std::copy_n(v.chars.begin() + (r + 1) * 80 + 2, 76, v.chars.begin() + r * 80 + 2);
  }
  EXPECT_GT(blind.frame(host::vram(), {}, {80, 25}).size(), 8 * moved.size());
}

TEST_F(Render, AMoveIsIgnoredWhenRewritingIsCheaper) {
  frame();
  put(5, 0, "a");
  // A move reported for rows that are blank anyway: a scroll region would only cost bytes.
  std::string out = frame({{0, 3, 20, 0, 79, 1}});
  EXPECT_EQ(out.find('r'), std::string::npos) << out;
  expect_shown();
}

TEST_F(Render, TheHardwareCursor) {
  frame();
  auto& v = host::vram();
  v.cursor_shown = true;
  v.cursor_cell = 3 * 80 + 7;
  v.cursor_shape = host::CursorShape::Underline;
  std::string out = frame();
  EXPECT_EQ(out, "\x1b[4;8H\x1b[3 q\x1b[?25h");  // nothing drawn: no synchronized output
  EXPECT_EQ(term.row(), 3);
  EXPECT_EQ(term.col(), 7);
  EXPECT_EQ(term.cursor_style(), 3);
  v.cursor_shape = host::CursorShape::Block;
  EXPECT_EQ(frame(), "\x1b[1 q");
  v.cursor_cell = host::TextVram::PAGE_CELLS + 5;  // on the page that is not shown
  EXPECT_EQ(frame(), "\x1b[?25l");
  v.cursor_cell = 3 * 80 + 7;
  v.cursor_shown = false;
  EXPECT_EQ(frame(), "");
}

TEST_F(Render, ThePageShownIsTheDisplayedOne) {
  frame();
  put(0, 0, "zero");
  auto& v = host::vram();
  for (int i = 0; i < 4; ++i) v.chars[host::TextVram::PAGE_CELLS + i] = "one!"[i];
  frame();
  EXPECT_EQ(term.text(0, 4), "zero");
  v.displayed_page = 1;
  frame();
  EXPECT_EQ(term.text(0, 4), "one!");
}

TEST_F(Render, TwentyFourRowsShowRowsTwoToTwentyFive) {
  main_screen();
  auto& v = host::vram();
  v.cursor_shown = true;
  v.cursor_cell = 10 * 80 + 7;
  FakeTerminal t(80, 24);
  t.feed(renderer.frame(v, {}, {80, 24}));
  for (int r = 0; r < 24; ++r) ASSERT_EQ(t.text(r), host::row_text(r + 2)) << "row " << r + 1;
  EXPECT_EQ(t.row(), 9);  // the cursor shifted with the rows
  EXPECT_EQ(t.col(), 7);
  expect_black_screen(t, 80, 24, 24);
  // The list scrolls inside the view; the hidden row never reaches the terminal.
  for (int r = 5; r < 22; ++r) {
    std::copy_n(v.chars.begin() + (r + 1) * 80 + 2, 76, v.chars.begin() + r * 80 + 2);
  }
  put(0, 10, "hidden");
  std::vector<VramMove> moves = {{0, 5, 22, 2, 77, 1}};
  std::string out = renderer.frame(v, moves, {80, 24});
  t.feed(out);
  EXPECT_NE(out.find("\x1b[5;22r"), std::string::npos) << out;
  EXPECT_EQ(out.find("hidden"), std::string::npos);
  for (int r = 0; r < 24; ++r) ASSERT_EQ(t.text(r), host::row_text(r + 2)) << "row " << r + 1;
  // The cursor on the hidden row is not shown; 25 rows show the whole screen again.
  v.cursor_cell = 5;
  t.feed(renderer.frame(v, {}, {80, 24}));
  EXPECT_FALSE(t.cursor_visible());
  frame();
  expect_shown();
}

// Random screens and row moves: whatever the renderer chooses, the terminal ends up showing
// the screen, in each size and ambiguous width.
// With a picture under the text (kitty), whose ED 2 and scrolled lines would take it away: the
// screen is still shown right, but only by erasing lines and writing cells.
TEST_F(Render, APictureUnderTheTextIsNeverErasedOrScrolled) {
  for (TerminalSize size : {TerminalSize{80, 25}, TerminalSize{80, 24}, TerminalSize{100, 30}}) {
    SCOPED_TRACE(std::to_string(size.cols) + "x" + std::to_string(size.rows));
    host::vram_reset();
    const int top = size.rows == 24 ? 1 : 0;
    host::Renderer r;
    r.set_keep_pictures(true);
    FakeTerminal t(size.cols, size.rows);
    std::string all;
    auto frame = [&](const std::vector<VramMove>& moves) {
      std::string out = r.frame(host::vram(), moves, size);
      t.feed(out);
      all += out;
    };
    main_screen();
    frame({});
    auto& v = host::vram();
    for (int row = 5; row < 22; ++row) {  // the list scrolled by one
      std::copy_n(v.chars.begin() + (row + 1) * 80 + 2, 76, v.chars.begin() + row * 80 + 2);
      std::copy_n(v.attrs.begin() + (row + 1) * 80 + 2, 76, v.attrs.begin() + row * 80 + 2);
    }
    frame({{0, 5, 22, 2, 77, 1}});
    for (int row = top; row < 25; ++row) {
      ASSERT_EQ(t.text(row - top), host::row_text(row + 1)) << "row " << row + 1;
    }
    host::vram_reset();  // all blank: one erase of the screen elsewhere
    frame({});
    // A window too small for the screen for a while: its notice, then the screen again.
    all += r.frame(host::vram(), {}, {60, 20});
    r.invalidate();  // repainted
    main_screen();
    put(7, 2, "  cursor bar", 0xE5);  // reversed white
    frame({});
    for (int row = top; row < 25; ++row) {
      ASSERT_EQ(t.text(row - top), host::row_text(row + 1)) << "row " << row + 1;
    }
    // Every cell black, where the picture shows through; the terminal draws it over every
    // background, a reversed bar's too, so the bar is its colour underlined.
    expect_black_screen(t, size.cols, size.rows, 25 - top);
    for (int row = 0; row < size.rows; ++row) {
      for (int col = 0; col < size.cols; ++col) {
        ASSERT_EQ(t.sgr_at(row, col) & REV, 0) << row << "," << col;
      }
    }
    EXPECT_EQ(t.sgr_at(7 - top, 4), 37 | UL);
    EXPECT_EQ(all.find("\x1b[2J"), std::string::npos);
    EXPECT_EQ(all.find("\x1bM"), std::string::npos);
    EXPECT_EQ(all.find("\x1b"
                       "D"),
              std::string::npos);
    EXPECT_EQ(all.find(";23r"), std::string::npos);
    for (size_t at = all.find('\n'); at != std::string::npos; at = all.find('\n', at + 1))
      ASSERT_EQ(all[at - 1], '\r') << "a line feed that may scroll, at byte " << at;
  }
}

TEST_F(Render, RandomChangesAlwaysEndOnTheScreen) {
  const struct {
    int cols, rows;
    host::AmbiguousWidth width;
  } configs[] = {{80, 25, host::AmbiguousWidth::Narrow},
                 {80, 24, host::AmbiguousWidth::Wide},
                 {100, 30, host::AmbiguousWidth::Narrow}};
  for (const auto& cfg : configs) {
    SCOPED_TRACE(std::to_string(cfg.cols) + "x" + std::to_string(cfg.rows));
    host::vram_reset();
    const bool wide = cfg.width == host::AmbiguousWidth::Wide;
    const int top = cfg.rows == 24 ? 1 : 0;
    host::Renderer renderer;
    renderer.set_ambiguous_width(cfg.width);
    FakeTerminal term(cfg.cols, cfg.rows, wide);
    auto frame = [&](const std::vector<VramMove>& moves) {
      std::string out = renderer.frame(host::vram(), moves, {cfg.cols, cfg.rows});
      term.feed(out);
      return out;
    };
    auto expect_shown = [&] {
      for (int r = top; r < 25; ++r) {
        ASSERT_EQ(term.text(r - top), drawn_row_text(r, cfg.width)) << "row " << r + 1;
      }
      expect_black_screen(term, cfg.cols, cfg.rows, 25 - top);
    };
    std::mt19937 rng(12345);
    auto pick = [&](int n) { return static_cast<int>(rng() % n); };
    const char* texts[] = {"abc", "漢字", "ｶﾅ", "Ａ", " ", "x漢", "①", "α"};
    const uint16_t pieces[] = {0x2C25, 0x2C27, 0x2C33, 0x2A31, 0x2B24, 0x2A66};
    const uint8_t attrs[] = {0xE1, 0xC5, 0x81, 0xA1, 0x85, 0xE0, 0x4B};
    main_screen();
    auto& v = host::vram();
    int scrolled = 0;
    for (int round = 0; round < 300; ++round) {
      std::vector<VramMove> moves;
      for (int k = pick(6); k > 0; --k) {
        int kind = pick(10);
        int row = pick(25), col = pick(79);
        if (kind < 5) {
          put(row, col, texts[pick(8)], attrs[pick(7)]);
        } else if (kind < 7) {
          put_piece(row, col, pieces[pick(6)], attrs[pick(7)]);
        } else if (kind < 8) {
          v.chars[row * 80 + col] = static_cast<uint16_t>(rng());  // anything, halves included
        } else {
          int top = pick(20), bottom = top + 1 + pick(24 - top), n = 1 + pick(bottom - top);
          if (pick(2)) n = -n;
          int left = pick(2) ? 0 : 2, right = pick(2) ? 79 : 77;
          for (int i = 0; i <= bottom - top; ++i) {
            int r = n > 0 ? top + i : bottom - i, from = r + n;
            for (int c = left; c <= right; ++c) {
              bool inside = from >= top && from <= bottom;
              v.chars[r * 80 + c] = inside ? v.chars[from * 80 + c] : ' ';
              v.attrs[r * 80 + c] = inside ? v.attrs[from * 80 + c] : 0xE1;
            }
          }
          moves.push_back({0, top, bottom, left, right, n});
        }
      }
      scrolled += frame(moves).find("\x1b[r") != std::string::npos;
      expect_shown();
      if (HasFatalFailure()) FAIL() << "round " << round;
    }
    EXPECT_GT(scrolled, 10);  // the scroll path was taken, not only rewriting
  }
}

}  // namespace
