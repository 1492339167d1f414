// SPDX-License-Identifier: MIT
#include "menu/datafile.hh"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/support.hh"
#include "tools/orbwriter.hh"

using menu::WorkInfo;
using orbgen::number_item;
using orbgen::OrbDescription;
using orbgen::OrbItem;
using orbgen::text_item;
using testsupport::TempDir;
using testsupport::u8;
using namespace std::string_literals;

namespace {

OrbItem raw_item(uint16_t tag, std::string bytes) { return OrbItem{tag, std::move(bytes)}; }

OrbDescription with_items(std::initializer_list<OrbItem> items) {
  OrbDescription desc;
  desc.block1 = 100;
  desc.block2 = 20;
  desc.has_info = true;
  desc.items = items;
  return desc;
}

class ReadWorkInfo : public ::testing::Test {
 protected:
  // Writes the file and reads it; the WorkInfo starts dirty so that clearing is seen.
  int read(const OrbDescription& desc) { return read_bytes(orbgen::build_orb(desc)); }
  int read_bytes(const std::string& bytes) {
    dir.write("W.ORB", bytes);
    std::memset(&info, 0x55, sizeof info);
    return menu::read_work_info(dir.file("W.ORB"), info);
  }
  bool all_zero() const {
    WorkInfo zero;
    std::memset(&zero, 0, sizeof zero);
    return std::memcmp(&zero, &info, sizeof info) == 0;
  }
  TempDir dir;
  WorkInfo info;
};

}  // namespace

TEST(ReadDataHeader, ReadsTheBlockLengthsLittleEndian) {
  TempDir dir;
  OrbDescription desc;
  desc.block1 = 0x1234;
  desc.block2 = 0x0201;
  desc.text = "abc";
  desc.info_length = 0xBEEF;
  dir.write("H.ORB", orbgen::build_orb(desc));
  menu::DataHeader h;
  size_t got = 0;
  ASSERT_EQ(menu::read_data_header(dir.file("H.ORB"), h, &got), 0);
  EXPECT_EQ(got, 59u);
  EXPECT_EQ(h.block1_length(), 0x1234);
  EXPECT_EQ(h.block2_length(), 0x0201);
  EXPECT_EQ(h.info_length(), 0xBEEF);
  EXPECT_EQ(h.text_length(), 3);
  EXPECT_EQ(h.info_offset(), 63u + 0x1234 + 0x0201);
}

TEST(ReadDataHeader, MissingFileAndShortFile) {
  TempDir dir;
  menu::DataHeader h;
  EXPECT_EQ(menu::read_data_header(dir.file("NONE.ORB"), h), -1);
  // A file that ends inside the header reads as success; what it lacks is zero.
  std::string bytes = orbgen::build_orb(with_items({text_item(2, "x")}));
  dir.write("S.ORB", bytes.substr(0, 48));
  size_t got = 0;
  ASSERT_EQ(menu::read_data_header(dir.file("S.ORB"), h, &got), 0);
  EXPECT_EQ(got, 48u);
  EXPECT_EQ(h.block1_length(), 100);
  EXPECT_EQ(h.info_length() >> 8, 0);  // the high byte is past the end
  EXPECT_EQ(h.text_length(), 0);
}

TEST_F(ReadWorkInfo, WithoutABlockOrAFile) {
  OrbDescription none;
  none.text = "text only";
  EXPECT_EQ(read(none), -2);
  EXPECT_TRUE(all_zero());
  // A name that does not exist fails in the header read first: -2, not -1.
  std::memset(&info, 0x55, sizeof info);
  EXPECT_EQ(menu::read_work_info(dir.file("MISSING.ORB"), info), -2);
  EXPECT_TRUE(all_zero());
}

TEST_F(ReadWorkInfo, NoItems) {
  OrbDescription desc = with_items({text_item(2, "never read")});
  for (uint16_t count : {0, 0x8000, 0xFFFF}) {  // 0, and counts that are negative as signed
    desc.item_count = count;
    EXPECT_EQ(read(desc), 0) << count;
    EXPECT_TRUE(all_zero()) << count;
  }
}

