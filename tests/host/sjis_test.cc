// SPDX-License-Identifier: MIT
#include "host/sjis.hh"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>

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

namespace {

// The system's converter over the whole input, as the programs once called it: a byte (or a
// broken UTF-8 character) it refuses is replaced (U+FFFD) or left out, and the rest goes on.
std::string by_iconv(const char* to, const char* from, std::string_view in, bool& ok) {
  iconv_t cd = iconv_open(to, from);
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  std::string out;
  char* src = const_cast<char*>(in.data());
  size_t left = in.size();
  ok = true;
  while (left > 0) {
    char buf[64];
    char* dst = buf;
    size_t room = sizeof buf;
    const size_t r = iconv(cd, &src, &left, &dst, &room);
    out.append(buf, dst - buf);
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      ok = false;
      size_t n = 1;
      if (std::string_view(to) == "CP932")
        while (n < left && (static_cast<uint8_t>(src[n]) & 0xC0) == 0x80) ++n;
      else out += "\xEF\xBF\xBD";
      src += n;
      left -= n;
    }
  }
  iconv_close(cd);
  return out;
}

}  // namespace

// The compiled-in CP932 is the system converter's, both ways, for every byte, every two-byte
// code (with what follows a refused lead byte) and every character of the basic plane.
TEST(Sjis, ConversionIsTheSystemConverters) {
  bool ok = false;
  for (unsigned b = 0; b < 0x100; ++b) {
    const std::string one(1, static_cast<char>(b));
    EXPECT_EQ(host::sjis_to_utf8(one), by_iconv("UTF-8", "CP932", one, ok)) << std::hex << b;
    for (unsigned t = 0; t < 0x100; ++t) {
      const std::string two = one + static_cast<char>(t) + "A";
      ASSERT_EQ(host::sjis_to_utf8(two), by_iconv("UTF-8", "CP932", two, ok))
          << std::hex << b << " " << t;
    }
  }
  for (char32_t cp = 1; cp <= 0x10000; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::string utf8 = "a";
    host::append_utf8(cp, utf8);
    std::string sjis;
    const bool converted = host::utf8_to_sjis(utf8, sjis);
    ASSERT_EQ(sjis, by_iconv("CP932", "UTF-8", utf8, ok)) << std::hex << static_cast<unsigned>(cp);
    ASSERT_EQ(converted, ok) << std::hex << static_cast<unsigned>(cp);
  }
  // Broken UTF-8: a lone continuation byte, a character cut short, an overlong form.
  for (std::string_view broken : {"a\x80z", "a\xE3\x81", "a\xC0\xAFz", "\xE3\x81\xE3\x81\x82"}) {
    std::string sjis;
    EXPECT_EQ(host::utf8_to_sjis(broken, sjis), false);
    EXPECT_EQ(sjis, by_iconv("CP932", "UTF-8", broken, ok)) << u8(std::string(broken));
  }
}
