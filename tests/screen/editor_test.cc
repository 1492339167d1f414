// SPDX-License-Identifier: MIT
#include "screen/editor.hh"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "pc98/console.hh"
#include "pc98/keyboard.hh"
#include "pc98/vram.hh"
#include "screen/text.hh"
#include "tests/screen/cells.hh"
#include "tests/support/support.hh"

namespace {

using testsupport::u8;

// UTF-8 as the terminal sends it.
std::string term(const char8_t* s) { return reinterpret_cast<const char*>(s); }

constexpr uint8_t FIELD_ATTR = 0xC5;

// The inner row of a window like the comment editor's: frame (1, 22)-(62, 24), 60 cells wide.
constexpr int WINDOW_ORIGIN = 22 * 80 + 1;
constexpr int WINDOW_WIDTH = 60;

class EditorTest : public ::testing::Test {
 protected:
  testsupport::Utf8Terminal utf8_;  // what the tests type is UTF-8
  void SetUp() override { reset(); }
  void reset() {
    host::vram_reset();
    host::console_reset();
    host::keyboard_reset();
    screen::screen_reset();
    screen::editor_reset();
    screen::ScreenState& s = screen::scr();
    s.origin = WINDOW_ORIGIN;
    s.win_width = WINDOW_WIDTH;
    s.win_height = 1;
    // The menu program's console: the hardware cursor is the display memory's.
    host::console_select(host::ConsoleSink::Display);
  }

  static void script(const std::vector<std::string>& reads) {
    for (const std::string& r : reads) host::testing::script_terminal({r});
  }

  static int bells() { return host::testing::console_bells(); }

  // n cells of the field's row from its cell `first` as text (blanks kept).
  static std::string cells(int first, int n) {
    return cells::text(first / 80 + 1, first % 80 + 1, n);
  }