TEST_F(ReadWorkInfo, ItemsInAnyOrderAndUnknownTagsPassedOver) {
  ASSERT_EQ(read(with_items({
                text_item(22, "Ann"),
                number_item(10, 9),
                text_item(15, "fifteen"),  // no field: skipped with its value
                text_item(1, "夜"),
                text_item(30, "thirty"),
                text_item(2, "Night"),
                text_item(0, "zero"),
                number_item(4, 0x0102),
                text_item(2, "Second night"),  // a later item overwrites
                raw_item(11, "\x09\x00"s),
            })),
            0);
  EXPECT_STREQ(info.producer, "Ann");
  EXPECT_STREQ(info.short_title, "夜");
  EXPECT_STREQ(info.title, "Second night");
  EXPECT_EQ(info.sound_source, 9);
  EXPECT_EQ(info.work_form, 0x0102);
  EXPECT_EQ(info.picture_format, 9);
  EXPECT_STREQ(info.extra_text, "");
  EXPECT_STREQ(info.subtitle, "");
}

TEST_F(ReadWorkInfo, ValuesThatDoNotFit) {
  std::string kanji40;
  for (int i = 0; i < 40; ++i) kanji40 += "漢";
  // Its end lies past the file's first 4 KiB, so passing over it reads the file on.
  std::string long_title = std::string(1500, 'T') + std::string(4000, 'U');
  ASSERT_EQ(read(with_items({
                raw_item(4, "\x07"),           // a number shorter than two bytes: 0
                raw_item(5, ""),               // no bytes at all: 0
                raw_item(7, "\x03\x00\x99"s),  // longer: its first two bytes
                raw_item(3, "no NUL"),         // a text without its NUL ends at its length
                text_item(1, "a" + kanji40),   // 81 bytes into 64: cut before a character
                text_item(2, long_title),      // longer than the 1024-byte buffer
                text_item(22, "after"),        // found where the long value ends
            })),
            0);
  EXPECT_EQ(info.work_form, 0);
  EXPECT_EQ(info.genre, 0);
  EXPECT_EQ(info.modify_permission, 3);
  EXPECT_STREQ(info.subtitle, "no NUL");
  EXPECT_EQ(std::strlen(info.short_title), 63u);  // "a" and 31 whole characters
  EXPECT_EQ(std::string(info.short_title), "a" + kanji40.substr(0, 62));
  EXPECT_EQ(std::string(info.title), std::string(511, 'T'));
  EXPECT_STREQ(info.producer, "after");
}

TEST_F(ReadWorkInfo, LengthPastTheEndOfTheFile) {
  OrbDescription desc = with_items({text_item(2, "kept"), raw_item(22, "cut")});
  std::string bytes = orbgen::build_orb(desc);
  bytes[bytes.size() - 5] = '\x40';  // the last item's length now says 0x4003 bytes
  bytes[bytes.size() - 4] = '\x40';
  EXPECT_EQ(read_bytes(bytes), 0);
  EXPECT_STREQ(info.title, "kept");
  EXPECT_STREQ(info.producer, "");  // an item the file ends inside is dropped
}

TEST_F(ReadWorkInfo, BlockBeyond64KB) {
  // 63 + 60000 + 10000 wraps to 4527 in 16 bits, which lies in block 1.
  OrbDescription desc = with_items({text_item(2, "far away")});
  desc.block1 = 60000;
  desc.block2 = 10000;
  ASSERT_EQ(read(desc), 0);
  EXPECT_STREQ(info.title, "far away");
}

TEST_F(ReadWorkInfo, FileCutAtEveryOffset) {
  const std::string title = "タイトル", memo = "メモ", producer = "製作者";
  std::string full = orbgen::build_orb(with_items(
      {text_item(2, title), number_item(5, 7), text_item(12, memo), text_item(22, producer)}));
  for (size_t n = 0; n <= full.size(); ++n) {
    SCOPED_TRACE(n);
    int r = read_bytes(full.substr(0, n));
    if (n < 48) {
      EXPECT_EQ(r, -2);  // info_length is not in the file: no information block
      continue;
    }
    ASSERT_EQ(r, 0);
    // Every field is whole or empty, and an item is there only when those before it are.
    bool t = info.title == title, g = info.genre == 7, m = info.memo == memo,
         p = info.producer == producer;
    EXPECT_TRUE(t || info.title[0] == '\0');
    EXPECT_TRUE(g || info.genre == 0);
    EXPECT_TRUE(m || info.memo[0] == '\0');
    EXPECT_TRUE(p || info.producer[0] == '\0');
    EXPECT_TRUE((!g || t) && (!m || g) && (!p || m));
    EXPECT_EQ(p, n == full.size());
  }
}

