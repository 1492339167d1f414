// SPDX-License-Identifier: MIT
#include "pc98/keyboard.hh"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/clock.hh"
#include "host/terminal.hh"
#include "pc98/console.hh"
#include "tests/support/support.hh"

namespace {

using host::testing::script_keys;
using host::testing::script_terminal;
using host::testing::ScriptExhausted;

std::string utf8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

int g_pty_master = -1;

class Keyboard : public ::testing::Test {
 protected:
  void SetUp() override {
    host::keyboard_reset();
    host::console_reset();
    host::console_select(host::ConsoleSink::Plain);
    host::testing::capture_console(&out_);
  }
  void TearDown() override {
    host::keyboard_reset();
    host::console_reset();
  }

  testsupport::Utf8Terminal utf8_;  // what the tests type is UTF-8
  // Every console byte that is waiting, without waiting for more.
  std::vector<int> console_bytes() {
    std::vector<int> bytes;
    for (int b; (b = host::console_byte(false)) >= 0;) bytes.push_back(b);
    return bytes;
  }

  std::string out_;
};

struct Case {
  const char* bytes;
  uint16_t code;
  bool shift;
};

// What each terminal family sends for a key, and the KeyCode it must give.
TEST_F(Keyboard, SequencesOfEveryTerminalFamily) {
  const Case cases[] = {
      // arrows: normal and application cursor mode, xterm modifiers, rxvt shifted forms
      {"\x1b[A", 0x3A00, false},
      {"\x1bOA", 0x3A00, false},
      {"\x1b[1;2A", 0x3A00, true},
      {"\x1b[1;5A", 0x3A00, false},
      {"\x1b[a", 0x3A00, true},
      {"\x1b[B", 0x3D00, false},
      {"\x1bOC", 0x3C00, false},
      {"\x1b[D", 0x3B00, false},
      {"\x1bOd", 0x3B00, false},
      // Home and End in all their forms (xterm, VTE, tmux, rxvt)
      {"\x1b[H", 0x3E00, false},
      {"\x1bOH", 0x3E00, false},
      {"\x1b[1~", 0x3E00, false},
      {"\x1b[7~", 0x3E00, false},
      {"\x1b[1;2H", 0x3E00, true},
      {"\x1b[7$", 0x3E00, true},
      {"\x1b[F", 0x3F00, false},
      {"\x1bOF", 0x3F00, false},
      {"\x1b[4~", 0x3F00, false},
      {"\x1b[8~", 0x3F00, false},
      // editing keys
      {"\x1b[2~", 0x3800, false},
      {"\x1b[3~", 0x3900, false},
      {"\x1b[3;2~", 0x3900, true},
      {"\x1b[3^", 0x3900, false},
      {"\x1b[5~", 0x3700, false},
      {"\x1b[6~", 0x3600, false},
      // function keys: SS3, rxvt, Linux console, kitty, modified
      {"\x1bOP", 0x6200, false},
      {"\x1b[11~", 0x6200, false},
      {"\x1b[[A", 0x6200, false},
      {"\x1b[P", 0x6200, false},
      {"\x1b[1;2P", 0x6200, true},
      {"\x1bOR", 0x6400, false},
      {"\x1b[13~", 0x6400, false},
      {"\x1b[1;2R", 0x6400, true},
      {"\x1b[15~", 0x6600, false},
      {"\x1b[[E", 0x6600, false},
      {"\x1b[17~", 0x6700, false},
      {"\x1b[21~", 0x6B00, false},
      // RETURN and SHIFT+RETURN: plain, Ctrl+J, kitty, modifyOtherKeys, keypad
      {"\r", 0x1C0D, false},
      {"\n", 0x1C0D, true},
      {"\x1b[13;2u", 0x1C0D, true},
      {"\x1b[13;5u", 0x1C0D, true},
      {"\x1b[27;2;13~", 0x1C0D, true},
      {"\x1bOM", 0x1C0D, false},
      {"\x1b[57414u", 0x1C0D, false},
      // Esc, Tab, Backspace
      {"\x1b[27u", 0x001B, false},
      {"\t", 0x0F09, false},
      {"\x1b[Z", 0x0F09, true},
      {"\x1b[9;2u", 0x0F09, true},
      {"\x7f", 0x0E08, false},
      {"\x08", 0x0E08, false},
      // characters: the scan code of the PC-98 key, the character as typed
      {" ", 0x3420, false},
      {"i", 0x1769, false},
      {"I", 0x1749, true},
      {"y", 0x1579, false},
      {"Y", 0x1559, true},
      {"n", 0x2E6E, false},
      {"N", 0x2E4E, true},
      {"1", 0x0131, false},
      {"!", 0x0121, true},
      {"0", 0x0A30, false},
      {"-", 0x0B2D, false},
      {"=", 0x0B3D, true},
      {"^", 0x0C5E, false},
      {"\\", 0x0D5C, false},
      {"|", 0x0D7C, true},
      {"@", 0x1A40, false},
      {"~", 0x1A7E, true},
      {"[", 0x1B5B, false},
      {";", 0x263B, false},
      {"+", 0x262B, true},
      {":", 0x273A, false},
      {"*", 0x272A, true},
      {"]", 0x285D, false},
      {"z", 0x297A, false},
      {"m", 0x2F6D, false},
      {",", 0x302C, false},
      {".", 0x312E, false},
      {"/", 0x322F, false},
      {"?", 0x323F, true},
      {"_", 0x335F, false},
      {"q", 0x1071, false},
      {"l", 0x256C, false},
      // Ctrl+letter: legacy, kitty, modifyOtherKeys
      {"\x01", 0x1D01, false},
      {"\x03", 0x2B03, false},
      {"\x1b[97;5u", 0x1D01, false},
      {"\x1b[99;5u", 0x2B03, false},
      {"\x1b[27;5;97~", 0x1D01, false},
      // Alt changes nothing
      {"\x1bi", 0x1769, false},
      {"\x1b[105;3u", 0x1769, false},
      {"\x1b\x1b[A", 0x3A00, false},
      {"\x1b\r", 0x1C0D, false},
  };
  for (const Case& c : cases) {
    host::keyboard_reset();
    script_terminal({c.bytes});
    std::string shown = testing::PrintToString(std::string(c.bytes));
    EXPECT_EQ(host::key_wait(), c.code) << shown;
    EXPECT_EQ(host::key_shift(), c.shift) << shown;
    EXPECT_THROW(host::key_wait(), ScriptExhausted) << shown << " left more keys";
  }
}

// The same bytes are different keys in different terminals; the terminal type's key strings
// decide, and the built-in decoding takes the rest. The capabilities are those of each
// terminal's terminfo entry (as in ncurses 6.4), given here so that the machine's database
// does not matter.
TEST_F(Keyboard, TheTerminalsOwnKeyStringsComeFirst) {
  struct TermCase {
    const char* term;
    std::initializer_list<std::pair<const char*, std::string_view>> caps;
    Case key;
  };
  const std::initializer_list<std::pair<const char*, std::string_view>> st = {
      {"kdch1", "\x1b[3~"}, {"kich1", "\x1b[2~"}, {"khome", "\x1b[1~"},
      {"kend", "\x1b[4~"},  {"kf1", "\x1bOP"},    {"kcuu1", "\x1bOA"}};
  const std::initializer_list<std::pair<const char*, std::string_view>> xterm = {
      {"kdch1", "\x1b[3~"}, {"kf1", "\x1bOP"}, {"kent", "\x1bOM"}, {"khome", "\x1bOH"}};
  const TermCase cases[] = {
      // st, keypad-transmit mode off and on
      {"st-256color", st, {"\x1b[P", 0x3900, false}},
      {"st-256color", st, {"\x1b[4h", 0x3800, false}},
      {"st-256color", st, {"\x1b[3~", 0x3900, false}},
      {"st-256color", st, {"\x1b[2~", 0x3800, false}},
      {"st-256color", st, {"\x1bOP", 0x6200, false}},
      {"st-256color", st, {"\x1b[A", 0x3A00, false}},
      {"st-256color", st, {"\x1b[1;2P", 0x6200, true}},
      // kitty (its entry is not in ncurses' database): the built-in table
      {"xterm-kitty", {}, {"\x1b[P", 0x6200, false}},
      {"xterm-kitty", {}, {"\x1b[4h", 0x3800, false}},
      // keypad Enter, and Konsole's Shift+Enter
      {"xterm-256color", xterm, {"\x1bOM", 0x1C0D, false}},
      {"xterm-256color", xterm, {"\x1b[P", 0x6200, false}},
      {"konsole-256color", {{"kdch1", "\x1b[3~"}}, {"\x1bOM", 0x1C0D, true}},
      // the Linux console's Shift+Tab (ESC TAB is Alt+Tab otherwise), rxvt's Shift+Home
      {"linux", {{"kcbt", "\x1b\t"}, {"kf1", "\x1b[[A"}}, {"\x1b\t", 0x0F09, true}},
      {"", {}, {"\x1b\t", 0x0F09, false}},
      {"rxvt-unicode-256color", {{"kHOM", "\x1b[7$"}}, {"\x1b[7$", 0x3E00, true}},
      // a string longer than any built-in form
      {"odd", {{"kf10", "\x1b[[[Z"}}, {"\x1b[[[Z", 0x6B00, false}},
  };
  for (const TermCase& c : cases) {
    host::keyboard_reset();
    host::testing::use_terminal_keys(c.term, c.caps);
    script_terminal({c.key.bytes});
    std::string shown = c.term + (" " + testing::PrintToString(std::string(c.key.bytes)));
    EXPECT_EQ(host::key_wait(), c.key.code) << shown;
    EXPECT_EQ(host::key_shift(), c.key.shift) << shown;
    EXPECT_THROW(host::key_wait(), ScriptExhausted) << shown << " left more keys";
  }
}

// The same from the machine's terminfo database, where it has the entries.
TEST_F(Keyboard, KeyStringsFromTheRealTerminfoEntry) {
  EXPECT_FALSE(host::testing::use_terminfo_keys("no-such-terminal-type"));
  script_terminal({"\x1b[P"});
  EXPECT_EQ(host::key_wait(), 0x6200);
  if (!host::testing::use_terminfo_keys("linux")) GTEST_SKIP() << "no terminfo entry for linux";
  script_terminal({"\x1b\t", "\x1b[[E"});
  EXPECT_EQ(host::key_wait(), 0x0F09);
  EXPECT_TRUE(host::key_shift()) << "kcbt";
  EXPECT_EQ(host::key_wait(), 0x6600) << "kf5";
  if (!host::testing::use_terminfo_keys("st-256color")) GTEST_SKIP() << "no st-256color entry";
  script_terminal({"\x1b[3~", "\x1b[P", "\x1b[4h", "\x1b[1~"});
  for (uint16_t key : {0x3900, 0x3900, 0x3800, 0x3E00}) EXPECT_EQ(host::key_wait(), key);
}

TEST_F(Keyboard, LoneEscIsToldFromASequenceByTheEndOfTheRead) {
  script_terminal({"\x1b", "\x1b[A", "\x1b", "[A", "\x1b\x1b"});
  EXPECT_EQ(host::key_wait(), 0x001B);
  EXPECT_EQ(host::key_wait(), 0x3A00);
  EXPECT_EQ(host::key_wait(), 0x001B);  // the rest came too late to be a sequence
  EXPECT_EQ(host::key_wait(), 0x1B5B);
  EXPECT_EQ(host::key_wait(), 0x1D41);
  EXPECT_EQ(host::key_wait(), 0x001B);  // Alt+Esc
  EXPECT_THROW(host::key_wait(), ScriptExhausted);
}

TEST_F(Keyboard, UnknownSequencesAreSwallowedWhole) {
  std::string long_one = "\x1b[" + std::string(100, '1') + "y";
  script_terminal({
      "\x1b[24~a",       // F12: no PC-98 key
      "\x1b[?1;2cb",     // a device attributes reply
      "\x1b[<0;10;5Mc",  // a mouse report
      "\x1b[57441ud",    // kitty: a modifier key alone
      "\x1b[97;1:3ue",   // kitty: a key release
      "\x1b[I\x1b[Of",   // focus reports
      "\x1b[1\rg",       // a sequence broken off by a control byte
      "\x1b[1;2",        // unfinished when the bytes stopped
      "h",
      long_one.c_str(),
  });
  for (uint16_t expected : {0x1D61, 0x2D62, 0x2B63, 0x1F64, 0x1265, 0x2066}) {
    EXPECT_EQ(host::key_wait(), expected);
  }
  EXPECT_EQ(host::key_wait(), 0x1C0D);
  EXPECT_EQ(host::key_wait(), 0x2167);
  EXPECT_EQ(host::key_wait(), 0x2268);
  // An endless sequence is abandoned at its cap: the rest is typed, the last key still comes.
  uint16_t last = 0;
  try {
    for (;;) last = host::key_wait();
  } catch (const ScriptExhausted&) {}
  EXPECT_EQ(last, 0x1579);
}

TEST_F(Keyboard, RandomBytesNeverBreakTheDecoder) {
  std::mt19937 rng(11);
  const char* pieces[] = {"\x1b", "\x1b[", "\x1bO", "\x1b[200~", "\x1b[201~",
                          ";",    "27;",   "\xe3",  "u",         "~"};
  for (int round = 0; round < 300; ++round) {
    std::string read;
    for (int n = static_cast<int>(rng() % 40); n > 0; --n) {
      if (rng() % 3 == 0) {
        read += pieces[rng() % std::size(pieces)];
      } else {
        read += static_cast<char>(rng() & 0xFF);
      }
    }
    script_terminal({read});
  }
  script_terminal({"\x1b[201~", "q"});  // whatever state the garbage left, a key gets through
  uint16_t last = 0;
  try {
    for (;;) last = host::key_wait();
  } catch (const ScriptExhausted&) {}
  EXPECT_EQ(last, 0x1071);
}

TEST_F(Keyboard, JapaneseArrivesAsShiftJis) {
  script_terminal({utf8(u8"あ"), utf8(u8"ｱ漢"), utf8(u8"¥")});
  EXPECT_EQ(console_bytes(), std::vector<int>{});  // nothing before it was sent
  EXPECT_EQ(host::console_byte(true), 0x82);
  EXPECT_EQ(host::console_byte(false), 0xA0);  // the trail byte is waiting with it
  EXPECT_EQ(host::console_byte(true), 0xB1);   // half-width katakana: one byte
  EXPECT_EQ(console_bytes(), (std::vector<int>{0x8A, 0xBF}));
  EXPECT_EQ(host::key_wait(), 0x0D5C);  // the yen sign is the yen key
}

TEST_F(Keyboard, JapaneseKeysHaveNoScanCode) {
  script_terminal({utf8(u8"あ")});
  EXPECT_EQ(host::key_wait() >> 8, 0);
}

TEST_F(Keyboard, CharacterOutsideTheCharacterSetRingsAndIsDropped) {
  script_terminal({utf8(u8"😀a")});
  int bells = host::testing::console_bells();
  EXPECT_EQ(host::key_wait(), 0x1D61);
  EXPECT_EQ(host::testing::console_bells(), bells + 1);
  EXPECT_EQ(out_, "");  // the Plain sink stays clean
}

TEST_F(Keyboard, BrokenUtf8IsDropped) {
  script_terminal({"\xe3\x81", "\x80\xffz"});
  EXPECT_EQ(host::key_wait(), 0x297A);
  EXPECT_THROW(host::key_wait(), ScriptExhausted);
}

TEST_F(Keyboard, ControlKeysInTheConsoleView) {
  script_terminal({"\r\n\x1b\x08\x7f\t\x18", "\x1b[13;2u"});
  EXPECT_EQ(host::console_byte(true), 0x0D);
  EXPECT_EQ(console_bytes(), (std::vector<int>{0x0A, 0x08, 0x08, 0x09, 0x18}))
      << "ESC followed by a byte in one read is Alt with that key";
  EXPECT_EQ(host::console_byte(true), 0x0D);
}

TEST_F(Keyboard, LoneEscInTheConsoleViewLeavesNothingWaiting) {
  script_terminal({"\x1b", "x"});
  EXPECT_EQ(host::console_byte(true), 0x1B);
  EXPECT_EQ(host::console_byte(false), -1);  // the next read has not been sent yet
  EXPECT_EQ(host::console_byte(true), 'x');
}

TEST_F(Keyboard, EditingKeysGiveTheirCurrentDefinitions) {
  script_terminal({"\x1b[A\x1b[D\x1b[6~\x1b[2~"});
  EXPECT_EQ(host::console_byte(true), 0x1B);
  EXPECT_EQ(host::console_byte(false), 0x7D);  // up: ESC }
  // A definition changed while the key waits in the queue is the one it gives.
  host::set_key_definition(0x1A, {'a', 'b', 'c', 'd', 'e', 'f'});
  EXPECT_EQ(console_bytes(), (std::vector<int>{'a', 'b', 'c', 'd', 'e', 'f', 0x1B, 0x16}))
      << "left: the new six bytes; Page Down: nothing; INS: ESC 16h";
  host::KeyDefinition d;
  host::get_key_definition(0x1A, d);
  EXPECT_EQ(d, (host::KeyDefinition{'a', 'b', 'c', 'd', 'e', 'f'}));
}

TEST_F(Keyboard, DefaultDefinitionsOfTheElevenKeys) {
  const host::KeyDefinition none{};
  const host::KeyDefinition expected[11] = {none,         none,         {0x1B, 0x16}, {0x1B, 0x07},
                                            {0x1B, 0x7D}, {0x1B, 0x13}, {0x1B, 0x04}, {0x1B, 0x7E},
                                            none,         {0x1B, 0x0A}, none};
  for (int i = 0; i < 11; ++i) {
    host::KeyDefinition d;
    host::get_key_definition(0x15 + i, d);
    EXPECT_EQ(d, expected[i]) << "key number " << 0x15 + i;
  }
  host::KeyDefinition d{1, 2, 3, 4, 5, 6};
  host::get_key_definition(0x20, d);  // not an editing key
  EXPECT_EQ(d, none);
}

TEST_F(Keyboard, ShiftHomeAndFunctionKeysInTheConsoleView) {
  host::set_key_definition(0x1F, {0x1B, 'S'});
  host::set_key_definition(0x1D, {0x1B, 'H'});
  script_terminal({"\x1b[1;2H\x1bOP\x1b[H", "\x1b[15~"});
  EXPECT_EQ(console_bytes(), std::vector<int>{}) << "nothing before the first wait";
  EXPECT_EQ(host::console_byte(true), 0x1B);
  EXPECT_EQ(console_bytes(), (std::vector<int>{'S', 0x1B, 'H'})) << "F1 gives nothing";
  EXPECT_EQ(host::console_byte(false), -1);
}

TEST_F(Keyboard, ScriptedKeysServeBothViews) {
  host::set_key_definition(0x1F, {0x1B, 'S'});
  script_keys({{0x3E00, true}, {0x1749}, {0x6200}, {0x3A00}});
  EXPECT_EQ(host::console_byte(true), 0x1B);
  EXPECT_EQ(host::console_byte(false), 'S');
  EXPECT_EQ(host::console_byte(true), 'I');
  EXPECT_EQ(host::console_byte(true), 0x1B);  // f·1 skipped, up's ESC 7Dh
  EXPECT_EQ(host::console_byte(false), 0x7D);
  EXPECT_THROW(host::key_wait(), ScriptExhausted);
}

// A paste is text for the field being edited (its characters, without its control keys), and
// never a command key or an answer: a pasted "yes" must not confirm a deletion.
TEST_F(Keyboard, PasteIsTextForAFieldNeverACommand) {
  const std::string reads[] = {"\x1b[200~y\r\n\x1b\t" + utf8(u8"あ") + "\x1b[201~n", "\x1b[200~a",
                               "b\x1b[2", "01~\r"};
  script_terminal({reads[0], reads[1], reads[2], reads[3]});
  EXPECT_EQ(host::console_byte(true), 'y');
  EXPECT_EQ(host::console_byte(true), 0x82);
  EXPECT_EQ(host::console_byte(false), 0xA0);
  EXPECT_EQ(host::key_wait(), 0x2E6E);  // after the paste, keys act again
  EXPECT_EQ(host::console_byte(true), 'a');
  EXPECT_EQ(host::console_byte(true), 'b');  // the end marker split over two reads
  EXPECT_EQ(host::key_wait(), 0x1C0D);

  host::keyboard_reset();
  script_terminal({reads[0], reads[1], reads[2], reads[3]});
  EXPECT_EQ(host::key_wait(), 0x2E6E) << "the pasted y and あ are no keys";
  EXPECT_EQ(host::key_wait(), 0x1C0D) << "nor are a and b";
}

// What a terminal sends unasked (colour answers, version strings) never reaches a field: each
// case is the reads, then the keys that must come of them.
TEST_F(Keyboard, TerminalStringsAreSwallowedWhole) {
  struct StringCase {
    std::vector<std::string> reads;  // "" stands for a silence
    std::vector<uint16_t> keys;
  };
  const StringCase cases[] = {
      {{"\x1b]11;rgb:0000/0000/0000\x1b\\a"}, {0x1D61}},          // OSC, ST
      {{"\x1b]10;rgb:ffff/ffff/ffff\ab"}, {0x2D62}},              // OSC, BEL
      {{"\x1bP>|tmux 3.3a\x1b\\c"}, {0x2B63}},                    // DCS
      {{"\x1b_Gi=1;OK\x1b\\d"}, {0x1F64}},                        // APC (kitty graphics)
      {{"\x1b^privacy\x1b\\e"}, {0x1265}},                        // PM
      {{"\x1b]11;rgb:00", "00/0000/0000\x1b", "\\f"}, {0x2066}},  // split over reads
      {{"\x1b]11;rgb:0000\r\x1b[A"}, {0x3A00}},                   // another sequence ends it
      {{"\x1b]11;rgb:0000/00", "", "\r"}, {0x1C0D}},              // no end: a silence ends it
      {{"\x1b]", "", "g"}, {0x285D, 0x2167}},                     // nothing in it: Alt+], then g
      {{"\x1bP", "", "\x1b[B"}, {0x1950, 0x3D00}},                // Alt+P
  };
  for (const StringCase& c : cases) {
    host::keyboard_reset();
    for (const std::string& r : c.reads) {
      if (r.empty()) {
        host::testing::script_silence();
      } else {
        script_terminal({r});
      }
    }
    std::string shown = testing::PrintToString(c.reads);
    for (uint16_t key : c.keys) EXPECT_EQ(host::key_wait(), key) << shown;
    EXPECT_THROW(host::key_wait(), ScriptExhausted) << shown << " left more keys";
  }
}

TEST_F(Keyboard, PasteWithoutItsEndEndsAtASilence) {
  script_terminal({"\x1b[200~abc\r", "de"});
  host::testing::script_silence();
  script_terminal({"\r"});
  for (int c : {'a', 'b', 'c', 'd', 'e'}) EXPECT_EQ(host::console_byte(true), c);
  EXPECT_EQ(host::key_wait(), 0x1C0D) << "RETURN acts again";
}

// Each paste rings the bell once at most, whatever its keys lead to; typed keys ring as before.
TEST_F(Keyboard, APasteRingsTheBellOnce) {
  script_terminal({"\x1b[200~" + utf8(u8"😀😀") + "ab\x1b[201~", "x",
                   "\x1b[200~" + utf8(u8"😀") + "\x1b[201~", "y"});
  const int before = host::testing::console_bells();
  EXPECT_EQ(host::console_byte(true), 'a');
  EXPECT_EQ(host::testing::console_bells(), before + 1) << "two characters not in the set";
  host::console_bell();  // the handling of a pasted key rings too: it is the same paste
  EXPECT_EQ(host::console_byte(true), 'b');
  host::console_bell();
  EXPECT_EQ(host::testing::console_bells(), before + 1);
  EXPECT_EQ(host::key_wait(), 0x2A78);
  host::console_bell();
  EXPECT_EQ(host::testing::console_bells(), before + 2) << "a typed key rings";
  EXPECT_EQ(host::key_wait(), 0x1579);
  EXPECT_EQ(host::testing::console_bells(), before + 3) << "the next paste rings again";
}

TEST_F(Keyboard, FlushDropsWhatWasTypedAheadOnly) {
  script_terminal({"ab", "c"});
  EXPECT_EQ(host::key_wait(), 0x1D61);
  host::key_flush();
  EXPECT_EQ(host::key_wait(), 0x2B63);
}

TEST_F(Keyboard, ShiftIsTheStateOfTheLastKeyTaken) {
  script_keys({{0x1C0D, true}, {0x1C0D}});
  host::key_wait();
  EXPECT_TRUE(host::key_shift());
  host::key_wait();
  EXPECT_FALSE(host::key_shift());
}

int g_waits = 0;
void count_wait() { ++g_waits; }

TEST_F(Keyboard, BeforeWaitHookRunsBeforeEveryWaitOnly) {
  g_waits = 0;
  host::set_before_wait_hook(count_wait);
  script_terminal({"ab", "c"});
  host::key_wait();
  host::key_wait();  // already there: no wait
  host::key_wait();
  EXPECT_EQ(host::console_byte(false), -1);  // does not wait either
  host::set_before_wait_hook(nullptr);
  EXPECT_EQ(g_waits, 2);
}

// ---- The real reading path, on a pseudo-terminal ------------------------------------------

class KeyboardPty : public Keyboard {
 protected:
  void SetUp() override {
    Keyboard::SetUp();
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    host::testing::use_terminal_fds(slave_, slave_);
    host::terminal_raw();
    host::testing::use_terminal_keys("", {});  // whatever $TERM is
    g_pty_master = master_;
  }
  void TearDown() override {
    host::set_resize_hook(nullptr);
    host::set_before_wait_hook(nullptr);
    host::testing::use_clock(nullptr);
    host::terminal_restore();
    host::testing::use_terminal_fds(STDIN_FILENO, STDOUT_FILENO);
    close(master_);
    close(slave_);
    Keyboard::TearDown();
  }
  // Sends bytes as the terminal would and waits until they have reached the program's side.
  void type(std::string_view bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    struct pollfd p = {slave_, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
  }

  int master_ = -1, slave_ = -1;
};

TEST_F(KeyboardPty, DecodesWhatTheTerminalSends) {
  type("\x1b[A");
  EXPECT_EQ(host::key_wait(), 0x3A00);
  type("\x1b");
  EXPECT_EQ(host::key_wait(), 0x001B);  // after the short timeout
  type(utf8(u8"あ"));
  EXPECT_EQ(host::console_byte(true), 0x82);
  EXPECT_EQ(host::console_byte(false), 0xA0);
}

TEST_F(KeyboardPty, ConsoleByteTakesWhatWasSentWithoutWaiting) {
  EXPECT_EQ(host::console_byte(false), -1);
  type("q");
  EXPECT_EQ(host::console_byte(false), 'q');
}

TEST_F(KeyboardPty, FlushDiscardsWhatTheTerminalHasSent) {
  type("ab\x1b[1;2");  // and a sequence cut in the middle, whose rest is still coming
  host::key_flush();
  type("A");
  EXPECT_EQ(host::key_wait(), 0x3A00) << "the rest of the sequence is not typed as text";
  EXPECT_TRUE(host::key_shift());
}

// A pause is the only end a broken paste or string gets. What comes after it is a key again;
// should it be swallowed instead, the last bytes (which end both) show it by their own key.
// The reader goes by a clock of the test's own, on which every wait for a key lasts a second:
// the pause is the input, and nothing sleeps.
long g_now_ms = 0;
long test_clock() { return g_now_ms; }
std::vector<std::string> g_sent_after_waits;  // what the terminal sends during each wait
int g_pty_slave = -1;
void wait_a_second_and_type() {
  g_now_ms += 1000;
  // Every wait here is one the test has bytes for: another would wait for ever.
  if (g_sent_after_waits.empty()) throw std::runtime_error("a wait for a key nobody types");
  const std::string bytes = g_sent_after_waits.front();
  g_sent_after_waits.erase(g_sent_after_waits.begin());
  int before = 0;
  ASSERT_EQ(ioctl(g_pty_slave, FIONREAD, &before), 0);
  ASSERT_EQ(write(g_pty_master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  // Until all of it can be read (the terminal's side passes it on a moment later, also when
  // earlier bytes are already waiting, so that poll cannot tell): checked every millisecond
  // for up to 5 s.
  for (int waiting = before, tries = 0; waiting < before + static_cast<int>(bytes.size());) {
    ASSERT_LT(tries++, 5000) << "the bytes never came through";
    struct timespec ms = {0, 1000000};
    nanosleep(&ms, nullptr);
    ASSERT_EQ(ioctl(g_pty_slave, FIONREAD, &waiting), 0);
  }
}

TEST_F(KeyboardPty, PasteAndStringWithoutTheirEndEndAfterAPause) {
  host::testing::use_clock(test_clock);
  g_pty_slave = slave_;
  type("\x1b[200~ab\r");
  EXPECT_EQ(host::console_byte(true), 'a');
  EXPECT_EQ(host::console_byte(true), 'b');
  host::set_before_wait_hook(wait_a_second_and_type);
  g_sent_after_waits = {"\r", "\x1b[201~z"};
  EXPECT_EQ(host::key_wait(), 0x1C0D);
  EXPECT_EQ(host::key_wait(), 0x297A);
  host::set_before_wait_hook(nullptr);
  type("\x1b]11;rgb:0000/0000/0000");
  host::set_before_wait_hook(wait_a_second_and_type);
  g_sent_after_waits = {"q", "\x1b[201~z"};
  EXPECT_EQ(host::key_wait(), 0x1071);
  EXPECT_EQ(host::key_wait(), 0x297A);
}

int g_resizes = 0;
bool g_raised = false;
void raise_winch_once() {
  if (!g_raised) raise(SIGWINCH);
  g_raised = true;
}
void note_resize() {
  ++g_resizes;
  (void)!write(g_pty_master, "z", 1);
}

TEST_F(KeyboardPty, AResizeWakesTheWaitAndCallsTheHook) {
  g_resizes = 0;
  g_raised = false;
  host::set_before_wait_hook(raise_winch_once);
  host::set_resize_hook(note_resize);
  EXPECT_EQ(host::key_wait(), 0x297A);
  EXPECT_EQ(g_resizes, 1);
}

// Without a resize hook: the wait wakes and the before-wait hook finds the flag still set.
int g_flushes = 0;
bool g_saw_resize = false;
void flush_like_a_renderer() {
  if (g_flushes++ == 0) {
    raise(SIGWINCH);
  } else if (host::terminal_take_resize()) {
    g_saw_resize = true;
    (void)!write(g_pty_master, "z", 1);
  }
}

TEST_F(KeyboardPty, AResizeWakesTheWaitForTheBeforeWaitHook) {
  g_flushes = 0;
  g_saw_resize = false;
  host::set_before_wait_hook(flush_like_a_renderer);
  EXPECT_EQ(host::key_wait(), 0x297A);
  EXPECT_TRUE(g_saw_resize);
}

}  // namespace
