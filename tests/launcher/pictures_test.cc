// SPDX-License-Identifier: MIT
#include "launcher/pictures.hh"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "launcher/launcher.hh"
#include "pc98/graphics.hh"

namespace {

using Calls = std::vector<uint8_t>;

// Runs the launcher's graphics start, clear and end against a host layer that records each
// graphics call, then checks the order of the calls and the screen state they leave. The
// launcher's state and the recorder outlive a single test, so both are reset before and after each
// one.
class Pictures : public ::testing::Test {
 protected:
  void SetUp() override {
    launcher::reset_state();
    host::testing::graphics_reset();
  }
  void TearDown() override {
    // A test that leaves the failure switched on would otherwise make later starts return 0.
    launcher::testing::fail_work_area(false);
    launcher::reset_state();
    host::testing::graphics_reset();
  }
  static Calls calls() { return host::testing::graphics_calls(); }
};

// The start's calls up to the palette: initialise, the probe, the screen.
const Calls kProbe16 = {host::GINIT,   host::GCOLOR1, host::GPSET,
                        host::GPOINT2, host::GPSET,   host::GSCREEN};
// Eight colours: palette mode 0 set again after the probe.
const Calls kProbe8 = {host::GINIT, host::GCOLOR1, host::GPSET,  host::GPOINT2,
                       host::GPSET, host::GCOLOR1, host::GSCREEN};

TEST_F(Pictures, SixteenColourProbe) {
  struct Case {
    int planes;
    int result;
    uint8_t palette_mode;
    Calls calls;
    bool palette_loaded;
  } cases[] = {
      {4, 2, 2, kProbe16, true},
      {3, 1, 0, kProbe8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.planes);
    host::testing::graphics_reset(c.planes);
    EXPECT_EQ(launcher::graphics_start(), c.result);
    Calls got = calls();
    // The min keeps the end iterator inside a list shorter than expected, so the comparison fails
    // instead of reading past the end.
    Calls head(got.begin(), got.begin() + std::min(got.size(), c.calls.size()));
    EXPECT_EQ(head, c.calls);
    // Four planes give 6 + 16 = 22 calls, three planes just the 7 of the head. A list that is too
    // short wraps the unsigned difference to a huge number, which fails too.
    EXPECT_EQ(got.size() - c.calls.size(), c.palette_loaded ? 16u : 0u);
    const host::GraphicsScreen& s = host::graphics_screen();
    EXPECT_EQ(s.palette_mode, c.palette_mode);
    EXPECT_EQ(s.foreground, 7);
    EXPECT_EQ(s.screen_mode, 3);
    EXPECT_EQ(s.displayed_pages, 1);
    EXPECT_EQ(s.points[0], 0) << "the probe point is put back";
    for (int n = 0; n < 16; ++n)
      EXPECT_EQ(s.palette[n], c.palette_loaded ? launcher::PALETTE_TABLE[n] : 0) << n;
    EXPECT_TRUE(launcher::graphics_started());
    // Left started, the next case's start would record a GEND ahead of its GINIT and the head
    // would not match.
    launcher::graphics_end();
  }
  EXPECT_EQ(launcher::PALETTE_TABLE[8], 0x777);
  EXPECT_EQ(launcher::PALETTE_TABLE[2], 0x0F0);  // red: bits 4 to 7
}

TEST_F(Pictures, AStartWhileStartedEndsTheFirst) {
  launcher::graphics_start();
  launcher::graphics_start();
  Calls got = calls();
  ASSERT_EQ(std::count(got.begin(), got.end(), host::GINIT), 2);
  // The search skips the first entry, the first start's GINIT; the ASSERT above guarantees there
  // is another to find.
  auto second = std::find(got.begin() + 1, got.end(), host::GINIT);
  EXPECT_EQ(std::count(got.begin(), second, host::GEND), 1) << "ended before the second start";
  launcher::graphics_clear();
  launcher::graphics_end();
  EXPECT_FALSE(launcher::graphics_started());
  got = calls();
  EXPECT_EQ(Calls(got.end() - 2, got.end()), Calls({host::GCLS, host::GEND}));
  size_t before = got.size();
  launcher::graphics_clear();  // not started: nothing
  launcher::graphics_end();
  EXPECT_EQ(calls().size(), before);
}

TEST_F(Pictures, NoWorkAreaNoGraphics) {
  launcher::testing::fail_work_area(true);
  EXPECT_EQ(launcher::graphics_start(), 0);
  launcher::graphics_clear();
  launcher::graphics_end();
  // Not even GINIT is recorded, so the work area must be obtained before the first graphics call.
  EXPECT_TRUE(calls().empty());
  EXPECT_FALSE(launcher::graphics_started());
  launcher::testing::fail_work_area(false);
  EXPECT_EQ(launcher::graphics_start(), 2) << "a later start can succeed";
}

}  // namespace