  static std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
};

// RETURN 0Dh, INS ^V, DEL ^G, HELP ^J, left ^S, right ^D, home ^A, end ^F, BS ^H, kill ^K,
// clear ^Y, restart ^U.
struct EditCase {
  const char* what;
  std::string start;  // the buffer (Shift-JIS)
  int length;
  std::vector<std::string> reads;  // what the terminal sends
  uint8_t result;
  std::string text;  // the buffer afterwards
  int bells;
  int cursor;  // the editing cursor at the end, in cells from the field's start
};

// clang-format off
const EditCase EDIT_CASES[] = {
    {"empty buffer, RETURN at once", "", 10, {"\r"}, 0x0D, "", 0, 0},
    {"blanks typed at the end are not text", "", 10, {"a  \r"}, 0x0D, "a", 0, 3},
    {"blanks followed by a letter are text", "", 10, {"a  b\r"}, 0x0D, "a  b", 0, 4},
    {"insert into a full field rings wherever the cursor is", "abcde", 5,
     {"x\x01x\x04\x04x\r"}, 0x0D, "abcde", 3, 2},
    {"overwrite on the last cell inside the text rings", "abcde", 5, {"\x16x\x13y\r"}, 0x0D,
     "abcye", 1, 4},
    {"insert moves the rest right", "abc", 10, {"\x01\x04X\r"}, 0x0D, "aXbc", 0, 2},
    {"overwrite replaces", "abc", 10, {"\x16\x01\x04X\r"}, 0x0D, "aXc", 0, 2},
    {"left steps over a double-byte character and rings at the first cell", "aあb", 10,
     {"\x13\x13\x13\x13\r"}, 0x0D, "aあb", 1, 0},
    {"right steps over a double-byte character and rings past the end", "aあb", 10,
     {"\x01\x04\x04\x04\x04\r"}, 0x0D, "aあb", 1, 4},
    {"end goes after the text", "aあb", 10, {"\x01\x06\r"}, 0x0D, "aあb", 0, 4},
    {"delete takes a double-byte character whole", "aあb", 10, {"\x01\x04\x07\r"}, 0x0D, "ab",
     0, 1},
    {"backspace takes a double-byte character whole", "aあb", 10, {"\x13\x08\r"}, 0x0D, "ab", 0,
     1},
    {"backspace at the first cell rings", "ab", 10, {"\x01\x08\r"}, 0x0D, "ab", 1, 0},
    {"delete past the text end does nothing", "ab", 10, {"\x07\r"}, 0x0D, "ab", 0, 2},
    {"a double-byte character inserted in the middle", "ab", 10, {"\x01\x04", term(u8"あ"), "\r"},
     0x0D, "aあb", 0, 3},
    {"a double-byte character with one cell left rings", "abcd", 5, {term(u8"あ"), "\r"}, 0x0D,
     "abcd", 1, 4},
    {"overwriting a left half blanks its right half", "aあb", 10, {"\x16\x01\x04x\r"}, 0x0D,
     "ax b", 0, 2},
    {"overwriting a left half at the end shortens the text", "aあ", 10, {"\x16\x01\x04x\r"},
     0x0D, "ax", 0, 2},
    {"a double-byte character overwriting a left half", "abい", 10,
     {"\x16\x01\x04", term(u8"あ"), "\r"}, 0x0D, "aあ", 0, 3},
    {"deleting drops the blanks left at the end", "ab  c", 10, {"\x13\x07\r"}, 0x0D, "ab", 0, 4},
    {"kill blanks from the cursor to the end", "abcdef", 10, {"\x01\x04\x04\x0B\r"}, 0x0D, "ab",
     0, 2},
    {"clear empties the field", "abc", 10, {"\x19\r"}, 0x0D, "", 0, 0},
    {"^U shows the starting text again and goes on", "abc", 10, {"xy\x01\x07\x15", "z\r"}, 0x0D,
     "abcz", 0, 4},
    {"a lone ESC shows the starting text and returns 0", "abc", 10, {"xy\x01\x07", "\x1b"}, 0,
     "abc", 0, 3},
    {"control characters without an action are ignored", "", 10, {"a\x02\x0A\x1C" "b\r"}, 0x0D,
     "ab", 0, 2},
    {"the FFh prefix places the cursor and takes the final one", "\xFF\x03" "abcdef", 10,
     {"\x04\x04\r"}, 0x0D, "\xFF\x05" "abcdef", 0, 4},
    {"an FFh cursor of 0 means the last cell", std::string("\xFF\x00" "ab", 4), 10, {"\r"}, 0x0D,
     "\xFF\x0A" "ab", 0, 9},
    {"an FFh cursor on a right half moves onto its left half", "\xFF\x03" "aあ", 10, {"\r"},
     0x0D, "\xFF\x02" "aあ", 0, 1},
    {"Japanese typed as UTF-8 enters as Shift-JIS", "", 10, {term(u8"日本語\r")}, 0x0D,
     "日本語", 0, 6},
    {"a character outside Shift-JIS rings and is left out", "", 10,
     {"a", term(u8"\U0001F600"), "b\r"}, 0x0D, "ab", 1, 2},
    {"a paste keeps to the field", "", 6, {term(u8"日本語です"), "\r"}, 0x0D, "日本語", 2, 4},
    {"a bracketed paste longer than the field rings once for all of it", "", 6,
     {"\x1b[200~" + term(u8"日本語です") + "abc\x1b[201~", "x\r"}, 0x0D, "日本語", 2, 4},
    {"a terminal's answer is not typed", "", 20,
     {"a\x1b]11;rgb:0000/0000/0000\x1b\\b\x1bP>|xterm(388)\x1b", "\\c\r"}, 0x0D, "abc", 0, 3},
};
// clang-format on

TEST_F(EditorTest, EditingTable) {
  for (const EditCase& c : EDIT_CASES) {
    SCOPED_TRACE(c.what);
    reset();
    const bool prefixed = !c.start.empty() && c.start[0] == '\xFF';
    // The buffer as the callers size it, with a guard behind it.
    const size_t size = static_cast<size_t>(c.length) + 1 + (prefixed ? 2 : 0);
    std::vector<char> buffer(size + 4, '\x55');
    std::copy(c.start.begin(), c.start.end(), buffer.begin());
    buffer[c.start.size()] = '\0';
    script(c.reads);

    EXPECT_EQ(screen::edit_line(buffer.data(), c.length, FIELD_ATTR), c.result);

    std::string text(buffer.data(),
                     prefixed ? 2 + std::strlen(buffer.data() + 2) : std::strlen(buffer.data()));
    EXPECT_EQ(u8(text), u8(c.text));
    if (prefixed) {
      EXPECT_EQ(text.substr(0, 2), c.text.substr(0, 2));
    }
    for (size_t i = size; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], '\x55') << "byte " << i;
    EXPECT_EQ(bells(), c.bells);
    EXPECT_EQ(trimmed(cells(WINDOW_ORIGIN, c.length)), u8(c.text.substr(prefixed ? 2 : 0)));
    EXPECT_EQ(host::vram().cursor_cell, WINDOW_ORIGIN + c.cursor);
    EXPECT_FALSE(host::vram().cursor_shown);
    EXPECT_EQ(screen::scr().cur_col, 0);                 // the text cursor stays where it was
    EXPECT_EQ(host::vram().attrs[WINDOW_ORIGIN], 0xE1);  // the field is back in cur_attr
  }
}

