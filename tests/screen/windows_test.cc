// SPDX-License-Identifier: MIT
#include "screen/windows.hh"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "pc98/vram.hh"
#include "screen/text.hh"
#include "tests/screen/cells.hh"
#include "tests/support/support.hh"

namespace {

using screen::scr;
using screen::SINGLE_FRAME;
using screen::WindowGeometry;

// Exercises the screen layer's windows by opening, raising, hiding and deleting them, then
// comparing the display memory and the cursor state with copies taken earlier. Both live in
// globals, so the fixture clears them before a test, and the tests that need overlapping windows
// build on a second fixture with fixed rectangles. The usual path is to fill a background, take a
// snapshot, open windows through a helper that gives them distinct contents, change the order of
// the windows, and demand the earlier cells and state back. Expected text is written in Shift-JIS
// literals and converted to UTF-8, the form in which cells are read.
std::string utf(const std::string& sjis) { return testsupport::u8(sjis); }
std::string times(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Gathers what a window has to restore besides its cells into one value, so a single EXPECT_EQ
// covers it. The origin is the index of the first cell inside the frame, not of the frame's
// corner.
auto state() {
  const screen::ScreenState& s = scr();
  return std::make_tuple(s.cur_col, s.cur_row, s.cur_attr, s.fill_char, s.win_width, s.win_height,
                         s.origin);
}

class WindowsTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { screen::close_all_windows(); }

  // The windows go first because closing them writes saved cells back; after the memory reset that
  // would dirty the fresh screen. The cursor state comes last, so nothing done by the closing
  // survives in it.
  static void reset() {
    screen::close_all_windows();
    host::vram_reset();
    screen::screen_reset();
  }

  // A background that shows in both planes whether a cell came back.
  static void background() {
    auto& v = host::vram();
    // 2000 cells are the 25 rows of 80 on page 0. As 80 % 26 is 2, a row starts two letters after
    // the one above it, so cells put back on the wrong row show up.
    for (int i = 0; i < 2000; ++i) {
      v.chars[i] = static_cast<uint16_t>('A' + i % 26);
      // The attribute depends on the row: 0x21 on the first, 0xE1 on the seventh, and 0x21 again
      // on the eighth.
      v.attrs[i] = static_cast<uint16_t>(((i / 80 % 7 + 1) << 5) | 1);
    }
  }

  // Pop-up contents that differ from window to window.
  static screen::WindowRecord* open(int id, WindowGeometry g) {
    // The loop below reads the window's size from scr(), so it relies on the new window having
    // become the current one.
    screen::WindowRecord* w = screen::open_window(id, g, 0xE1, 0xA1, SINGLE_FRAME, "title");
    for (int r = 1; r <= scr().win_height; ++r) {
      screen::locate(1, r);
      // Multiplication and remainder come before the addition: row 1 gets 0x41, row 6 gets 0xE1,
      // and row 7 wraps to 0x21.
      scr().cur_attr = static_cast<uint16_t>(0x21 + r * 0x20 % 0xE0);
      // The cast keeps the low byte for large ids: id 500 in row 1 gives 97 + 500 + 1 = 598, which
      // becomes 86, 'V'.
      std::string row(static_cast<size_t>(scr().win_width), static_cast<char>('a' + id + r));
      screen::put_text(row.c_str());
    }
    // Leaves the cursor away from the 0, 0 of a fresh window, so a state that was merely
    // initialised again cannot pass for a restored one.
    screen::locate(3, 2);
    return w;
  }

  // The outer rectangle of g in snapshot `from`, put over snapshot `onto`.
  static cells::Snapshot with_rect(cells::Snapshot onto, const cells::Snapshot& from,
                                   WindowGeometry g) {
    // Both ends are inclusive, frame included. `onto` is taken by value, so the caller's snapshot
    // stays as it was.
    for (int r = g.top; r <= g.bottom; ++r) {
      for (int c = g.left; c <= g.right; ++c) {
        int i = cells::index(r, c);
        onto.chars[i] = from.chars[i];
        onto.attrs[i] = from.attrs[i];
      }
    }
    return onto;
  }
};

// A macro rather than a function, so that a failure names the line of the test. `want` is
// evaluated again for the message when the comparison fails, so it must be free of side effects.
#define EXPECT_SCREEN(want)                                 \
  do {                                                      \
    auto got_ = cells::snapshot();                          \
    EXPECT_TRUE((want) == got_) << cells::diff(want, got_); \
  } while (0)

TEST_F(WindowsTest, FrameSetFrameCarriesTitlesInTheTopAndBottomLines) {
  const WindowGeometry help{0, 20, 5, 60, 22};
  screen::WindowRecord* w = screen::open_window(5000, help, 0xE1, 0xA1, SINGLE_FRAME,
                                                "\xFD\x0D［ＨＥＬＰ］\n\xFD\x0A<<Hit any Key !!>>");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(screen::window_id(w), 5000);
  EXPECT_EQ(cells::text(5, 20, 41),
            "+" + times("-", 13) + utf("［ＨＥＬＰ］") + times("-", 14) + "+");
  EXPECT_EQ(cells::text(22, 20, 41),
            "+" + times("-", 10) + "<<Hit any Key !!>>" + times("-", 11) + "+");
  // The text starts one column before the frame and ends one after it, so a frame drawn too wide
  // is noticed too.
  for (int r = 6; r <= 21; ++r) {
    EXPECT_EQ(cells::text(r, 19, 43), " |" + std::string(39, ' ') + "| ") << r;
    EXPECT_EQ(cells::attr(r, 20), 0xA1);
    EXPECT_EQ(cells::attr(r, 21), 0xE1);
  }
  for (int c = 20; c <= 60; ++c) EXPECT_EQ(cells::attr(5, c) | cells::attr(22, c), 0xA1) << c;
  // The inside starts at row 6, column 21, which counted from zero is 5 * 80 + 20. Its size is
  // that of the rectangle less one frame cell on each side.
  EXPECT_EQ(state(), std::make_tuple(0, 0, 0xE1, 0x20, 39, 16, 5 * 80 + 20));

  // A title that the top line cuts off never reaches the bottom line, even with an LF later.
  ASSERT_NE(screen::open_window(1, {0, 1, 1, 6, 3}, 0xE1, 0xA1, SINGLE_FRAME, "abcdefgh\nxy"),
            nullptr);
  EXPECT_EQ(cells::text(1, 1, 6), "+abcd+");
  EXPECT_EQ(cells::text(3, 1, 6), "+----+");
}

// A piece is a double-byte character, so the sides cost four columns instead of two: 80 columns
// leave 76 inside, and the first inner cell is at 80 + 2 = 82.
TEST_F(WindowsTest, RuledFrameUsesTwoCellPieces) {
  ASSERT_NE(screen::open_ruled_window(100, {0, 1, 1, 80, 24}, 0xE1, 0x81, "\n"), nullptr);
  EXPECT_EQ(cells::row(1), utf("┏" + times("━", 38) + "┓"));
  EXPECT_EQ(cells::row(24), utf("┗" + times("━", 38) + "┛"));
  EXPECT_EQ(cells::row(12), utf("┃" + std::string(76, ' ') + "┃"));
  EXPECT_EQ(cells::code(1, 1), cells::of_jis(0x2C33));
  // The right half has the code of the left half with the top bit set.
  EXPECT_EQ(cells::code(1, 2), cells::of_jis(0x2C33) | 0x8000);
  EXPECT_EQ(cells::attr(12, 2), 0x81);
  EXPECT_EQ(cells::attr(12, 3), 0xE1);
  EXPECT_EQ(state(), std::make_tuple(0, 0, 0xE1, 0x20, 76, 22, 82));

  struct Case {
    const char* title;
    const char* top;
    const char* bottom;
  };
  // With 20 columns, 16 cells lie between the corners. "abc" leaves 13, so one space and six
  // pieces follow; the 15 letters leave a single cell, too small for the double-byte character,
  // which gives way to a space. The literal after FDh 04h is split because a and b would otherwise
  // be read as further hex digits.
  const Case cases[] = {
      {"ab", "┏ab━━━━━━━┓", "┗━━━━━━━━┛"},
      {"abc", "┏abc ━━━━━━┓", "┗━━━━━━━━┛"},  // an odd rest starts with a space
      {"\xFD\x04"
       "ab",
       "┏━━ab━━━━━┓", "┗━━━━━━━━┛"},
      {"\ta", "┏━━a ━━━━━┓", "┗━━━━━━━━┛"},
      {"abcdefghijklmno漢", "┏abcdefghijklmno ┓", "┗━━━━━━━━┛"},
      {"x\nyz", "┏x ━━━━━━━┓", "┗yz━━━━━━━┛"},
  };
  for (const Case& c : cases) {
    // The id is the same in every case, and opening an id that is still open is refused.
    reset();
    ASSERT_NE(screen::open_ruled_window(101, {0, 1, 1, 20, 3}, 0xE1, 0x81, c.title), nullptr);
    EXPECT_EQ(cells::text(1, 1, 20), utf(c.top)) << utf(c.title);
    EXPECT_EQ(cells::text(3, 1, 20), utf(c.bottom)) << utf(c.title);
  }
}

// FEh n colours title characters only: the line cells that TAB and FDh n put between them are
// frame cells and keep the frame attribute, in both frame kinds.
TEST_F(WindowsTest, TitleColourLeavesTheLineCellsInTheFrameAttribute) {
  // A TAB stands for four line cells and FDh 02h for two. The single frame thus has the corner,
  // ab, four cells, c, two cells, d, eight cells and the corner: 20 in all. The ruled one needs 24
  // columns for the same title, with five pieces after the d.
  const char* title =
      "\xFE\x41"
      "ab\t"
      "c\xFD\x02"
      "d";
  // Which cells of a title line are in the title colour (T) or the frame attribute (F).
  auto colours = [](int row, int first, int n) {
    std::string out;
    for (int col = first; col < first + n; ++col) out += cells::attr(row, col) == 0x41 ? 'T' : 'F';
    return out;
  };
  ASSERT_NE(screen::open_window(1, {0, 1, 1, 20, 3}, 0xE1, 0xA1, SINGLE_FRAME, title), nullptr);
  EXPECT_EQ(cells::text(1, 1, 20), "+ab----c--d--------+");
  EXPECT_EQ(colours(1, 1, 20), "FTTFFFFTFFTFFFFFFFFF");
  ASSERT_NE(screen::open_ruled_window(2, {0, 1, 5, 24, 7}, 0xE1, 0x81, title), nullptr);
  EXPECT_EQ(cells::text(5, 1, 24), utf("┏ab━━c━d━━━━━┓"));
  EXPECT_EQ(colours(5, 1, 24), "FFTTFFFFTFFTFFFFFFFFFFFF");
}

TEST_F(WindowsTest, DrawRuleJoinsVerticalPiecesAboveAndBelow) {
  ASSERT_NE(screen::open_ruled_window(100, {0, 1, 1, 80, 24}, 0xE1, 0x81, "\n"), nullptr);
  // Plants a vertical piece straight into the display memory, both halves. The column has to be
  // odd, since the pieces of a rule in this window start at odd columns.
  auto vertical = [](int row, int col) {
    host::vram().chars[cells::index(row, col)] = cells::of_jis(0x2C27);
    host::vram().chars[cells::index(row, col + 1)] = cells::of_jis(0x2C27) | 0x8000;
  };
  vertical(2, 13);  // above only
  vertical(4, 23);  // below only
  vertical(2, 33);  // both
  vertical(4, 33);
  screen::put_text("some text\nhere");
  // Row 2 of the window is screen row 3, so the planted pieces in rows 2 and 4 are its neighbours.
  // The word "here" on that row is overwritten by the rule.
  screen::draw_rule(2);
  std::string want =
      "┣" + times("━", 5) + "┻" + times("━", 4) + "┳" + times("━", 4) + "╋" + times("━", 22) + "┫";
  EXPECT_EQ(cells::row(3), utf(want));
  for (int c = 1; c <= 80; ++c) EXPECT_EQ(cells::attr(3, c), 0x81) << c;
  EXPECT_EQ(cells::text(2, 1, 11), utf("┃some text"));

  // Only a ruled window has the pieces to join to.
  ASSERT_NE(screen::open_window(500, {0, 4, 5, 68, 10}, 0xE1, 0xA1, SINGLE_FRAME, ""), nullptr);
  const auto before = cells::snapshot();
  screen::draw_rule(1);
  EXPECT_SCREEN(before);
}

TEST_F(WindowsTest, RefusedOpeningsChangeNothing) {
  background();
  ASSERT_NE(open(500, {0, 4, 5, 68, 10}), nullptr);
  const auto screen_before = cells::snapshot();
  const auto state_before = state();
  struct Case {
    const char* what;
    int id;
    WindowGeometry g;
    // Which allocation of the opening fails, counted from 1: the record comes first and the save
    // buffer second. 0 lets both succeed.
    int fail;
  };
  const Case cases[] = {
      {"an id that is open", 500, {0, 10, 10, 30, 20}, 0},
      {"no memory for the record", 501, {0, 10, 10, 30, 20}, 1},
      {"no memory for the save buffer", 501, {0, 10, 10, 30, 20}, 2},
      {"right of column 80", 501, {0, 10, 10, 81, 20}, 0},
      {"below row 25", 501, {0, 10, 10, 30, 26}, 0},
      {"no room for the frame", 501, {0, 10, 10, 10, 20}, 0},
  };
  for (const Case& c : cases) {
    screen::testing::fail_window_allocation(c.fail);
    EXPECT_EQ(screen::open_window(c.id, c.g, 0xE1, 0xA1, SINGLE_FRAME, "x"), nullptr) << c.what;
    // Armed anew, so that the second opener meets the same failure as the first.
    screen::testing::fail_window_allocation(c.fail);
    EXPECT_EQ(screen::open_ruled_window(c.id, c.g, 0xE1, 0x81, "x"), nullptr) << c.what;
    EXPECT_SCREEN(screen_before);
    EXPECT_EQ(state(), state_before) << c.what;
    EXPECT_EQ(screen::window_count(), 1) << c.what;
  }
  // The id refused several times above can now be opened, so no refusal left a record behind.
  EXPECT_NE(screen::open_window(501, {0, 10, 10, 30, 20}, 0xE1, 0xA1, SINGLE_FRAME, ""), nullptr);
}

// Id 0 means the current window, and here there is none. A result of -1 is an unknown id, while 0
// from hiding or deleting means that it worked and no window is current any more.
TEST_F(WindowsTest, UnknownIdsAreReported) {
  EXPECT_EQ(screen::activate_window(0), nullptr);
  EXPECT_EQ(screen::hide_window(0), -1);
  EXPECT_EQ(screen::delete_window(0), -1);
  ASSERT_NE(open(1, {0, 1, 22, 62, 24}), nullptr);
  EXPECT_EQ(screen::activate_window(42), nullptr);
  EXPECT_EQ(screen::hide_window(42), -1);
  EXPECT_EQ(screen::delete_window(42), -1);
  EXPECT_EQ(screen::window_count(), 1);
}

TEST_F(WindowsTest, HiddenWindowComesBackAsItWasLeft) {
  background();
  const auto bare = cells::snapshot();
  ASSERT_NE(open(1, {0, 1, 22, 62, 24}), nullptr);
  // Differs from the 0xE1 given at the opening, so the state has to come from the moment of
  // hiding.
  scr().cur_attr = 0x41;
  const auto shown = cells::snapshot();
  const auto shown_state = state();

  EXPECT_EQ(screen::hide_window(0), 0);  // the only window
  EXPECT_SCREEN(bare);
  EXPECT_EQ(scr().origin, 0);
  // A hidden window is still known, so hiding it again is no error; the result is once more the id
  // of the current window, here none.
  EXPECT_EQ(screen::hide_window(1), 0);  // already hidden

  screen::WindowRecord* w = screen::activate_window(1);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(screen::window_id(w), 1);
  EXPECT_SCREEN(shown);
  EXPECT_EQ(state(), shown_state);
}

// Hiding and deleting must both hand the screen back to the window below and return its id. The
// list text starts at column 3, so the pop-up's left edge at column 4 cuts its first double-byte
// character, and column 3 has to be restored as well.
TEST_F(WindowsTest, PopUpOverTheMainWindowPutsBackItsCellsAndState) {
  ASSERT_NE(screen::open_ruled_window(100, {0, 1, 1, 80, 24}, 0xE1, 0x81, "\n"), nullptr);
  for (int r = 1; r <= 22; ++r) {
    screen::locate(1, r);
    screen::put_text("一覧の行ですabc");
  }
  screen::draw_rule(2);
  screen::locate(5, 7);
  scr().cur_attr = 0xC5;
  const auto main = cells::snapshot();
  const auto main_state = state();

  ASSERT_NE(open(500, {0, 4, 5, 68, 10}), nullptr);
  const auto popup = cells::snapshot();
  const auto popup_state = state();
  EXPECT_EQ(screen::hide_window(0), 100);
  EXPECT_SCREEN(main);
  EXPECT_EQ(state(), main_state);

  ASSERT_NE(screen::activate_window(500), nullptr);
  EXPECT_SCREEN(popup);
  EXPECT_EQ(state(), popup_state);
  EXPECT_EQ(screen::delete_window(0), 100);
  EXPECT_SCREEN(main);
  EXPECT_EQ(state(), main_state);
  EXPECT_EQ(screen::window_count(), 1);
}

// The characters start at odd columns, so a frame from 4 to 67 cuts the pairs 3-4 and 67-68. The
// halves left outside are blanked to code 0, shown as '.', and must return with the rest when the
// window goes.
TEST_F(WindowsTest, EdgesThatCutADoubleByteCharacterLeaveNoHalf) {
  for (int r = 4; r <= 11; ++r) {
    screen::locate(1, r);
    screen::put_text(times("漢", 40).c_str());
  }
  const auto bare = cells::snapshot();
  // Columns 3 and 68 hold the outer halves of the characters the frame cuts.
  ASSERT_NE(open(500, {0, 4, 5, 67, 10}), nullptr);
  for (int r = 5; r <= 10; ++r) {
    EXPECT_EQ(cells::code(r, 3), 0) << r;
    EXPECT_EQ(cells::code(r, 68), 0) << r;
  }
  EXPECT_EQ(cells::text(4, 1, 80), utf(times("漢", 40)));
  EXPECT_EQ(cells::text(11, 1, 80), utf(times("漢", 40)));
  EXPECT_EQ(cells::text(7, 1, 4), utf("漢") + ".|");
  const auto shown = cells::snapshot();

  EXPECT_EQ(screen::hide_window(0), 0);
  EXPECT_SCREEN(bare);
  // With no window shown, id 0 brings back the hidden one.
  ASSERT_NE(screen::activate_window(0), nullptr);
  EXPECT_SCREEN(shown);
  EXPECT_EQ(screen::delete_window(0), 0);
  EXPECT_SCREEN(bare);
}

// Saving one column more on each side must stop at the screen's edges. The cell before the
// rectangle in memory is index 319, the end of row 4, and the one after it is 800, the start of
// row 11; both belong to other rows and must stay untouched.
TEST_F(WindowsTest, WindowAtTheScreenEdgesSavesNoEdgeCells) {
  background();
  // Halves just before and after the rectangle in memory order, on the rows above and below.
  host::vram().chars[cells::index(4, 80)] = cells::of_jis(0x3021);
  host::vram().chars[cells::index(11, 1)] = cells::of_jis(0x3021) | 0x8000;
  const auto bare = cells::snapshot();
  ASSERT_NE(open(600, {0, 1, 5, 80, 10}), nullptr);
  EXPECT_EQ(cells::code(4, 80), cells::of_jis(0x3021));
  EXPECT_EQ(cells::code(11, 1), cells::of_jis(0x3021) | 0x8000);
  EXPECT_EQ(screen::hide_window(0), 0);
  EXPECT_SCREEN(bare);
}

// B and C both overlap A and each other, while D overlaps B at columns 55 to 60 of rows 19 and 20.
// So A is covered directly by two windows, with a further one above them that it does not touch.
class OverlapTest : public WindowsTest {
 protected:
  static constexpr WindowGeometry A{0, 10, 5, 40, 15};
  static constexpr WindowGeometry B{0, 30, 10, 60, 20};
  static constexpr WindowGeometry C{0, 20, 12, 50, 22};
  static constexpr WindowGeometry D{0, 55, 19, 75, 24};  // covers B, not A

