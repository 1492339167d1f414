// SPDX-License-Identifier: MIT
#include "host/charset.hh"

#include <gtest/gtest.h>
#include <locale.h>

#include <cstdlib>
#include <string>

#include "pc98/keyboard.hh"

namespace {

using host::TerminalCharset;

TEST(Charset, CodesetNames) {
  const struct {
    const char* name;
    TerminalCharset cs;
  } cases[] = {
      {"UTF-8", TerminalCharset::Utf8},
      {"utf8", TerminalCharset::Utf8},
      {"EUC-JP", TerminalCharset::EucJp},
      {"eucJP", TerminalCharset::EucJp},
      {"SHIFT_JIS", TerminalCharset::ShiftJis},
      {"SJIS", TerminalCharset::ShiftJis},
      {"CP932", TerminalCharset::ShiftJis},
      {"ANSI_X3.4-1968", TerminalCharset::Other},
      {"ISO-8859-1", TerminalCharset::Other},
      {"EUC-KR", TerminalCharset::Other},
      {"", TerminalCharset::Other},
  };
  for (const auto& c : cases) EXPECT_EQ(host::charset_of_codeset(c.name), c.cs) << c.name;
}

// The user's locale decides: the set its name says, also where the system lacks the locale
// (a statically linked program cannot load a locale's data); a name without a set is the C
// library's to say, and one it does not know is C.
TEST(Charset, FromTheLocale) {
  const char* old = std::getenv("LC_ALL");
  const std::string saved = old ? old : "";
  const struct {
    const char* lc_all;
    TerminalCharset cs;
  } cases[] = {
      {"C", TerminalCharset::Other},
      {"C.UTF-8", TerminalCharset::Utf8},
      {"xx_YY.eucJP", TerminalCharset::EucJp},  // no such locale here
      {"ja_JP.SJIS@ext", TerminalCharset::ShiftJis},
      {"xx_YY", TerminalCharset::Other},
      {"de_DE.ISO-8859-1", TerminalCharset::Other},
  };
  for (const auto& c : cases) {
    setenv("LC_ALL", c.lc_all, 1);
    EXPECT_EQ(host::locale_charset(), c.cs) << c.lc_all;
  }
  setenv("LC_ALL", "ja_JP.eucJP", 1);
  if (locale_t l = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0))) {
    freelocale(l);
    EXPECT_EQ(host::locale_charset(), TerminalCharset::EucJp);
  }
  if (old) {
    setenv("LC_ALL", saved.c_str(), 1);
  } else {
    unsetenv("LC_ALL");
  }
}

// What the Japanese sets have, from the glyph tables' CP932 codes; JIS X 0208 only (no NEC or
// IBM rows), half-width katakana in one byte (EUC-JP: SS2 and one).
TEST(Charset, GlyphsInTheJapaneseSets) {
  const struct {
    char32_t cp;
    const char *euc, *sjis;  // nullptr: not in the set
  } cases[] = {
      {U'A', "A", "A"},
      {U'漢', "\xB4\xC1", "\x8A\xBF"},
      {U'━', "\xA8\xAC", "\x84\xAA"},
      {U'α', "\xA6\xC1", "\x83\xBF"},
      {U'ｱ', "\x8E\xB1", "\xB1"},
      {U'①', nullptr, nullptr},  // NEC row 13
      {U'╭', nullptr, nullptr},
      {U'¥', nullptr, nullptr},  // CP932 makes it a backslash: not the same character
      {U'😀', nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.cp));
    for (int twice = 0; twice < 2; ++twice) {  // the second time from what was worked out
      std::string euc, sjis;
      EXPECT_EQ(host::append_encoded(c.cp, TerminalCharset::EucJp, euc), c.euc != nullptr);
      EXPECT_EQ(euc, c.euc ? c.euc : "");
      EXPECT_EQ(host::append_encoded(c.cp, TerminalCharset::ShiftJis, sjis), c.sjis != nullptr);
      EXPECT_EQ(sjis, c.sjis ? c.sjis : "");
    }
  }
  EXPECT_EQ(host::sjis_to_terminal("漢ｱA①", TerminalCharset::EucJp),
            "\xB4\xC1\x8E\xB1"
            "A\xA2\xAE");
  EXPECT_EQ(host::sjis_to_terminal("漢ｱA①", TerminalCharset::ShiftJis),
            "\x8A\xBF\xB1"
            "A\x81\xAC");
  EXPECT_EQ(host::sjis_to_terminal("漢", TerminalCharset::Utf8),
            reinterpret_cast<const char*>(u8"漢"));
}

// Bytes a terminal in each set sends: a character, one cut short (more may come), and bytes
// that are none (dropped whole).
TEST(Charset, CharactersTheTerminalSends) {
  const struct {
    TerminalCharset cs;
    std::string bytes;
    size_t length;
    char32_t cp;
  } cases[] = {
      {TerminalCharset::EucJp, "\xB4\xC1", 2, U'漢'},
      {TerminalCharset::EucJp, "\x8E\xB1", 2, U'ｱ'},
      {TerminalCharset::EucJp, "\xB4", 0, 0},
      {TerminalCharset::EucJp, "\x8F\xB0\xA1", 3, 0},  // JIS X 0212: no Shift-JIS for it
      {TerminalCharset::EucJp,
       "\xB4"
       "A",
       1, 0},
      {TerminalCharset::EucJp, "\x80", 1, 0},
      {TerminalCharset::ShiftJis, "\x8A\xBF", 2, U'漢'},
      {TerminalCharset::ShiftJis, "\xB1", 1, U'ｱ'},
      {TerminalCharset::ShiftJis, "\x8A", 0, 0},
      {TerminalCharset::ShiftJis, "\x8A\x1B", 1, 0},
      {TerminalCharset::Utf8, reinterpret_cast<const char*>(u8"漢"), 3, U'漢'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    char32_t cp = 1;
    EXPECT_EQ(host::decode_terminal_char(c.bytes, 0, c.cs, cp), c.length);
    EXPECT_EQ(cp, c.cp);
  }
}

// Typed in EUC-JP or Shift_JIS, a character reaches the line editor in Shift-JIS.
TEST(Charset, KeysTypedInAJapaneseSet) {
  for (auto [cs, typed] : {std::pair{TerminalCharset::EucJp, std::string("\xB4\xC1\x8E\xB1")},
                           std::pair{TerminalCharset::ShiftJis, std::string("\x8A\xBF\xB1")}}) {
    host::set_terminal_charset(cs);
    host::keyboard_reset();
    host::testing::script_terminal({typed, "z"});
    std::string got;
    for (int i = 0; i < 4; ++i) got += static_cast<char>(host::console_byte(true));
    EXPECT_EQ(got, "漢ｱz");
  }
  host::set_terminal_charset(host::locale_charset());
  host::keyboard_reset();
}

}  // namespace
