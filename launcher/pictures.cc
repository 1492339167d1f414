#include "launcher/pictures.hh"

#include <string>
#include <vector>

#include "host/console.hh"
#include "host/files.hh"
#include "launcher/launcher.hh"

namespace launcher {

namespace {
bool g_started = false;
}  // namespace

int graphics_start() {
  if (g_started) graphics_end();
  g_started = true;
  return 2;
}

void graphics_clear() {}

void graphics_end() { g_started = false; }

bool graphics_started() { return g_started; }

void show_title() {
  std::string path = ls.program_dir + "/KAMOT_T.GX";
  if (!host::file_readable(path)) return;
  graphics_start();
  int r = run_program("GX.EXE", {"GX", path});
  if (r >= 0) {
    host::console_write("\x1b[2J");
    any_key();
    graphics_clear();
    ls.pictures_on = true;
  }
  graphics_end();
}

void show_backdrop() {
  graphics_start();
  run_program("GX.EXE", {"GX", ls.program_dir + "/KAMOT_B.GX"});
}

}  // namespace launcher
