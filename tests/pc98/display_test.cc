// SPDX-License-Identifier: MIT
#include "pc98/display.hh"
#include "tests/support/support.hh"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "host/charset.hh"
#include "host/clock.hh"
#include "host/process.hh"
#include "host/sjis.hh"
#include "host/terminal.hh"
#include "pc98/keyboard.hh"
#include "pc98/vram.hh"

namespace {

std::string U(const char8_t* s) { return reinterpret_cast<const char*>(s); }

using testsupport::left_half;

// Shift-JIS text at a 1-based row and column of a page.
void put(int page, int row, int col, std::string_view sjis, uint8_t attr = 0xE1) {
  testsupport::put_cells(page * host::TextVram::PAGE_CELLS + (row - 1) * 80 + (col - 1), sjis,
                         attr);
}

class RowText : public ::testing::Test {
 protected:
  void SetUp() override { host::vram_reset(); }
};

TEST_F(RowText, ShowsTheDisplayedPageInUtf8) {
  put(0, 3, 1, "ABC漢字ｶﾅ\\");
  put(1, 3, 1, "page one");
  std::string row = host::row_text(3);
  const std::string start = U(u8"ABC漢字ｶﾅ¥");
  EXPECT_EQ(row.substr(0, 17), start);
  EXPECT_EQ(row.substr(17), std::string(70, ' '));  // the rest of the 80 cells
  host::vram().displayed_page = 1;
  EXPECT_EQ(host::row_text(3).substr(0, 8), "page one");
  EXPECT_EQ(host::row_text(0, 3, 4, 4), U(u8"漢字"));
}

TEST_F(RowText, HalvesWithoutTheirPartnerAreBlank) {
  put(0, 1, 1, "漢");
  put(0, 1, 5, "字");
  auto& v = host::vram();
  v.chars[5] = 'x';          // 字 loses its right half
  v.chars[10] = v.chars[1];  // a right half alone
  v.chars[79] = v.chars[0];  // a left half in the last column
  EXPECT_EQ(host::row_text(0, 1, 1, 12), U(u8"漢") + "   x" + std::string(6, ' '));
  EXPECT_EQ(host::row_text(0, 1, 80, 1), " ");
}

TEST_F(RowText, SpansCutWideGlyphsToBlanks) {
  put(0, 2, 1, "a漢b");
  EXPECT_EQ(host::row_text(0, 2, 2, 1), " ");   // the left half alone in the span
  EXPECT_EQ(host::row_text(0, 2, 3, 2), " b");  // the right half alone
  EXPECT_EQ(host::row_text(0, 2, 1, 4), U(u8"a漢b"));
  EXPECT_EQ(host::row_text(0, 2, 79, 5), "  ");  // cut at the row's end
  EXPECT_EQ(host::row_text(0, 26, 1, 5), "");
}

TEST_F(RowText, FramesAndRuledLines) {
  auto& v = host::vram();
  const uint8_t frame[] = {0x9C, 0x95, 0x95, 0x9D};
  for (int i = 0; i < 4; ++i) v.chars[80 + i] = frame[i];
  const uint16_t ruled[] = {0x2C33, 0x2C25, 0x2C37};
  for (int i = 0; i < 3; ++i) {
    v.chars[160 + 2 * i] = left_half(ruled[i]);
    v.chars[161 + 2 * i] = left_half(ruled[i]) | 0x8000;
  }
  // (Expected texts outside the macros, which quote their arguments in CP932.)
  const std::string frame_line = U(u8"╭──╮"), ruled_line = U(u8" ┏━━━┓");
  EXPECT_EQ(host::row_text(0, 2, 1, 4), frame_line);
  EXPECT_EQ(host::row_text(0, 3, 1, 6), ruled_line);
}

TEST_F(RowText, InvisibleCellsAreBlank) {
  put(0, 4, 1, "ab漢", 0xE0);
  EXPECT_EQ(host::row_text(0, 4, 1, 4), "    ");
}

// The glue on a pseudo-terminal: when frames go out, and what happens around other programs.
class DisplayPty : public ::testing::Test {
 protected:
  void SetUp() override {
    struct winsize ws = {25, 80, 0, 0};
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &ws), 0);
    host::testing::use_terminal_fds(slave_, slave_);
    host::set_terminal_charset(host::TerminalCharset::Utf8);
    host::vram_reset();
  }
  void TearDown() override {
    host::display_stop();
    host::keyboard_reset();
    host::testing::use_clock(nullptr);
    unsetenv("KAMOT_AMBIGUOUS_WIDTH");
    host::testing::use_terminal_fds(STDIN_FILENO, STDOUT_FILENO);
    host::set_terminal_charset(host::locale_charset());
    close(master_);
    close(slave_);
  }
  std::string written() { return testsupport::drain_pty(master_); }
  bool raw() {
    termios t;
    tcgetattr(slave_, &t);
    return (t.c_lflag & ICANON) == 0;
  }
  int master_ = -1, slave_ = -1;
};

