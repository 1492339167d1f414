// SPDX-License-Identifier: MIT
#include "pc98/graphics.hh"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using host::graphics_call;

// Packs both coordinates low byte first, so x = 639 goes out as 7F 02. The result is the colour at
// that point, or 0xFF when there is no screen or the point lies outside it.
uint8_t point(int x, int y) {
  uint8_t p[4] = {static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8), static_cast<uint8_t>(y),
                  static_cast<uint8_t>(y >> 8)};
  return graphics_call(host::GPOINT2, p);
}

// Drops the call's result, so a test learns whether the point was drawn only by reading it back
// with point().
void pset(int x, int y, uint8_t colour) {
  uint8_t p[5] = {static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8), static_cast<uint8_t>(y),
                  static_cast<uint8_t>(y >> 8), colour};
  graphics_call(host::GPSET, p);
}

TEST(GraphicsScreen, PointsPaletteAndClear) {
  host::testing::graphics_reset();
  pset(10, 10, 5);
  EXPECT_EQ(point(10, 10), 0xFF) << "nothing is drawn before the screen is initialised";
  graphics_call(host::GINIT, nullptr);
  // 16-bit coordinates, low byte first: the far corner is 639 = 0x027F, 399 = 0x018F.
  pset(639, 399, 15);
  pset(0, 0, 8);
  EXPECT_EQ(point(639, 399), 15);
  EXPECT_EQ(point(0, 0), 8);
  EXPECT_EQ(point(638, 399), 0);
  pset(640, 0, 3);  // outside: not drawn, and nothing else is either
  EXPECT_EQ(point(640, 0), 0xFF);
  EXPECT_EQ(point(0, 1), 0);

  const uint8_t entry[3] = {9, 0x0A, 0x00};  // palette 9, colour word 0x00A
  graphics_call(host::GCOLOR2, entry);
  EXPECT_EQ(host::graphics_screen().palette[9], 0x00A);
  // The 7 occurs only at index 3, so the foreground check below pins that position.
  const uint8_t colours[5] = {0, 1, 2, 7, 2};
  graphics_call(host::GCOLOR1, colours);
  EXPECT_EQ(host::graphics_screen().palette_mode, 2);
  EXPECT_EQ(host::graphics_screen().foreground, 7);

  graphics_call(host::GCLS, nullptr);
  EXPECT_EQ(point(639, 399), 0);
  graphics_call(host::GEND, nullptr);
  EXPECT_FALSE(host::graphics_screen().initialised);
}

TEST(GraphicsScreen, EightColourScreenKeepsThreeBits) {
  host::testing::graphics_reset(3);
  graphics_call(host::GINIT, nullptr);
  // Only the low three bits stay: 8 is 1000b and gives 0, 13 is 1101b and gives 101b, or 5.
  pset(1, 1, 8);
  pset(2, 1, 13);
  EXPECT_EQ(point(1, 1), 0);
  EXPECT_EQ(point(2, 1), 5);
  // The screen state outlives the test, so the default depth is put back for whatever runs next.
  host::testing::graphics_reset();
}

}  // namespace