  static void open_over_a() {
    open(2, B);
    open(3, C);
    open(4, D);
  }

  // A screen with B, C and D opened over the background without A ever being there.
  static cells::Snapshot without_a() {
    // Resets at both ends: the caller gets an empty window list and can open the same ids again.
    reset();
    background();
    open_over_a();
    auto s = cells::snapshot();
    reset();
    return s;
  }
};

TEST_F(OverlapTest, RaisingACoveredWindowKeepsTheCoveringOnesIntact) {
  const auto expected = without_a();
  background();
  open(1, A);
  const auto a_alone = cells::snapshot();
  const auto a_state = state();
  open_over_a();
  const auto all = cells::snapshot();

  ASSERT_NE(screen::activate_window(1), nullptr);
  // Raising changes A's own rectangle to what it held when A was alone, and no cell outside it.
  EXPECT_SCREEN(with_rect(all, a_alone, A));
  EXPECT_EQ(state(), a_state);
  // D was current before A was raised, so it is current again once A is hidden.
  EXPECT_EQ(screen::hide_window(0), 4);
  EXPECT_SCREEN(expected);
}

TEST_F(OverlapTest, HidingOrDeletingACoveredWindowLeavesTheOthersAsIfItWasNeverThere) {
  const auto expected = without_a();
  for (bool remove : {false, true}) {
    SCOPED_TRACE(remove ? "delete" : "hide");
    reset();
    background();
    open(1, A);
    const auto a_alone = cells::snapshot();
    open_over_a();
    const auto d_state = state();
    // The result is the id of the current window, which is D and not the one taken away.
    EXPECT_EQ(remove ? screen::delete_window(1) : screen::hide_window(1), 4);
    EXPECT_SCREEN(expected);
    EXPECT_EQ(state(), d_state);  // the current window stays
    // Hidden windows still count, deleted ones do not.
    EXPECT_EQ(screen::window_count(), remove ? 3 : 4);
    if (!remove) {
      ASSERT_NE(screen::activate_window(1), nullptr);
      EXPECT_SCREEN(with_rect(expected, a_alone, A));
    }
  }
}

TEST_F(OverlapTest, WindowsApartAreNotCovered) {
  background();
  open(1, {0, 1, 1, 20, 5});
  const auto first_state = state();
  // The first window ends at column 20, or 21 with the extra column, and this one begins at 22.
  open(2, {0, 22, 1, 40, 5});  // two columns apart: not touching the widened rectangle
  const auto both = cells::snapshot();
  ASSERT_NE(screen::activate_window(1), nullptr);
  EXPECT_SCREEN(both);
  EXPECT_EQ(state(), first_state);
  EXPECT_EQ(screen::hide_window(2), 1);
  // Column 22 of row 1 is cell 21 of the background, and 'A' + 21 is 'V'.
  EXPECT_EQ(cells::text(1, 22, 3), "VWX");  // the background came back under it
}

TEST_F(WindowsTest, TheLastShownWindowHidesAndComesBack) {
  background();
  const auto bare = cells::snapshot();
  ASSERT_NE(screen::open_ruled_window(100, {0, 1, 1, 80, 24}, 0xE1, 0x81, "\n"), nullptr);
  screen::put_text("list");
  const auto main = cells::snapshot();
  const auto main_state = state();
  EXPECT_EQ(screen::hide_window(0), 0);
  EXPECT_SCREEN(bare);
  EXPECT_EQ(scr().origin, 0);
  ASSERT_NE(screen::activate_window(0), nullptr);
  EXPECT_SCREEN(main);
  EXPECT_EQ(state(), main_state);
}

TEST_F(WindowsTest, DeletingTheTopSkipsHiddenWindows) {
  background();
  ASSERT_NE(screen::open_ruled_window(100, {0, 1, 1, 80, 24}, 0xE1, 0x81, "\n"), nullptr);
  screen::locate(4, 4);
  const auto main = cells::snapshot();
  const auto main_state = state();
  open(800, {0, 20, 3, 78, 24});
  open(5000, {0, 20, 5, 60, 22});
  EXPECT_EQ(screen::hide_window(800), 5000);  // covered: taken out from under the help
  // Deletes 5000. The next window down, 800, is hidden and has to be passed over, so 100 becomes
  // current.
  EXPECT_EQ(screen::delete_window(0), 100);
  EXPECT_SCREEN(main);
  EXPECT_EQ(state(), main_state);
  EXPECT_EQ(screen::window_count(), 2);

  // The hidden window is the top of the list now, but the main window is current: what is done
  // in it is kept over the next pop-up, whether that is raised, opened or the main one itself.
  screen::locate(9, 7);
  scr().cur_attr = 0xC5;
  const auto later = state();
  // The state to be saved here is that of 100, the current window, and not that of the hidden one
  // on top of the list.
  ASSERT_NE(screen::activate_window(800), nullptr);
  EXPECT_EQ(screen::hide_window(0), 100);
  EXPECT_EQ(state(), later);
  screen::delete_window(800);
  open(5000, {0, 20, 5, 60, 22});
  EXPECT_EQ(screen::hide_window(0), 100);
  EXPECT_EQ(state(), later);
}

TEST_F(WindowsTest, TheCurrentWindowBelowAHiddenTopKeepsItsState) {
  ASSERT_NE(screen::open_ruled_window(100, {0, 1, 1, 80, 24}, 0xE1, 0x81, "\n"), nullptr);
  open(600, {0, 1, 5, 80, 12});
  open(5100, {0, 25, 5, 55, 18});
  EXPECT_EQ(screen::hide_window(0), 600);
  EXPECT_EQ(screen::delete_window(0), 100);  // the hidden help is the top of the list now
  screen::locate(9, 7);
  scr().cur_attr = 0xC5;
  const auto later = state();
  // Raising the window that is already current must not load a state saved earlier over the live
  // one.
  ASSERT_NE(screen::activate_window(100), nullptr);
  EXPECT_EQ(state(), later);
}

TEST_F(WindowsTest, CloseAllPutsBackTheScreenBeforeTheFirstWindow) {
  background();
  const auto bare = cells::snapshot();
  screen::open_ruled_window(100, {0, 1, 1, 80, 24}, 0xE1, 0x81, "\n");
  open(1, {0, 1, 22, 62, 24});
  open(800, {0, 20, 3, 78, 24});
  // Leaves a hidden window between shown ones: closing everything must not put any of its cells on
  // the screen.
  screen::hide_window(0);
  open(5000, {0, 20, 5, 60, 22});
  screen::close_all_windows();
  EXPECT_SCREEN(bare);
  EXPECT_EQ(screen::window_count(), 0);
  EXPECT_EQ(scr().origin, 0);
}

TEST_F(WindowsTest, WindowOnPageOneShowsThatPage) {
  const auto bare = cells::snapshot();
  ASSERT_NE(screen::open_window(10001, {1, 1, 1, 20, 5}, 0xE1, 0xA1, SINGLE_FRAME, "", '*'),
            nullptr);
  EXPECT_EQ(host::vram().displayed_page, 1);
  // Page 1 starts at cell 2048, and 81 more is row 2, column 2, the first cell inside the frame.
  EXPECT_EQ(scr().origin, 2048 + 81);
  EXPECT_EQ(cells::text(2, 1, 20, 1), "|" + times("*", 18) + "|");
  // The window was drawn on page 1 alone; page 0 is still blank behind it.
  EXPECT_EQ(cells::row(2, 0), std::string(80, ' '));
  EXPECT_EQ(screen::hide_window(0), 0);
  EXPECT_EQ(host::vram().displayed_page, 0);
  EXPECT_SCREEN(bare);

  // Below 10000 the fill argument is not taken.
  ASSERT_NE(screen::open_window(7, {0, 1, 1, 20, 5}, 0xE1, 0xA1, SINGLE_FRAME, "", '*'), nullptr);
  EXPECT_EQ(cells::text(2, 1, 20), "|" + std::string(18, ' ') + "|");
}

}  // namespace
