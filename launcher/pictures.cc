// SPDX-License-Identifier: MIT
#include "launcher/pictures.hh"

#include <initializer_list>
#include <memory>
#include <new>
#include <string>

#include "host/console.hh"
#include "host/env.hh"
#include "host/files.hh"
#include "host/graphics.hh"
#include "host/process.hh"
#include "launcher/launcher.hh"

namespace launcher {

const std::array<uint16_t, 16> PALETTE_TABLE = {
    0x000, 0x00F, 0x0F0, 0x0FF, 0xF00, 0xF0F, 0xFF0, 0xFFF,
    0x777, 0x00A, 0x0A0, 0x0AA, 0xA00, 0xA0A, 0xAA0, 0xAAA,
};

namespace {

// What the launcher and its picture program gx tell each other: the picture drawn ("title",
// "backdrop"; gx draws a backdrop only under the text), and gx's status for a picture placed
// under the text. The menu learns of a picture under the text from MENU_PICTURES_ENV.
constexpr const char* PICTURE_ROLE_ENV = "KAMOT_PICTURE";
constexpr int GX_UNDER_TEXT = 3;

// The work area of the ROM's call path: 1,024 bytes of its own and 5,136 for the library; the
// parameter block is its first byte.
constexpr size_t kWorkAreaSize = 1024 + 5136;

struct Graphics {
  std::unique_ptr<uint8_t[]> work_area;
  bool sixteen_colours = false;
  bool started = false;
};

Graphics g;
bool g_fail_work_area = false;

// Writes the parameters into the parameter block and makes the call.
uint8_t call(uint8_t function, std::initializer_list<uint8_t> parameters = {}) {
  uint8_t* block = g.work_area.get();
  size_t i = 0;
  for (uint8_t b : parameters) block[i++] = b;
  return host::graphics_call(function, block);
}

uint8_t lo(uint16_t v) { return static_cast<uint8_t>(v & 0xFF); }
uint8_t hi(uint16_t v) { return static_cast<uint8_t>(v >> 8); }

void load_palette() {
  for (uint8_t n = 0; n < PALETTE_TABLE.size(); ++n)
    call(host::GCOLOR2, {n, lo(PALETTE_TABLE[n]), hi(PALETTE_TABLE[n])});
}

}  // namespace

int graphics_start() {
  if (g.started) graphics_end();
  g.work_area.reset(g_fail_work_area ? nullptr : new (std::nothrow) uint8_t[kWorkAreaSize]());
  if (!g.work_area) return 0;

  call(host::GINIT);
  // Sixteen colours exactly when a point keeps colour 8.
  call(host::GCOLOR1, {0, 0, 0, 7, 2});
  call(host::GPSET, {0, 0, 0, 0, 8});
  g.sixteen_colours = call(host::GPOINT2, {0, 0, 0, 0}) == 8;
  call(host::GPSET, {0, 0, 0, 0, 0});
  if (!g.sixteen_colours) call(host::GCOLOR1, {0, 0, 0, 7, 0});

  call(host::GSCREEN, {3, 0, 0, 1});
  g.started = true;
  if (!g.sixteen_colours) return 1;
  load_palette();
  return 2;
}

void graphics_clear() {
  if (!g.started) return;
  call(host::GCLS);  // also deletes what the terminal shows of it
  host::unset_env(MENU_PICTURES_ENV);
}

void graphics_end() {
  if (!g.started) return;
  call(host::GEND);
  host::unset_env(MENU_PICTURES_ENV);
  g.work_area.reset();
  g.started = false;
}

bool graphics_started() { return g.started; }

namespace {

// Runs the picture program for one picture. The launcher's own tells it which picture it draws,
// and says by its status when the picture lies under the text; only whether it started counts
// otherwise, so one that was killed has still been started.
int show_picture(const std::string& path, const char* role) {
  host::set_env(PICTURE_ROLE_ENV, role);
  int r = run_program("GX.EXE", {"GX", path});
  host::unset_env(PICTURE_ROLE_ENV);
  if (r == -2) {
    ls.killed_program.clear();
    ls.killed_signal = 0;
  }
  host::graphics_on_terminal(r == GX_UNDER_TEXT);
  return r;
}

}  // namespace

void show_title() {
  std::string path = ls.picture_dir + "/KAMOT_T.GX";
  // One of the system's own files, by its exact name: no reading of the directory for it.
  host::OpenOptions own;
  own.exact_name = true;
  if (!host::File::open(path, "r", own).is_open()) return;
  graphics_start();
  // The text screen is cleared before the picture is drawn: a picture in the text area (sixel,
  // colour blocks) then stays until the key, and one under the text is never covered.
  // (Not for a picture program that cannot be found: the screen is then left alone.)
  if (host::program_found("GX.EXE")) {
    host::console_write("\x1b[2J");
    host::console_flush();
  }
  if (show_picture(path, "title") != -1) {
    any_key();
    graphics_clear();
    ls.pictures_on = true;
  }
  graphics_end();
}

void show_backdrop() {
  graphics_start();
  // Under the text the backdrop stays for the whole menu run: the menu is told not to erase it.
  if (show_picture(ls.picture_dir + "/KAMOT_B.GX", "backdrop") == GX_UNDER_TEXT)
    host::set_env(MENU_PICTURES_ENV, "under");
}

namespace testing {
void fail_work_area(bool fail) { g_fail_work_area = fail; }
}  // namespace testing

}  // namespace launcher
