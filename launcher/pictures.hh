// The title and backdrop pictures, shown by the outside picture program GX.EXE, and the small
// graphics layer around it. The terminal has no graphics screen: starting, clearing and ending
// graphics keep only their state.
#pragma once

namespace launcher {

// The title picture, when program_dir holds "KAMOT_T.GX" and GX.EXE can be started for it:
// the text screen is cleared, a key is awaited, and pictures_on is set.
void show_title();
// Graphics started and the backdrop "KAMOT_B.GX" shown behind the next menu run.
void show_backdrop();

int graphics_start();  // 0 no work area, 1 eight colours, 2 sixteen colours
void graphics_clear();
void graphics_end();
bool graphics_started();

}  // namespace launcher