TEST_F(DisplayPty, FramesResizesChildrenAndTheEnd) {
  put(0, 2, 3, "hello");
  host::display_start();
  EXPECT_TRUE(raw());
  host::display_flush();
  std::string first = written();
  EXPECT_EQ(first.find("\x1b[?1049"), std::string::npos);  // the screen it was given
  EXPECT_NE(first.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(first.find("hello"), std::string::npos);
  host::display_flush();
  EXPECT_EQ(written(), "");

  struct winsize small = {23, 80, 0, 0};
  ioctl(master_, TIOCSWINSZ, &small);
  raise(SIGWINCH);
  host::display_flush();
  EXPECT_NE(written().find("80x23"), std::string::npos);
  struct winsize fits = {25, 80, 0, 0};
  ioctl(master_, TIOCSWINSZ, &fits);
  raise(SIGWINCH);
  host::display_flush();
  EXPECT_NE(written().find("hello"), std::string::npos);

  // Another program gets the terminal as it was and leaves it in an unknown state.
  std::string args[] = {"true"};
  ASSERT_EQ(host::run_and_wait("true", args), 0);
  EXPECT_TRUE(raw());
  std::string around = written();
  EXPECT_NE(around.find("\x1b[?25h"), std::string::npos);
  host::display_flush();
  EXPECT_NE(written().find("hello"), std::string::npos);  // painted again

  host::display_stop();
  EXPECT_FALSE(raw());
  std::string end = written();
  EXPECT_NE(end.find("\x1b[0 q"), std::string::npos);
  EXPECT_NE(end.find("\x1b[?25h"), std::string::npos);
  EXPECT_EQ((around + end).find("\x1b[?1049"), std::string::npos);
}

TEST_F(DisplayPty, AScreenOfItsOwnIsLeftForChildrenAndAtTheEnd) {
  // A program started by itself from a shell: the shell's screen is untouched and comes back
  // with the prompt where it was.
  put(0, 2, 3, "hello");
  host::display_start(true);
  host::display_flush();
  std::string first = written();
  size_t on = first.find("\x1b[?1049h");
  ASSERT_NE(on, std::string::npos);
  EXPECT_LT(on, first.find("hello"));

  std::string args[] = {"true"};
  ASSERT_EQ(host::run_and_wait("true", args), 0);
  std::string around = written();
  size_t off = around.find("\x1b[?1049l");
  ASSERT_NE(off, std::string::npos);
  EXPECT_NE(around.find("\x1b[?1049h", off), std::string::npos);  // and taken again after it
  host::display_flush();
  EXPECT_NE(written().find("hello"), std::string::npos);

  host::display_stop();
  EXPECT_FALSE(raw());
  std::string end = written();
  EXPECT_NE(end.find("\x1b[?1049l"), std::string::npos);
  EXPECT_EQ(end.find("\x1b[?1049h"), std::string::npos);
}

// The terminal answers the start-up probe whenever it likes; the answer, taken among the keys,
// decides how ambiguous glyphs are drawn (wide: a two-cell ruled piece is one glyph) or puts up
// the warning that asks for UTF-8 in place of the screen. A report that is no answer stays a
// key.
TEST_F(DisplayPty, TheProbeAnswerDecidesHowGlyphsAreDrawn) {
  const std::string piece = U(u8"━");
  const struct {
    const char* env;
    const char* answer;
    bool wide, banner;
  } cases[] = {
      {nullptr, "\x1b[2;3R", false, false},  {nullptr, "\x1b[2;4R", true, false},
      {nullptr, "\x1b[2;5R", false, true},   {"wide", "\x1b[2;3R", true, false},
      {"narrow", "\x1b[2;4R", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.answer + 1) + (c.env ? c.env : ""));
    if (c.env) setenv("KAMOT_AMBIGUOUS_WIDTH", c.env, 1);
    host::vram_reset();
    auto& v = host::vram();
    for (int col = 0; col < 6; col += 2) {
      v.chars[5 * 80 + col] = left_half(0x2C25);
      v.chars[5 * 80 + col + 1] = left_half(0x2C25) | 0x8000;
      v.attrs[5 * 80 + col] = v.attrs[5 * 80 + col + 1] = 0x81;
    }
    host::display_start();
    const std::string probe = "\x1b[2H" + U(u8"\u00A9\u03B1") + "\x1b[6n";
    EXPECT_NE(written().find(probe), std::string::npos);
    host::display_flush();
    written();
    std::string answer = std::string(c.answer) + "\x1b[1;2R";  // and Shift+F3
    ASSERT_EQ(write(master_, answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
    EXPECT_EQ(host::key_wait(), 0x6400) << "the report that is no answer is F3";
    host::display_invalidate();  // all of it, as it is drawn now
    host::display_flush();
    std::string out = written();
    size_t pieces = 0;
    for (size_t at = out.find(piece); at != std::string::npos; at = out.find(piece, at + 1))
      ++pieces;
    EXPECT_EQ(pieces, c.banner ? 0u
                      : c.wide ? 3u
                               : 6u)
        << "three pieces, each one glyph or an arm and a glyph";
    EXPECT_EQ(out.find("not in UTF-8") != std::string::npos, c.banner);
    host::display_stop();
    written();
    unsetenv("KAMOT_AMBIGUOUS_WIDTH");
  }
}

// What real terminals answer to the probe (measured under Xvfb: kitty 0.26, st 0.8, xterm 379,
// mlterm 3.9, tmux 3.3a), and a terminal that answers only the device attributes: what each is
// asked next (only what it can be expected to know), the modes it is then sent, and none it did not
// say it has. Keys typed among the answers stay keys.
TEST_F(DisplayPty, TheProbeAnswersDecideWhichModesAreUsed) {
  const std::string xterm_da = "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";
  const std::string mlterm_da = "\x1b[?63;1;2;3;4;6;7;15;18;22;29c";
  const struct {
    const char* name;
    std::string first, asked_next, then;
    host::TerminalFeatures features;
  } cases[] = {
      {"kitty",
       "\x1b[2;3R\x1b[?0u\x1b[?62;c",
       "\x1b[?2026$p\x1b[c",
       "\x1b[?2026;2$y\x1b[?62;c",
       {true, true, false}},
      {"st", "\x1b[2;3R\x1b[?6c", "", "", {false, false, false}},
      {"xterm",
       "\x1b[2;3R" + xterm_da,
       "\x1b[?2026$p\x1b[c",
       "\x1b[?2026;0$y" + xterm_da,
       {false, false, true}},
      {"mlterm",
       "\x1b[2;3R" + mlterm_da,
       "\x1b[?2026$p\x1b[c",
       "\x1b[?2026;0$y" + mlterm_da,
       {false, false, true}},
      {"tmux", "\x1b[2;3R\x1b[?1;2c", "", "", {false, false, false}},
      {"DA only", "\x1b[?1;2c", "", "", {false, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host::testing::use_terminal_fds(slave_, slave_);
    host::keyboard_reset();
    host::vram_reset();
    for (int r = 0; r < 25; ++r) put(0, r + 1, 1, std::string(79, 'x'));  // a frame > 1 KB
    host::display_start();
    const std::string asked = written();
    for (const char* q : {"\x1b[6n", "\x1b[?u", "\x1b[c"})
      EXPECT_NE(asked.find(q), std::string::npos) << q;
    for (const char* q : {"\x1b[>1u", "\x1b[>4;2m", "$p"})
      EXPECT_EQ(asked.find(q), std::string::npos) << "nothing before the answers: " << q;
    const std::string typed = "a" + c.first;
    ASSERT_EQ(write(master_, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    EXPECT_EQ(host::key_wait() & 0xFF, 'a');
    std::string next = written();
    if (c.asked_next.empty()) {
      EXPECT_EQ(next.find("$p"), std::string::npos) << "asked nothing more";
    } else {
      EXPECT_NE(next.find(c.asked_next), std::string::npos) << testing::PrintToString(next);
    }
    const std::string typed2 = c.then + "b";
    ASSERT_EQ(write(master_, typed2.data(), typed2.size()), static_cast<ssize_t>(typed2.size()));
    EXPECT_EQ(host::key_wait() & 0xFF, 'b') << "every answer taken, none a key";
    EXPECT_EQ(host::terminal_features(), c.features);
    const std::string after = next + written();
    EXPECT_EQ(after.find("\x1b[>1u") != std::string::npos, c.features.kitty_keys) << after;
    EXPECT_EQ(after.find("\x1b[>4;2m") != std::string::npos, c.features.modify_other_keys);
    host::display_invalidate();
    host::display_flush();
    EXPECT_EQ(written().find("2026") != std::string::npos, c.features.sync_output)
        << "a whole frame in synchronized output only where the terminal has it";
    host::display_stop();
    const std::string end = written();
    EXPECT_EQ(end.find("2026"), std::string::npos)
        << "no update is left open, and kitty logs an end that has no beginning";
    EXPECT_EQ(end.find("\x1b[<u") != std::string::npos, c.features.kitty_keys);
    EXPECT_EQ(end.find("\x1b[>4;0m") != std::string::npos, c.features.modify_other_keys);
  }
}

// A theme whose colour 0 is not black (xterm.js: #2e3436) gets the PC-98's black as the black
// of the 256 colours; a black colour 0, no answer, or a picture under the text keep SGR 40. st
// is not asked (it logs the question).
TEST_F(DisplayPty, TheBlackIsBlackWhereTheThemesColourZeroIsNot) {
  const struct {
    const char* name;
    std::string answer;
    const char* pictures;
    bool true_black;
  } cases[] = {
      {"dark grey", "\x1b]4;0;rgb:2e2e/3434/3636\x1b\\", nullptr, true},
      {"dark grey, ended by BEL", "\x1b]4;0;rgb:2e/34/36\a", nullptr, true},
      {"black", "\x1b]4;0;rgb:0000/0000/0000\x1b\\", nullptr, false},
      {"no answer", "", nullptr, false},
      {"a picture under the text", "\x1b]4;0;rgb:2e2e/3434/3636\x1b\\", "under:7", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.pictures) setenv("KAMOT_PICTURES", c.pictures, 1);
    host::testing::use_terminal_fds(slave_, slave_);
    host::keyboard_reset();
    host::vram_reset();
    put(0, 3, 3, "hello");
    host::display_start();
    EXPECT_NE(written().find("\x1b]4;0;?\x1b\\"), std::string::npos);
    const std::string typed = "\x1b[2;3R" + c.answer + "\x1b[?1;2ca";
    ASSERT_EQ(write(master_, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    EXPECT_EQ(host::key_wait() & 0xFF, 'a') << "the answer is no key";
    host::display_flush();
    const std::string frame = written();
    EXPECT_EQ(frame.find("48;5;16") != std::string::npos, c.true_black) << frame;
    EXPECT_EQ(frame.find(";40m") != std::string::npos, !c.true_black) << frame;
    host::display_stop();
    unsetenv("KAMOT_PICTURES");
  }
  const char* term = std::getenv("TERM");
  const std::string saved = term ? term : "";
  setenv("TERM", "st-256color", 1);
  host::testing::use_terminal_fds(slave_, slave_);
  host::display_start();
  EXPECT_EQ(written().find("\x1b]4"), std::string::npos);
  host::display_stop();
  if (term) {
    setenv("TERM", saved.c_str(), 1);
  } else {
    unsetenv("TERM");
  }
}

// A picture under the text (the launcher's backdrop, the terminal's picture 7) follows the view:
// placed at the first frame, placed again over 24 rows when the window shrinks to 80x24 and over
// 25 when it grows back, taken off while the window is too small.
TEST_F(DisplayPty, APictureUnderTheTextFollowsTheView) {
  setenv("KAMOT_PICTURES", "under:7", 1);
  put(0, 3, 3, "hello");
  host::display_start();
  host::display_flush();
  const std::string place25 = "\x1b_Ga=p,q=2,C=1,z=-1,c=80,r=25,x=0,y=0,w=640,h=400,i=7,p=1\x1b\\";
  const std::string place24 = "\x1b_Ga=p,q=2,C=1,z=-1,c=80,r=24,x=0,y=16,w=640,h=384,i=7,p=1\x1b\\";
  EXPECT_NE(written().find(place25), std::string::npos);
  host::display_flush();
  EXPECT_EQ(written().find("\x1b_G"), std::string::npos) << "placed once";
  const struct {
    unsigned short cols, rows;
    std::string want;
  } steps[] = {
      {80, 24, place24},
      {100, 30, place25},
      {70, 20, "\x1b_Ga=d,d=i,i=7,q=2\x1b\\"},
      {80, 25, place25},
  };
  for (const auto& st : steps) {
    SCOPED_TRACE(std::to_string(st.cols) + "x" + std::to_string(st.rows));
    struct winsize ws = {st.rows, st.cols, 0, 0};
    ioctl(master_, TIOCSWINSZ, &ws);
    host::display_flush();
    const std::string out = written();
    EXPECT_NE(out.find(st.want), std::string::npos) << testing::PrintToString(out);
    EXPECT_EQ(out.find("\x1b[2J"), std::string::npos) << "no erase that takes the picture away";
  }
  host::display_stop();
  unsetenv("KAMOT_PICTURES");
}

// A terminal in EUC-JP or Shift_JIS (the locale's set) gets the screen in that set from the
// first frame: ruled pieces as one wide glyph until the probe (in that set) says they are
// narrow, and a glyph the set lacks as a stand-in. One in any other set gets the warning alone,
// at once, and the screen after all when the probe finds it reads UTF-8.
TEST_F(DisplayPty, TheScreenInTheTerminalsCharacterSet) {
  const struct {
    host::TerminalCharset cs;
    std::string alpha, kanji, piece;
  } cases[] = {
      {host::TerminalCharset::EucJp, "\xA6\xC1", "\xB4\xC1", "\xA8\xAC"},
      {host::TerminalCharset::ShiftJis, "\x83\xBF", "\x8A\xBF", "\x84\xAA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.cs));
    host::set_terminal_charset(c.cs);
    host::vram_reset();
    put(0, 3, 1, "漢");
    for (int col = 0; col < 6; col += 2) {
      host::vram().chars[5 * 80 + col] = left_half(0x2C25);
      host::vram().chars[5 * 80 + col + 1] = left_half(0x2C25) | 0x8000;
      host::vram().attrs[5 * 80 + col] = host::vram().attrs[5 * 80 + col + 1] = 0x81;
    }
    host::vram().chars[7 * 80] = 0x9C;  // a rounded corner, which JIS X 0208 lacks
    host::vram().attrs[7 * 80] = 0xE1;
    host::display_start();
    EXPECT_NE(written().find("\x1b[2H" + c.alpha + "\x1b[6n"), std::string::npos);
    host::display_flush();
    std::string out = written();
    EXPECT_NE(out.find(c.kanji), std::string::npos);
    auto count = [](const std::string& s, const std::string& what) {
      size_t n = 0;
      for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
      return n;
    };
    EXPECT_EQ(count(out, c.piece), 3u) << "wide until told: each piece one glyph";
    EXPECT_NE(out.find("\x1b[8H\x1b[37m+"), std::string::npos) << "the corner's stand-in";
    EXPECT_EQ(out.find("\xE2"), std::string::npos) << "no UTF-8";
    ASSERT_EQ(write(master_, "\x1b[2;2R\x1b[?1;2cq", 14), 14);
    EXPECT_EQ(host::key_wait() & 0xFF, 'q');
    host::display_flush();
    EXPECT_EQ(count(written(), c.piece), 6u) << "narrow: a piece and its arm";
    host::display_stop();
    written();
  }
  host::set_terminal_charset(host::TerminalCharset::Other);
  host::vram_reset();
  put(0, 3, 1, "漢");
  host::display_start();
  host::display_flush();
  std::string out = written();
  EXPECT_NE(out.find("not in UTF-8"), std::string::npos) << "at once";
  EXPECT_EQ(out.find(U(u8"漢")), std::string::npos) << "alone";
  ASSERT_EQ(write(master_, "\x1b[2;3R\x1b[?1;2cq", 14), 14);
  EXPECT_EQ(host::key_wait() & 0xFF, 'q');
  host::display_flush();
  EXPECT_NE(written().find(U(u8"漢")), std::string::npos) << "the terminal reads UTF-8 after all";
  EXPECT_EQ(host::terminal_charset(), host::TerminalCharset::Utf8);
}

TEST_F(DisplayPty, KeysPressedWhileOnlyTheNoticeShowsAreDropped) {
  put(0, 2, 3, "hello");
  struct winsize small = {23, 80, 0, 0};
  ioctl(master_, TIOCSWINSZ, &small);
  host::display_start();
  host::display_flush();
  EXPECT_NE(written().find("80x23"), std::string::npos);
  ASSERT_EQ(write(master_, "y", 1), 1);
  EXPECT_EQ(host::console_byte(false), -1) << "dropped";
  struct winsize fits = {24, 80, 0, 0};
  ioctl(master_, TIOCSWINSZ, &fits);
  host::display_flush();
  ASSERT_EQ(write(master_, "y", 1), 1);
  EXPECT_EQ(host::console_byte(true), 'y');
}

long g_now_ms = 0;
long test_clock() { return g_now_ms; }

TEST_F(DisplayPty, LongWorkIsShownOnceTheLastFlushIsOld) {
  host::testing::use_clock(test_clock);
  put(0, 2, 3, "hello");
  host::display_start();
  host::display_flush();
  written();
  put(0, 3, 3, "searching");
  g_now_ms += 49;
  host::display_progress();
  EXPECT_EQ(written(), "") << "the last flush is recent";
  g_now_ms += 11;
  host::display_progress();
  EXPECT_NE(written().find("searching"), std::string::npos);
  g_now_ms += 60;
  host::display_progress();
  EXPECT_EQ(written(), "") << "nothing new: nothing written";
}

}  // namespace
