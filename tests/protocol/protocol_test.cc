// SPDX-License-Identifier: MIT
#include "protocol/protocol.hh"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <tuple>
#include <vector>

#include "tests/support/support.hh"

namespace {

using protocol::MenuAction;
using testsupport::TempDir;

// The rows fix the bits: 01h quits, 02h plays, 10h is endless and 80h is dirty. FFh has both the
// quit and play bits set and must still decode as Quit, which is why the order of the tests
// matters.
TEST(ExitStatus, QuitIsTestedFirstThenPlay) {
  struct Case {
    int status;
    MenuAction action;
    bool endless, dirty;
  } cases[] = {
      {0xFF, MenuAction::Quit, false, true},  // a menu that failed at start-up
      {0x81, MenuAction::Quit, false, true},
      {0x92, MenuAction::Play, true, true},
      {0x12, MenuAction::Play, true, false},
      {0x02, MenuAction::Play, false, false},
      {0x00, MenuAction::Again, false, false},  // the player's status after f-1
      {0x80, MenuAction::Again, false, true},
      {0x10, MenuAction::Again, false, false},  // endless without play means nothing
  };
  for (const Case& c : cases) {
    auto d = protocol::decode_exit_status(c.status);
    EXPECT_EQ(d.action, c.action) << std::hex << c.status;
    // The endless flag is compared for Play alone, and dirty is left out for Quit, so the table's
    // values in those places are not requirements on the decoder.
    if (c.action == MenuAction::Play) {
      EXPECT_EQ(d.endless, c.endless) << std::hex << c.status;
    }
    if (c.action != MenuAction::Quit) {
      EXPECT_EQ(d.dirty, c.dirty) << std::hex << c.status;
    }
  }
}

TEST(PositionArgument, BuiltFromTheLastHandoffAndDirtyFlag) {
  EXPECT_EQ(protocol::make_position_arg("", "", false), ",");
  EXPECT_EQ(protocol::make_position_arg("", "", true), ",,1");
  EXPECT_EQ(protocol::make_position_arg("36", "40", false), "36,40");
  EXPECT_EQ(protocol::make_position_arg("36", "40", true), "36,40,1");
}

// Runs of commas act as one separator, so "3,,,7" gives 3 and 7. Each field reads as a leading
// number: "12abc" is 12, "x" is 0, and values too large for an int stop at its limits. A fourth
// field is ignored.
TEST(PositionArgument, ParsedWithTokenRules) {
  struct Case {
    const char* arg;
    int top, cursor, dirty;
  } cases[] = {
      {",", 0, 0, 0},          {"", 0, 0, 0},
      {"36,40,1", 36, 40, 1},  {"36,40", 36, 40, 0},
      {",,1", 1, 0, 0},  // leading commas are skipped: the 1 is the first field
      {"3,,,7", 3, 7, 0},      {" +5,-2,1,9", 5, -2, 1},
      {"12abc,x,4", 12, 0, 4}, {"99999999999,-99999999999", 2147483647, -2147483647 - 1, 0},
  };
  for (const Case& c : cases) {
    auto p = protocol::parse_position(c.arg);
    EXPECT_EQ(p.page_top, c.top) << c.arg;
    EXPECT_EQ(p.cursor, c.cursor) << c.arg;
    EXPECT_EQ(p.dirty, c.dirty) << c.arg;
  }
}

// 65535 is the largest value a 16-bit header field can hold, and 399 is the index of the last of
// 400 slots.
TEST(PositionArgument, RoundTripsThroughTheMenu) {
  auto p = protocol::parse_position(protocol::make_position_arg("65535", "399", true));
  EXPECT_EQ(p.page_top, 65535);
  EXPECT_EQ(p.cursor, 399);
  EXPECT_EQ(p.dirty, 1);
}

// The views point into the strings of v, so v must outlive them and must not be changed while they
// are in use.
std::vector<std::string_view> views(const std::vector<std::string>& v) {
  return {v.begin(), v.end()};
}

TEST(Handoff, OnePathIsSeventyBytesLittleEndianZeroFilled) {
  TempDir d;
  std::string name = d.file("kmt1");
  std::string path(49, 'A');  // the longest list path: byte 49 is its NUL
  std::vector<std::string_view> paths{path};
  ASSERT_EQ(protocol::write_handoff(name, 0x1234, 0x0205, paths), 0);
  std::string bytes = d.read("kmt1");
  ASSERT_EQ(bytes.size(), 70u);
  // The header is three 16-bit words, low byte first: count 1, page top 1234h as 34 12, cursor
  // 0205h as 05 02. The explicit length 6 is needed because the literal would otherwise end at its
  // first zero byte.
  EXPECT_EQ(bytes.substr(0, 6), std::string("\x01\x00\x34\x12\x05\x02", 6));
  EXPECT_EQ(bytes.substr(6, 49), path);
  // The path ends at byte 6 + 49 = 55, and the 15 zero bytes after it fill the 64-byte slot up to
  // byte 70.
  EXPECT_EQ(bytes.substr(55), std::string(15, '\0'));

  protocol::HandoffHeader h;
  ASSERT_EQ(protocol::read_handoff_header(name, h), 0);
  EXPECT_EQ(h.path_count, 1);
  EXPECT_EQ(h.page_top, 0x1234);
  EXPECT_EQ(h.cursor, 0x0205);
  std::string got;
  ASSERT_EQ(protocol::read_handoff_slot(name, 0, got), 0);
  EXPECT_EQ(got, path);
  // Slot 1 would begin at byte 70, exactly the end of the file, which gives -2.
  EXPECT_EQ(protocol::read_handoff_slot(name, 1, got), -2);
}

TEST(Handoff, FourHundredSlotsAtMostAndCountSaysSo) {
  TempDir d;
  std::vector<std::string> owned;
  // All 401 strings are in place before views() is called, since growing the vector afterwards
  // could move them and leave the views dangling.
  for (int i = 0; i < 401; ++i) owned.push_back("P" + std::to_string(i));
  auto paths = views(owned);

  ASSERT_EQ(protocol::write_handoff(d.file("a"), 0, 0, std::span(paths).first(400)), 0);
  // 6 header bytes + 400 slots of 64 bytes = 25606.
  EXPECT_EQ(d.read("a").size(), 25606u);
  ASSERT_EQ(protocol::write_handoff(d.file("b"), 0, 0, paths), 0);
  std::string b = d.read("b");
  EXPECT_EQ(b.size(), 25606u);
  EXPECT_EQ(b.substr(0, 2), std::string("\x90\x01", 2));  // 400, not 401

  std::string got;
  // The last slot starts at 6 + 399 * 64 = 25542 and ends with the file; the 401st path, P400, is
  // dropped.
  ASSERT_EQ(protocol::read_handoff_slot(d.file("b"), 399, got), 0);
  EXPECT_EQ(got, "P399");
  ASSERT_EQ(protocol::read_handoff_slot(d.file("b"), 2, got), 0);
  EXPECT_EQ(got, "P2");
}

// A path that does not fit its slot: the slot keeps the path's start (whole characters) and
// its NUL, as every slot does, and a mark that names the whole path behind the last slot; the
// launcher's reader gives the whole path.
TEST(Handoff, PathsLongerThanASlotGoWhole) {
  TempDir d;
  const std::string fits(63, 'f');
  const std::string kana = std::string(52, 'x') + "\x83\x5C" + "/tail_x.ORB";  // 2 bytes at 52
  const std::string long200 = "/" + std::string(195, 'p') + ".ORB";
  std::vector<std::string_view> paths{kana, fits, long200};
  ASSERT_EQ(protocol::write_handoff(d.file("f"), 3, 4, paths), 0);
  const std::string bytes = d.read("f");
  ASSERT_EQ(bytes.size(), 6 + 3 * 64 + kana.size() + long200.size());
  const std::string slot0 = bytes.substr(6, 64), slot2 = bytes.substr(6 + 128, 64);
  EXPECT_EQ(slot0.substr(0, 53), std::string(52, 'x') + '\0');  // the character does not fit
  EXPECT_EQ(slot0.substr(54, 2), "KL");
  EXPECT_EQ(slot2.substr(0, 54), long200.substr(0, 53) + '\0');
  EXPECT_EQ(bytes.substr(6 + 64, 64), fits + '\0');
  EXPECT_EQ(bytes.substr(6 + 192), kana + long200);
  for (unsigned slot = 0; slot < 3; ++slot) {
    std::string got;
    ASSERT_EQ(protocol::read_handoff_slot(d.file("f"), slot, got), 0);
    EXPECT_EQ(got, paths[slot]);
  }

  // A mark that names bytes the file does not hold, or bytes that do not begin as the slot's
  // path does, gives no path.
  const size_t mark = 6 + 64 * 2 + 54;
  for (const auto& [what, at, value] : {std::tuple{"past the end", mark + 7, std::string("\xff")},
                                        std::tuple{"another path", mark + 2, std::string("\xc6\0")},
                                        std::tuple{"too long", mark + 8, std::string("\2")}}) {
    SCOPED_TRACE(what);
    std::string bad = bytes;
    bad.replace(at, value.size(), value);
    d.write("bad", bad);
    std::string got;
    EXPECT_EQ(protocol::read_handoff_slot(d.file("bad"), 2, got), -2);
  }
}

TEST(Handoff, TruncatedFileEndsAtItsEndWithoutStaleBytes) {
  TempDir d;
  // The header promises three slots; the file holds one and a half.
  std::string bytes("\x03\x00\x07\x00\x09\x00", 6);
  bytes += std::string("first") + std::string(59, '\0');
  // The file is 6 + 64 + 30 = 100 bytes long. Slot 1 spans bytes 70 to 133, so it is cut short,
  // and slot 2 would start at 134, past the end.
  bytes += std::string(30, 'Z');
  d.write("f", bytes);

  protocol::HandoffHeader h;
  ASSERT_EQ(protocol::read_handoff_header(d.file("f"), h), 0);
  EXPECT_EQ(h.path_count, 3);
  std::string got = "stale";
  ASSERT_EQ(protocol::read_handoff_slot(d.file("f"), 0, got), 0);
  EXPECT_EQ(got, "first");
  // The marker is set again so the check after both failed reads can show that a failure leaves
  // the caller's string untouched.
  got = "stale";
  EXPECT_EQ(protocol::read_handoff_slot(d.file("f"), 1, got), -2);
  EXPECT_EQ(protocol::read_handoff_slot(d.file("f"), 2, got), -2);
  EXPECT_EQ(got, "stale");

  // The missing bytes count as zero, so the lone 01h gives page top 1. The header still holds
  // cursor 9 from the earlier read, so a cursor of 0 shows that old values are cleared.
  d.write("short", std::string("\x05\x00\x01", 3));  // not even a whole header
  ASSERT_EQ(protocol::read_handoff_header(d.file("short"), h), 0);
  EXPECT_EQ(h.path_count, 5);
  EXPECT_EQ(h.page_top, 1);
  EXPECT_EQ(h.cursor, 0);
}

// With no NUL to stop at, the reader must end at the slot's 64 bytes.
TEST(Handoff, SlotWithoutNulGivesAllItsBytes) {
  TempDir d;
  d.write("f", std::string("\x01\x00\x00\x00\x00\x00", 6) + std::string(64, 'Q'));
  std::string got;
  ASSERT_EQ(protocol::read_handoff_slot(d.file("f"), 0, got), 0);
  EXPECT_EQ(got, std::string(64, 'Q'));
}

TEST(Handoff, NeverThroughASymbolicLink) {
  TempDir d;
  d.write("victim", "precious");
  ASSERT_EQ(symlink(d.file("victim").c_str(), d.file("kmt1").c_str()), 0);
  std::vector<std::string_view> paths{"A.ORB"};
  EXPECT_EQ(protocol::write_handoff(d.file("kmt1"), 0, 0, paths), -1);
  EXPECT_EQ(d.read("victim"), "precious");
  protocol::HandoffHeader h;
  // The target's 8 bytes would be enough for a header, so -1 here means the link itself was
  // refused.
  EXPECT_EQ(protocol::read_handoff_header(d.file("kmt1"), h), -1);
  std::string got;
  EXPECT_EQ(protocol::read_handoff_slot(d.file("kmt1"), 0, got), -1);
}

TEST(Handoff, RewritesShorterAndFailsWhereItCannotCreate) {
  TempDir d;
  std::vector<std::string_view> three{"A", "B", "C"}, one{"Z"};
  ASSERT_EQ(protocol::write_handoff(d.file("f"), 0, 0, three), 0);
  ASSERT_EQ(protocol::write_handoff(d.file("f"), 0, 0, one), 0);
  // Three paths make a file of 198 bytes; 70 after the second write shows that the old tail was
  // cut off.
  EXPECT_EQ(d.read("f").size(), 70u);
  EXPECT_EQ(protocol::write_handoff(d.file("missing/f"), 0, 0, one), -1);
  protocol::HandoffHeader h;
  EXPECT_EQ(protocol::read_handoff_header(d.file("nothing"), h), -1);
}

}  // namespace