// The comment editor's call-out: editing help over the input window, then back to work.
int g_callouts = 0;
bool g_cursor_seen = true;
uint16_t g_field_attr = 0;
int help_callout() {
  ++g_callouts;
  g_cursor_seen = host::vram().cursor_shown;
  g_field_attr = host::vram().attrs[WINDOW_ORIGIN];
  screen::scr().cur_col = 7;  // what a window of its own would do to the screen state
  return 0;
}

TEST_F(EditorTest, CallOutReturningZeroKeepsTextAndCursor) {
  g_callouts = 0;
  EXPECT_EQ(screen::set_edit_callback(20, help_callout), nullptr);
  EXPECT_EQ(screen::set_edit_callback(20, help_callout), help_callout);
  EXPECT_EQ(screen::set_edit_callback(28, help_callout), nullptr);  // not a call-out action
  screen::set_edit_key(0x0A, 20);
  screen::EditKeysInstalled keys;
  char buffer[11] = "ab";
  // left, then End (the HELP key), then ^J.
  script({"\x1b[D", "\x1b[F", "\x0a", "x\r"});
  EXPECT_EQ(screen::edit_line(buffer, 10, FIELD_ATTR), 0x0D);
  EXPECT_EQ(g_callouts, 2);
  EXPECT_FALSE(g_cursor_seen);
  EXPECT_EQ(g_field_attr, FIELD_ATTR);
  EXPECT_STREQ(buffer, "axb");
  EXPECT_EQ(host::vram().cursor_cell, WINDOW_ORIGIN + 2);
}

TEST_F(EditorTest, InsertKeySwitchesShapeAndTheModeCarriesOver) {
  struct Step {
    const char* reads;
    const char* text;         // "abc" edited by the reads
    host::CursorShape shape;  // after the call
  } steps[] = {
      {"\x01X\r", "Xabc", host::CursorShape::Underline},  // the first call inserts
      {"\x16\r", "abc", host::CursorShape::Block},
      {"\x01XY\r", "XYc", host::CursorShape::Block},  // the next call starts in overwrite mode
      {"\x16\x01X\r", "Xabc", host::CursorShape::Underline},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.text);
    char buffer[11] = "abc";
    script({step.reads});
    screen::edit_line(buffer, 10, FIELD_ATTR);
    EXPECT_STREQ(buffer, step.text);
    EXPECT_EQ(host::vram().cursor_shape, step.shape);
  }
}

TEST_F(EditorTest, EditingKeysSendTheirDefinitionsWhileInstalled) {
  host::KeyDefinition before{};
  screen::get_key_definition(0x19, before);
  {
    screen::EditKeysInstalled keys;
    host::KeyDefinition now{};
    screen::get_key_definition(0x19, now);
    EXPECT_EQ(now, (host::KeyDefinition{0x1B, 0x7D}));

    // left, left, DEL, INS, X, then up arrow ends the edit with 7Dh.
    char buffer[11] = "abc";
    script({"\x1b[D", "\x1b[D", "\x1b[3~", "\x1b[2~", "X", "\x1b[A"});
    EXPECT_EQ(screen::edit_line(buffer, 10, FIELD_ATTR), 0x7D);
    EXPECT_STREQ(buffer, "aX");
    script({"\x1b[B"});
    EXPECT_EQ(screen::edit_line(buffer, 10, FIELD_ATTR), 0x7E);
  }
  host::KeyDefinition after{};
  screen::get_key_definition(0x19, after);
  EXPECT_EQ(after, before);
}

