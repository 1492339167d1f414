// SPDX-License-Identifier: MIT
// Pop-up windows: a stack of framed windows that save what they cover, hide and show without
// being drawn again, and raise a covered window while keeping the others intact.
#pragma once

#include <cstdint>

namespace screen {

struct WindowGeometry {
  int16_t page, left, top, right, bottom;  // frame, 1-based and inclusive
};

struct FrameSet {
  uint8_t horizontal, vertical, top_left, top_right, bottom_left, bottom_right;
};
inline constexpr FrameSet SINGLE_FRAME{0x95, 0x96, 0x9C, 0x9D, 0x9E, 0x9F};

struct WindowRecord;

WindowRecord* open_window(int id, const WindowGeometry& geometry, uint8_t attr, uint8_t frame_attr,
                          const FrameSet& frame, const char* title, uint16_t fill = 0x20);
WindowRecord* open_ruled_window(int id, const WindowGeometry& geometry, uint8_t attr,
                                uint8_t frame_attr, const char* title, uint16_t fill = 0x20);
WindowRecord* activate_window(int id);
int hide_window(int id);
int delete_window(int id);
void close_all_windows();
void draw_rule(int n);

int window_id(const WindowRecord* w);
int window_count();  // tests

namespace testing {
// The next opening fails to allocate: 1 its record, 2 its save buffer; 0 no failure.
void fail_window_allocation(int which);
}  // namespace testing

}  // namespace screen
