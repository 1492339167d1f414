// SPDX-License-Identifier: MIT
// The title and backdrop pictures, shown by the outside picture program GX.EXE, and the small
// graphics layer around it, on the graphics screen of host/graphics.hh. The graphics ROM's two
// ways of being called come down to one here: its calls with a parameter block in a work area.
#pragma once

#include <array>
#include <cstdint>

namespace launcher {

// Set to "under" while the menu runs over a backdrop that lies under the text.
inline constexpr const char* MENU_PICTURES_ENV = "KAMOT_PICTURES";

// Colour words 0x0GRB of palette numbers 0 to 15.
extern const std::array<uint16_t, 16> PALETTE_TABLE;

// The title picture, when program_dir holds "KAMOT_T.GX" and GX.EXE can be started for it:
// the text screen is cleared, a key is awaited, and pictures_on is set.
void show_title();
// Graphics started and the backdrop "KAMOT_B.GX" shown behind the next menu run.
void show_backdrop();

// Takes the work area, initialises the screen and probes for 16 colours (a point set to colour
// 8 reads back as 8): 0 no work area, 1 eight colours, 2 sixteen colours with the palette of
// PALETTE_TABLE. Graphics started already are ended first.
int graphics_start();
void graphics_clear();  // both do nothing while graphics are not started
void graphics_end();    // also releases the work area
bool graphics_started();

namespace testing {
void fail_work_area(bool fail);  // while set, no work area can be had
}  // namespace testing

}  // namespace launcher
