// SPDX-License-Identifier: MIT
// The title and backdrop pictures, shown by the outside picture program GX.EXE, and the small
// graphics layer around it, on the graphics screen of pc98/graphics.hh. The graphics ROM's two
// ways of being called come down to one here: its calls with a parameter block in a work area.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace launcher {

// Set to "under:NUMBER" while the menu runs over a backdrop that lies under the text, NUMBER
// being its number on the terminal.
inline constexpr const char* MENU_PICTURES_ENV = "KAMOT_PICTURES";

// Colour words 0x0GRB of palette numbers 0 to 15.
extern const std::array<uint16_t, 16> PALETTE_TABLE;

// The title picture, when program_dir holds "KAMOT_T.GX" and GX.EXE can be started for it:
// the text screen is cleared, a key is awaited, and pictures_on is set.
void show_title();
// Graphics started and the backdrop "KAMOT_B.GX" shown behind the next menu run.
void show_backdrop();
// At the run's end: the terminal lets go of the backdrop; the result is why the backdrop could
// not be shown ("PATH: REASON"), when it could not, to be said once.
std::string pictures_end();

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