TEST(OrbDescription, ParsesItemsKindsAndEscapes) {
  OrbDescription desc;
  std::string error;
  ASSERT_TRUE(orbgen::parse_orb_description(
      reinterpret_cast<const char*>(
          u8"# comment\nblock1 0x10\ntitle 夜\ngenre 3\n30:raw 41 42\nitems 9\n"
          u8"text \\e[33m  Hi\ntext_part \\x86\\xA3 \r\n"),
      desc, error))
      << error;
  EXPECT_EQ(desc.block1, 16);
  ASSERT_EQ(desc.items.size(), 3u);
  EXPECT_EQ(desc.items[0].value, std::string("夜") + '\0');
  EXPECT_EQ(desc.items[1].value, std::string("\x03\x00", 2));
  EXPECT_EQ(desc.items[2].tag, 30);
  EXPECT_EQ(desc.items[2].value, "AB");
  EXPECT_EQ(desc.item_count, 9);
  EXPECT_EQ(desc.text, "\x1b[33m  Hi\r\n\x86\xA3 ");

  for (const char* bad : {"block1 70000", "nosuch 1", "genre x", "title \\q", "7:raw 4"}) {
    EXPECT_FALSE(orbgen::parse_orb_description(bad, desc, error)) << bad;
    EXPECT_EQ(error.rfind("line 1: ", 0), 0u) << error;
  }
}

TEST(OrbDescription, RefusesLengthsItsSixteenBitFieldsCannotHold) {
  // An item's length, info_length and text_length are 16-bit: a larger block would be
  // written with a wrapped length, and a reader would find something else there.
  const std::string line(40000, 'x');
  struct Case {
    const char* what;
    std::string description;
    bool ok;
  } cases[] = {
      {"a value of 65536 bytes, even with info_length given",
       "info_length 9\ntitle " + std::string(65535, 'v') + "\n", false},
      {"an information block of 65535 bytes", "memo " + std::string(65528, 'v') + "\n", true},
      {"an information block over 64 KB", "memo " + line + "\ncomposer " + line + "\n", false},
      {"a text block over 64 KB", "text " + line + "\ntext " + line + "\n", false},
      {"a text block of 65535 bytes", "text " + line + "\ntext_part " + std::string(25533, 'y'),
       true},
      {"a long block with its length given",
       "text " + line + "\ntext " + line + "\ntext_length 5\n", true},
  };
  for (const Case& c : cases) {
    OrbDescription desc;
    std::string error;
    EXPECT_EQ(orbgen::parse_orb_description(c.description, desc, error), c.ok)
        << c.what << ": " << error;
    if (c.ok) continue;
    EXPECT_NE(error.find("65535"), std::string::npos) << c.what << ": " << error;
  }
}

// The stand-in player shows a work and ends by itself, with a key, or at once without input.
TEST(StandInPlayer, ShowsTheWorkAndEndsWithStatusZero) {
  std::string orb = testsupport::build_dir() + "/tools/orb";
  if (access(orb.c_str(), X_OK) != 0) GTEST_SKIP() << "tools/orb is not built";
  TempDir dir;
  OrbDescription desc = with_items({text_item(2, "夜の街"), text_item(22, "Ann")});
  desc.text = "\x1b[33mHello\x1b[0m\r\n";
  dir.write("W.ORB", orbgen::build_orb(desc));
  struct Case {
    const char* what;
    std::string input, args;
    std::string shown;
  } cases[] = {
      {"runs out its time", "< /dev/null", "/e " + dir.file("W.ORB"), u8("夜の街")},
      {"ends on a key", "<<< x", "/e " + dir.file("W.ORB"), "Hello"},
      {"without a data file", "< /dev/null", "", u8("データファイルを指定してください")},
  };
  for (const Case& c : cases) {
    std::string out = dir.file("out"), log = dir.file("log");
    std::string cmd = "ORB_STANDIN_SECONDS=0.2 ORB_STANDIN_LOG=" + log + " " + orb + " " + c.args +
                      " " + c.input + " > " + out;
    int status = std::system(("bash -c '" + cmd + "'").c_str());
    EXPECT_EQ(status, 0) << c.what;
    std::string shown = dir.read("out");
    EXPECT_NE(shown.find(c.shown), std::string::npos) << c.what << ": " << shown;
    EXPECT_EQ(shown.find("[33m"), std::string::npos) << c.what;  // the text's escapes are gone
    EXPECT_EQ(dir.read("log"), (c.args.empty() ? "" : "/e\t" + dir.file("W.ORB")) + "\n");
    std::remove(log.c_str());
  }
}
