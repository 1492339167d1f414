// SPDX-License-Identifier: MIT
#include "tools/gxcore.hh"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/support.hh"

namespace {

using testsupport::TempDir;

std::vector<uint8_t> fixture(const std::string& name) {
  std::ifstream in(testsupport::source_dir() + "/tests/fixtures/pictures/" + name,
                   std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

const std::string DA_PLAIN = "\x1b[?62;22c";  // no sixel
const std::string DA_SIXEL = "\x1b[?63;1;2;4;6;9;15;22c";
const std::string KITTY_OK = "\x1b_Gi=31;OK\x1b\\";

TEST(GxAnswers, WhatTheTerminalSaid) {
  struct Case {
    const char* name;
    std::string in;
    bool kitty, sixel, attributes;
    gx::Mode mode;
  } cases[] = {
      {"kitty", KITTY_OK + "\x1b[6;20;10t\x1b[4;500;800t" + DA_PLAIN, true, false, true,
       gx::Mode::Kitty},
      {"sixel", DA_SIXEL, false, true, true, gx::Mode::Sixel},
      {"kitty and sixel: kitty", KITTY_OK + DA_SIXEL, true, true, true, gx::Mode::Kitty},
      {"nothing but the attributes", DA_PLAIN, false, false, true, gx::Mode::Blocks},
      {"no answer at all", "", false, false, false, gx::Mode::Blocks},
      {"a graphics error", "\x1b_Gi=31;ENOTSUPPORTED:no\x1b\\" + DA_PLAIN, false, false, true,
       gx::Mode::Blocks},
      {"an OK for another id", "\x1b_Gi=7;OK\x1b\\" + DA_PLAIN, false, false, true,
       gx::Mode::Blocks},
      {"keys typed among the answers", "ab\x1b[A" + KITTY_OK + "q\x1b[1;5C" + DA_PLAIN, true, false,
       true, gx::Mode::Kitty},
      {"4 as the class, not an attribute", "\x1b[?4c", false, false, true, gx::Mode::Blocks},
      {"an answer cut short", KITTY_OK + "\x1b[?62;4", true, false, false, gx::Mode::Kitty},
      {"the secondary attributes are not the primary", "\x1b[>1;4;0c", false, false, false,
       gx::Mode::Blocks},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gx::Answers a = gx::parse_answers(c.in);
    EXPECT_EQ(a.kitty, c.kitty);
    EXPECT_EQ(a.sixel, c.sixel);
    EXPECT_EQ(a.attributes, c.attributes);
    EXPECT_EQ(gx::choose_mode(a), c.mode);
  }
  gx::Answers sizes = gx::parse_answers(cases[0].in);
  EXPECT_EQ(sizes.cell_width, 10);
  EXPECT_EQ(sizes.cell_height, 20);
  EXPECT_EQ(sizes.text_width, 800);
  EXPECT_EQ(sizes.text_height, 500);
  // The probe asks the primary attributes last, as the answer that ends the wait, and only
  // what is not known: no pixel sizes where the window size has them (xterm answers neither,
  // st logs both), no colour question where 24-bit colour is known.
  EXPECT_TRUE(gx::probe_request().ends_with("\x1b[c"));
  EXPECT_NE(gx::probe_request().find("i=31,"), std::string::npos);
  EXPECT_EQ(gx::probe_request().find("\x1b[14t"), std::string::npos);
  EXPECT_EQ(gx::probe_request().find("$qm"), std::string::npos);
  gx::Questions all;
  all.pixels = all.colour = true;
  const std::string asked = gx::probe_request(all);
  EXPECT_NE(asked.find("\x1b[16t\x1b[14t"), std::string::npos);
  EXPECT_LT(asked.find("\x1b[38;2;1;2;3m\x1bP$qm\x1b\\\x1b[0m"), asked.find("\x1b[c"));
  // Where the locale does not say UTF-8, the probe also writes a test character and asks where
  // the cursor went: one column in UTF-8, two in Latin-1 or EUC-JP. It is written on row 3:
  // a report from row 1 is also F3 with modifiers, and row 2 is the menu's own test.
  EXPECT_EQ(gx::probe_request().find("\x1b[6n"), std::string::npos);
  const std::string with_test = gx::probe_request({gx::CharTest::Utf8});
  EXPECT_LT(with_test.find("\x1b[3H\xC3\xA9\x1b[6n"), with_test.find("\x1b[c"));
  const std::string half_block = gx::probe_request({gx::CharTest::HalfBlock});
  EXPECT_LT(half_block.find("\x1b[3H\xE2\x96\x80\x1b[6n"), half_block.find("\x1b[c"));
  EXPECT_TRUE(with_test.ends_with("\x1b[c"));
  for (unsigned char c : with_test.substr(0, with_test.find("\x1b_G")))
    EXPECT_FALSE(c >= 0x80 && c < 0xA0) << "a control code of another character set";
  EXPECT_EQ(gx::parse_answers("\x1b[3;2R" + DA_PLAIN).test_columns, 1);
  EXPECT_EQ(gx::parse_answers("\x1b[3;3R" + DA_PLAIN).test_columns, 2);
  EXPECT_EQ(gx::parse_answers("\x1b[1;2R" + DA_PLAIN).test_columns, 0);  // Shift+F3 typed
  EXPECT_EQ(gx::parse_answers(DA_PLAIN).test_columns, 0);
}

TEST(GxAnswers, TwentyFourBitColourAndPicturesKept) {
  struct Case {
    const char* name;
    std::string in;
    bool direct, placement_failed;
  } cases[] = {
      {"the colour set kept (xterm)", "\x1bP1$r0;38:2::1:2:3m\x1b\\" + DA_PLAIN, true, false},
      {"the colour set kept, semicolons", "\x1bP1$r38;2;1;2;3m\x1b\\" + DA_PLAIN, true, false},
      {"a palette colour instead", "\x1bP1$r0;38;5;16m\x1b\\" + DA_PLAIN, false, false},
      {"the question refused", "\x1bP0$r\x1b\\" + DA_PLAIN, false, false},
      {"no answer but the attributes", DA_PLAIN, false, false},
      {"a picture placed again", DA_PLAIN, false, false},
      {"a picture the terminal no longer holds",
       "\x1b_Gi=7,p=1;ENOENT:no such image\x1b\\" + DA_PLAIN, false, true},
      {"the probe's own refusal is not a placement", "\x1b_Gi=31;EINVAL:no\x1b\\" + DA_PLAIN, false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gx::Answers a = gx::parse_answers(c.in);
    EXPECT_EQ(a.direct_colour, c.direct);
    EXPECT_EQ(a.placement_failed, c.placement_failed);
    EXPECT_TRUE(a.attributes);
  }
  EXPECT_TRUE(gx::direct_colour_known("truecolor", "xterm"));
  EXPECT_TRUE(gx::direct_colour_known("24bit", nullptr));
  EXPECT_TRUE(gx::direct_colour_known(nullptr, "st-256color"));
  EXPECT_TRUE(gx::direct_colour_known(nullptr, "st"));
  EXPECT_FALSE(gx::direct_colour_known(nullptr, "stterm"));
  EXPECT_FALSE(gx::direct_colour_known(nullptr, "xterm-256color"));
  EXPECT_FALSE(gx::direct_colour_known("", nullptr));
}

// Colour blocks use half blocks only where they line up: UTF-8 and one column wide.
TEST(GxProbe, HalfBlocksOnlyWhereTheTerminalDrawsThemOneColumnWide) {
  struct Case {
    bool utf8_locale;
    const char* width;  // KAMOT_AMBIGUOUS_WIDTH
    int test_columns;   // the probe's answer, 0 for none
    gx::CharTest test;
    bool half_blocks;
  } cases[] = {
      {true, nullptr, 1, gx::CharTest::HalfBlock, true},
      {true, nullptr, 2, gx::CharTest::HalfBlock, false},  // ambiguous widths drawn wide
      {true, nullptr, 0, gx::CharTest::HalfBlock, true},   // no answer: as the locale says
      {true, "wide", 0, gx::CharTest::None, false},
      {true, "narrow", 0, gx::CharTest::None, true},
      {true, "bogus", 2, gx::CharTest::HalfBlock, false},
      {false, nullptr, 1, gx::CharTest::Utf8, true},  // reads UTF-8 whatever the locale says
      {false, nullptr, 2, gx::CharTest::Utf8, false},
      {false, nullptr, 0, gx::CharTest::Utf8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.utf8_locale << " " << (c.width ? c.width : "-") << " " << c.test_columns);
    EXPECT_EQ(gx::char_test(c.utf8_locale, c.width), c.test);
    EXPECT_EQ(gx::half_blocks_drawn(c.utf8_locale, c.width, c.test_columns), c.half_blocks);
  }
}

TEST(GxAnswers, ForcedModes) {
  EXPECT_EQ(gx::mode_named("kitty"), gx::Mode::Kitty);
  EXPECT_EQ(gx::mode_named("sixel"), gx::Mode::Sixel);
  EXPECT_EQ(gx::mode_named("blocks"), gx::Mode::Blocks);
  EXPECT_EQ(gx::mode_named("none"), gx::Mode::None);
  EXPECT_FALSE(gx::mode_named("Kitty"));
  EXPECT_FALSE(gx::mode_named(""));
}

TEST(GxPlacement, TheGraphicsScreenOverTheTextCells) {
  struct Case {
    int cols, rows, area_w, area_h;  // the window's cells and their pixels
    bool fits;
    int covered, source_top, source_height, pixel_w, pixel_h;
  } cases[] = {
      {80, 25, 640, 400, true, 25, 0, 400, 640, 400},  // the PC-98's own 8x16 cells
      {80, 25, 800, 500, true, 25, 0, 400, 800, 500},
      {80, 24, 800, 480, true, 24, 16, 384, 800, 480},   // row 1 and its points not shown
      {120, 40, 1080, 720, true, 25, 0, 400, 720, 450},  // larger: at the top left, 80x25 of it
      {80, 24, 560, 360, true, 24, 16, 384, 560, 360},   // odd cells of 7x15
      {81, 25, 1053, 675, true, 25, 0, 400, 1040, 675},
      {80, 24, 803, 516, true, 24, 16, 384, 803, 516},  // cells of 10.04x21.5 pixels
      {100, 30, 1003, 647, true, 25, 0, 400, 802, 539},
      {80, 25, 0, 0, true, 25, 0, 400, 0, 0},    // pixels unknown
      {79, 25, 632, 400, false, 0, 0, 0, 0, 0},  // too small: nothing
      {80, 23, 640, 368, false, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.rows) + " cells in " +
                 std::to_string(c.area_w) + "x" + std::to_string(c.area_h));
    gx::Placement p = gx::place(c.cols, c.rows, c.area_w, c.area_h);
    EXPECT_EQ(p.fits, c.fits);
    EXPECT_EQ(p.rows, c.covered);
    EXPECT_EQ(p.source_top, c.source_top);
    EXPECT_EQ(p.source_height, c.source_height);
    EXPECT_EQ(p.pixel_width, c.pixel_w);
    EXPECT_EQ(p.pixel_height, c.pixel_h);
  }
}

TEST(GxPlacement, PixelsOfTheCellsFromWhatIsKnown) {
  gx::Answers both = gx::parse_answers("\x1b[6;17;9t\x1b[4;410;730t");
  gx::Answers cell_only = gx::parse_answers("\x1b[6;17;9t");
  int w, h;
  gx::area_size(both, 80, 24, 800, 480, w, h);  // the window's own pixels first
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 480);
  gx::area_size(both, 80, 24, 0, 0, w, h);  // then the text area answered
  EXPECT_EQ(w, 730);
  EXPECT_EQ(h, 410);
  gx::area_size(cell_only, 80, 24, 0, 0, w, h);  // then the cell size times the cells
  EXPECT_EQ(w, 720);
  EXPECT_EQ(h, 408);
  gx::area_size(gx::Answers{}, 80, 24, 0, 0, w, h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
}

TEST(GxDecode, PicturesOfEachFormatBecomeTheGraphicsScreen) {
  struct Case {
    const char* file;
    uint8_t r, g, b;  // the colour at the screen's middle
    int corner;       // the grey of the top left corner, -1 for any
  } cases[] = {
      {"small.png", 0, 0, 255, -1},
      {"small.jpg", 254, 0, 0, -1},
      {"small.gif", 255, 0, 0, -1},
      // A GIF whose first frame covers a part of its screen: the rest is transparent, on black.
      {"partial.gif", 255, 0, 0, 0},
      // White at half transparency, laid onto black.
      {"half.png", 128, 128, 128, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string error;
    std::optional<gx::Picture> p = gx::decode(fixture(c.file), error);
    ASSERT_TRUE(p) << error;
    ASSERT_EQ(p->rgba.size(), 640u * 400 * 4);
    const uint8_t* mid = &p->rgba[(200 * 640 + 320) * 4];
    EXPECT_NEAR(mid[0], c.r, 2);
    EXPECT_NEAR(mid[1], c.g, 2);
    EXPECT_NEAR(mid[2], c.b, 2);
    if (c.corner >= 0) {
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(p->rgba[i], c.corner, 2);
    }
    for (size_t i = 3; i < p->rgba.size(); i += 4) ASSERT_EQ(p->rgba[i], 255) << "point " << i / 4;
  }
}

TEST(GxDecode, BadInputIsRefusedWithAReason) {
  std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o', '\n'};
  std::vector<uint8_t> png = fixture("small.png"), gif = fixture("small.gif");
  std::vector<uint8_t> jpg = fixture("small.jpg");
  auto cut = [](std::vector<uint8_t> v, size_t keep) {
    v.resize(keep);
    return v;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    const char* reason;  // part of the message
  } cases[] = {
      {"empty", {}, "empty"},
      {"text", text, ""},
      {"PNG cut short", cut(png, png.size() * 2 / 3), ""},
      {"PNG without its last chunk", cut(png, png.size() - 12), ""},
      {"JPEG cut short", cut(jpg, jpg.size() - 40), ""},
      {"GIF cut short", cut(gif, gif.size() / 2), ""},
      {"PNG of 50000x50000 points", fixture("huge.png"), "too large"},
      {"JPEG of 50000x50000 points", fixture("huge.jpg"), "too large"},
      {"GIF of 50000x50000 points", fixture("huge.gif"), "too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(gx::decode(c.data, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find('\n'), std::string::npos);
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

TEST(GxKitty, PlacedUnderTheTextOverTheCellsShown) {
  std::vector<uint8_t> z(10000, 0x5A);
  for (int rows : {25, 24}) {
    SCOPED_TRACE(rows);
    const gx::Placement pl = gx::place(80, rows, 0, 0);
    std::string out = gx::kitty_place(z, pl, 7);
    // The whole graphics screen sent, the rows shown chosen by the placement.
    EXPECT_TRUE(
        out.starts_with("\x1b"
                        "7\x1b[1;1H\x1b_Ga=T,f=100,q=2,C=1,z=-1,c=80,r=" +
                        std::to_string(rows)));
    const std::string crop = rows == 24 ? ",x=0,y=16,w=640,h=384" : ",x=0,y=0,w=640,h=400";
    EXPECT_NE(out.find(crop + ",i=7,p=1,"), std::string::npos);
    EXPECT_TRUE(
        out.ends_with("\x1b\\\x1b"
                      "8"));
    // 13,336 bytes of base64 in chunks of 4096: four commands, the last one m=0.
    size_t chunks = 0, more = 0;
    for (size_t at = out.find("\x1b_G"); at != std::string::npos; at = out.find("\x1b_G", at + 1))
      ++chunks;
    for (size_t at = out.find("m=1;"); at != std::string::npos; at = out.find("m=1;", at + 1))
      ++more;
    EXPECT_EQ(chunks, 4u);
    EXPECT_EQ(more, 3u);
    EXPECT_NE(out.find("m=0;"), std::string::npos);
    // Shown again: the placement alone, its errors answered.
    const std::string again = gx::kitty_place_again(pl, 7);
    EXPECT_EQ(again,
              "\x1b"
              "7\x1b[1;1H\x1b_Ga=p,q=1,C=1,z=-1,c=80,r=" +
                  std::to_string(rows) + crop +
                  ",i=7,p=1\x1b\\\x1b"
                  "8");
    EXPECT_LT(again.size(), 2048u);
  }
  // Without a number (gx run by itself) the picture is one of its own.
  EXPECT_EQ(gx::kitty_place(z, gx::place(80, 25, 0, 0)).find("i="), std::string::npos);
  // The data is the picture, whole, as PNG.
  gx::Picture grey;
  grey.rgba.assign(size_t{640} * 400 * 4, 0x80);
  for (size_t i = 3; i < grey.rgba.size(); i += 4) grey.rgba[i] = 0xFF;
  std::optional<std::vector<uint8_t>> data = gx::encode_kitty(grey);
  ASSERT_TRUE(data);
  std::string error;
  std::optional<gx::Picture> back = gx::decode(*data, error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->rgba, grey.rgba);
}

// Sixel and colour blocks never scroll the screen: the blocks row by row at their places, only
// the rows the placement covers; sixel in sixel display mode. Either leaves the cursor as it was.
TEST(GxCells, DrawnInPlaceWithoutScrolling) {
  gx::Picture grey;
  grey.rgba.assign(size_t{640} * 400 * 4, 0x80);
  for (int rows : {25, 24}) {
    SCOPED_TRACE(rows);
    const std::string out =
        gx::draw_cells(grey, gx::place(80, rows, 0, 0), gx::Mode::Blocks, true, false);
    EXPECT_TRUE(
        out.starts_with("\x1b"
                        "7\x1b[1;1H"));
    EXPECT_NE(out.find("\x1b[" + std::to_string(rows) + ";1H"), std::string::npos);
    EXPECT_EQ(out.find("\x1b[" + std::to_string(rows + 1) + ";1H"), std::string::npos);
    EXPECT_EQ(out.find('\n'), std::string::npos);
    EXPECT_TRUE(
        out.ends_with("\x1b[0m\x1b"
                      "8"));
  }
  const std::string sixel =
      gx::draw_cells(grey, gx::place(80, 25, 640, 400), gx::Mode::Sixel, false, true);
  EXPECT_TRUE(
      sixel.starts_with("\x1b"
                        "7\x1b[1;1H\x1b[?80h\x1bP"));
  EXPECT_TRUE(
      sixel.ends_with("\x1b\\\x1b[?80l\x1b[0m\x1b"
                      "8"));
  // Too small a window: its size said at once, in the terminal's character set.
  EXPECT_EQ(gx::size_notice(71, 20, false),
            "\x1b[0m\x1b[H\x1b[2JWindow 71x20: make it 80x24 or larger.");
  EXPECT_NE(gx::size_notice(71, 20, true).find(" 80x24 "), std::string::npos);
}

TEST(GxRemembered, WhatOneShowingLeavesForTheNext) {
  gx::Remembered r;
  r.key = gx::file_key(2049, 1234, 5678, 1700000000123456789);
  r.size = gx::size_key(80, 24, 880, 550);
  r.mode = gx::Mode::Sixel;
  r.direct_colour = true;
  r.error = "picture cut short\nsecond line";
  r.drawn = std::string("\x1bPq\n\0binary\n\n", 13);
  std::optional<gx::Remembered> back = gx::remembered_from(gx::remembered_bytes(r));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->key, r.key);
  EXPECT_EQ(back->size, "80x24 880x550");
  EXPECT_EQ(back->mode, gx::Mode::Sixel);
  EXPECT_TRUE(back->direct_colour);
  EXPECT_EQ(back->error, "picture cut short second line");  // one line
  EXPECT_EQ(back->drawn, r.drawn);
  EXPECT_NE(gx::file_key(2049, 1234, 5678, 1), r.key);  // a newer file is another picture
  const std::string whole = gx::remembered_bytes(r);
  for (const std::string& bad :
       {std::string(), std::string("anything else"), whole.substr(0, whole.find("mode")),
        whole.substr(0, whole.find("\n\n"))}) {
    EXPECT_FALSE(gx::remembered_from(bad)) << bad;
  }
}

// Answers that come late (a slow link) are still gx's: it reads until the device attributes,
// asked last, have come, and leaves nothing in the terminal's input for the program after it,
// which would take a cursor report from row 1 for Shift+F3. Nor does it ask the cell size of a
// window whose size gives its pixels.
TEST(GxProgram, LateAnswersAreReadToTheLast) {
  int master = -1, slave = -1;
  struct winsize ws = {25, 80, 800, 500};
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
  termios t;
  tcgetattr(slave, &t);
  cfmakeraw(&t);
  tcsetattr(slave, TCSANOW, &t);
  const std::string gx = testsupport::build_dir() + "/tools/gx";
  const std::string picture = testsupport::source_dir() + "/tests/fixtures/pictures/small.png";
  std::vector<char*> argv = {const_cast<char*>(gx.c_str()), const_cast<char*>(picture.c_str()),
                             nullptr};
  std::vector<std::string> env = {"LC_ALL=C.UTF-8", "TERM=xterm-256color"};
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  for (int fd = 0; fd < 3; ++fd) posix_spawn_file_actions_adddup2(&fa, slave, fd);
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, gx.c_str(), &fa, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&fa);
  std::string asked;
  char buf[65536];
  while (!asked.ends_with("\x1b[c")) {
    struct pollfd p = {master, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1) << asked;
    ssize_t n = read(master, buf, sizeof buf);
    ASSERT_GT(n, 0);
    asked.append(buf, static_cast<size_t>(n));
  }
  EXPECT_EQ(asked.find("\x1b[14t"), std::string::npos);
  EXPECT_EQ(asked.find("\x1b[16t"), std::string::npos);
  usleep(800 * 1000);  // longer than a local terminal ever takes
  const std::string answers = "\x1b[3;2R\x1bP1$r0;38:2::1:2:3m\x1b\\\x1b[?62;22c";
  ASSERT_EQ(write(master, answers.data(), answers.size()), static_cast<ssize_t>(answers.size()));
  std::string drawn;
  int status = 0;
  for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) != pid; ++i) {
    struct pollfd p = {master, POLLIN, 0};
    if (poll(&p, 1, 100) == 1) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) drawn.append(buf, static_cast<size_t>(n));
    }
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (struct pollfd p = {master, POLLIN, 0}; poll(&p, 1, 0) == 1;) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    drawn.append(buf, static_cast<size_t>(n));
  }
  fcntl(slave, F_SETFL, O_NONBLOCK);
  EXPECT_EQ(read(slave, buf, sizeof buf), -1) << "answers left for the next program";
  // Colour blocks in 24-bit colour, as the terminal answered.
  EXPECT_NE(drawn.find("\x1b[38;2;"), std::string::npos);
  close(master);
  close(slave);
}

// The program itself: its options and what it refuses, one line each and a failure status,
// never a wait (a FIFO is not opened for reading as a picture).
TEST(GxProgram, OptionsAndRefusals) {
  TempDir dir;
  const std::string gx = testsupport::build_dir() + "/tools/gx";
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  dir.write("text", "not a picture\n");
  auto run = [&](const std::string& args, std::string& out) {
    std::string cmd = "KAMOT_GRAPHICS=blocks timeout 10 " + gx + " " + args + " 2>&1 </dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    out.clear();
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  std::string out;
  EXPECT_EQ(run("--version", out), 0);
  EXPECT_TRUE(out.starts_with("gx ")) << out;
  EXPECT_EQ(run("--help", out), 0);
  EXPECT_NE(out.find("Usage: gx PICTURE"), std::string::npos);
  struct Case {
    std::string args;
    int status;
    const char* says;
  } cases[] = {
      {"", 2, "Usage"},
      {"a b", 2, "Usage"},
      {"--bogus", 2, "Usage"},
      {dir.file("fifo"), 1, "not a regular file"},
      {dir.path().string(), 1, "not a regular file"},
      {dir.file("missing"), 1, "No such file"},
      {dir.file("text"), 1, "text: "},
      {testsupport::source_dir() + "/tests/fixtures/pictures/huge.png", 1, "too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(run(c.args, out), c.status) << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  }
  // Colour blocks: half blocks in a UTF-8 locale; in any other, coloured spaces only, since a
  // terminal in another character set shows the bytes of a half block as other characters or
  // takes them for control codes.
  // Stripes half a text row high: half blocks where they can be drawn.
  gx::Picture stripes;
  stripes.rgba.assign(size_t(gx::SCREEN_WIDTH) * gx::SCREEN_HEIGHT * 4, 0xFF);
  for (int y = 0; y < gx::SCREEN_HEIGHT; ++y)
    if (y / 8 % 2)
      for (int x = 0; x < gx::SCREEN_WIDTH; ++x)
        for (int c = 0; c < 3; ++c) stripes.rgba[(size_t(y) * gx::SCREEN_WIDTH + x) * 4 + c] = 0;
  std::optional<std::vector<uint8_t>> png = gx::encode_png(stripes);
  ASSERT_TRUE(png);
  dir.write("stripes.png", std::string(png->begin(), png->end()));
  const std::string small = dir.file("stripes.png");
  for (const char* locale : {"C.UTF-8", "C"}) {
    SCOPED_TRACE(locale);
    const std::string cmd = std::string("LC_ALL=") + locale + " KAMOT_GRAPHICS=blocks timeout 10 " +
                            gx + " " + small + " </dev/null 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    out.clear();
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    EXPECT_EQ(pclose(p), 0);
    const bool utf8 = std::strcmp(locale, "C") != 0;
    // U+2580 and U+2584 in UTF-8.
    const bool half_blocks = out.find("\xE2\x96\x80") != std::string::npos ||
                             out.find("\xE2\x96\x84") != std::string::npos;
    EXPECT_EQ(half_blocks, utf8);
    EXPECT_EQ(std::count_if(out.begin(), out.end(), [](char c) { return (c & 0x80) != 0; }) == 0,
              !utf8);
    EXPECT_NE(out.find("\x1b[1;1H"), std::string::npos);
  }
  // Without a terminal and not forced: nothing drawn, and no failure.
  EXPECT_EQ(std::system(("KAMOT_GRAPHICS= " + gx + " " + testsupport::source_dir() +
                         "/tests/fixtures/pictures/small.png </dev/null >/dev/null 2>&1")
                            .c_str()),
            0);
}

}  // namespace