TEST_F(EditorTest, FieldIsCutAtTheWindowEdge) {
  screen::scr().cur_col = WINDOW_WIDTH - 5;
  const int edge = WINDOW_ORIGIN + WINDOW_WIDTH;
  host::vram().chars[edge] = '|';
  char buffer[21] = "";
  script({"abcdefg\r"});
  EXPECT_EQ(screen::edit_line(buffer, 20, FIELD_ATTR), 0x0D);
  EXPECT_STREQ(buffer, "abcde");
  EXPECT_EQ(bells(), 2);
  EXPECT_EQ(host::vram().chars[edge], '|');
  EXPECT_EQ(host::vram().attrs[edge], 0xE1);
  EXPECT_EQ(cells(WINDOW_ORIGIN + WINDOW_WIDTH - 5, 5), "abcde");
}

TEST_F(EditorTest, KeyTableChanges) {
  // ^C ends the edit and reports its own byte; an action beyond the table's range is nothing.
  screen::set_edit_key(0x03, 11);
  screen::set_edit_key(0x02, 99);
  char buffer[11] = "";
  script(
      {"a\x02"
       "b\x03"});
  EXPECT_EQ(screen::edit_line(buffer, 10, FIELD_ATTR), 0x03);
  EXPECT_STREQ(buffer, "ab");

  // A whole table: only ^M does anything; ^A is ordinary now and ignored.
  uint8_t table[32] = {};
  table[0x0D] = 11;
  table[0x01] = 200;
  screen::set_edit_key_table(table);
  script({"\x01x\x13y\r"});
  EXPECT_EQ(screen::edit_line(buffer, 10, FIELD_ATTR), 0x0D);
  EXPECT_STREQ(buffer, "abxy");
}

// Actions 14, 15 and 16 move like left, right and backspace but finish at the field's edge; the
// byte after ESC finishes when above 5Fh, is ignored from 20h to 5Fh.
TEST_F(EditorTest, EdgeFinishingActionsAndTheEscPrefix) {
  screen::set_edit_key(0x02, 14);  // ^B
  screen::set_edit_key(0x0E, 15);  // ^N
  screen::set_edit_key(0x0F, 16);  // ^O
  screen::set_key_definition(0x15, {0x1B, 'A'});
  screen::set_key_definition(0x16, {0x1B, 'a'});
  screen::set_key_definition(0x1D, {0x1B, 0x01});
  struct Case {
    const char* what;
    const char* start;
    std::vector<std::string> reads;
    uint8_t result;
    const char* text;
    int cursor;
  };
  const Case cases[] = {
      {"left-or-finish moves left", "abc", {"\x02\x02X\r"}, 0x0D, "aXbc", 2},
      {"left-or-finish at the first cell finishes", "abc", {"\x01Z\x13\x02"}, 0x02, "Zabc", 0},
      {"right-or-finish goes past the text end silently", "ab", {"\x0E\x0EX\r"}, 0x0D, "ab  X", 4},
      {"right-or-finish on the last cell finishes", "abcd", {"\x13\x0E\x0E"}, 0x0E, "abcd", 4},
      {"backspace-or-finish deletes to the left", "abc", {"\x0F\r"}, 0x0D, "ab", 2},
      {"backspace-or-finish at the first cell finishes", "abc", {"\x01\x0F"}, 0x0F, "abc", 0},
      // Page Down, Page Up and Home (key numbers 15h, 16h, 1Dh) send ESC and the byte.
      {"ESC and a byte from 20h to 5Fh is ignored", "ab", {"\x1b[6~", "c\r"}, 0x0D, "abc", 3},
      {"ESC and a byte above 5Fh finishes with it", "ab", {"\x1b[5~"}, 'a', "ab", 2},
      {"ESC and a control byte does its action", "ab", {"\x1b[H", "c\r"}, 0x0D, "cab", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    char buffer[6] = {};
    std::strcpy(buffer, c.start);
    script(c.reads);
    EXPECT_EQ(screen::edit_line(buffer, 5, FIELD_ATTR), c.result);
    EXPECT_STREQ(buffer, c.text);
    EXPECT_EQ(host::vram().cursor_cell, WINDOW_ORIGIN + c.cursor);
    EXPECT_EQ(bells(), 0);
  }
}

}  // namespace
