// SPDX-License-Identifier: MIT
#include "host/sjis.hh"

#include <gtest/gtest.h>

#include "tests/support/support.hh"

using testsupport::sj;
using testsupport::u8;

TEST(Sjis, LiteralsAreShiftJis) {
  // The build turns narrow literals into CP932: "ソ" is 83h 5Ch.
  std::string_view so = "ソ";
  ASSERT_EQ(so.size(), 2u);
  EXPECT_EQ(static_cast<uint8_t>(so[0]), 0x83);
  EXPECT_EQ(static_cast<uint8_t>(so[1]), 0x5C);
  EXPECT_EQ(u8("空っぽや"), reinterpret_cast<const char*>(u8"空っぽや"));
  EXPECT_EQ(sj(reinterpret_cast<const char*>(u8"空っぽや")), "空っぽや");
}

TEST(Sjis, SeparatorsWalkByCharacters) {
  struct Case {
    std::string path;
    size_t expected;
  } cases[] = {
      {"A:\\DATA\\SONG.ORB", 7}, {"data/song.orb", 4},
      {"ソ", std::string::npos},  // the trail byte is not a backslash
      {"\\ソ\\ソ", 3},           {"SONG.ORB", std::string::npos},
  };
  for (const auto& c : cases) EXPECT_EQ(host::last_separator(c.path), c.expected) << u8(c.path);
}

TEST(Sjis, CutNeverSplitsACharacter) {
  std::string s = "aソb";
  EXPECT_EQ(host::cut_at_char(s, 1), 1u);
  EXPECT_EQ(host::cut_at_char(s, 2), 1u);
  EXPECT_EQ(host::cut_at_char(s, 3), 3u);
  EXPECT_EQ(host::cut_at_char(s, 9), 4u);
}

TEST(Sjis, JisArithmeticRoundTrips) {
  EXPECT_EQ(host::sjis_to_jis(0x88, 0x9F), 0x3021);  // 亜
  EXPECT_EQ(host::jis_to_sjis(0x3021), 0x889F);
  EXPECT_EQ(host::sjis_to_jis(0x86, 0x9F), 0x2C21);  // NEC row 2Ch
  for (unsigned lead = 0x81; lead <= 0xEF; ++lead) {
    if (lead >= 0xA0 && lead < 0xE0) continue;
    for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail == 0x7F) continue;
      uint16_t jis = host::sjis_to_jis(lead, trail);
      ASSERT_EQ(host::jis_to_sjis(jis), (lead << 8) | trail) << std::hex << lead << " " << trail;
    }
  }
}

TEST(Sjis, OutsideCp932IsRefused) {
  std::string out;
  EXPECT_FALSE(
      host::utf8_to_sjis("a\xF0\x9F\x98\x80"
                         "b",
                         out));  // an emoji
  EXPECT_EQ(out, "ab");
}
