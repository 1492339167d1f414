// SPDX-License-Identifier: MIT
#include "launcher/pictures.hh"

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "host/env.hh"
#include "host/files.hh"
#include "host/memfile.hh"
#include "host/process.hh"
#include "host/sjis.hh"
#include "launcher/launcher.hh"
#include "pc98/console.hh"
#include "pc98/graphics.hh"

namespace launcher {

const std::array<uint16_t, 16> PALETTE_TABLE = {
    0x000, 0x00F, 0x0F0, 0x0FF, 0xF00, 0xF0F, 0xFF0, 0xFFF,
    0x777, 0x00A, 0x0A0, 0x0AA, 0xA00, 0xA0A, 0xAA0, 0xAAA,
};

namespace {

// What the launcher and its picture program gx tell each other: the picture drawn ("title",
// "backdrop"; gx draws a backdrop only under the text), its number on a terminal that keeps
// pictures, the descriptor of the memory gx keeps for it during the run (what it did the last
// time, so that it shows the same picture again without reading, decoding or sending it
// again; and why it could not show it, on a line "error REASON" of the record's head, which
// ends at an empty line), and gx's status for a picture placed under the text. The menu learns
// of a picture under the text, and its number, from MENU_PICTURES_ENV ("under:NUMBER").
constexpr const char* PICTURE_ROLE_ENV = "KAMOT_PICTURE";
constexpr const char* PICTURE_ID_ENV = "KAMOT_PICTURE_ID";
constexpr const char* PICTURE_MEMORY_ENV = "KAMOT_PICTURE_MEMORY";
constexpr int GX_UNDER_TEXT = 3;
// The pictures' numbers: "KMT" and 1 or 2, far from the small numbers other programs take.
constexpr uint32_t TITLE_ID = 0x4B4D5401, BACKDROP_ID = 0x4B4D5402;
// The head of gx's record is short; the pictures drawn after it are not read here.
constexpr size_t RECORD_HEAD_LIMIT = 4096;

struct Picture {
  const char* role;
  uint32_t id;
  host::RunMemory memory;
  bool said = false;  // its problem has been noted once
  bool kept = false;  // the terminal holds it (placed under the text once)
};
Picture g_title{"title", TITLE_ID, {}}, g_backdrop{"backdrop", BACKDROP_ID, {}};
std::string g_problem;  // the backdrop's, said at the end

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

// Why gx could not show the picture, from its record; empty where it could (or where another
// picture program left no record).
std::string reason_of(const host::RunMemory& memory) {
  const std::string head = memory.read(RECORD_HEAD_LIMIT);
  const std::string_view h(head.data(), std::min(head.size(), head.find("\n\n")));
  const size_t at = h.find("\nerror ");
  if (at == std::string_view::npos) return {};
  const size_t from = at + 7;
  return std::string(h.substr(from, h.find('\n', from) - from));
}

// Runs the picture program for one picture. The launcher's own tells it which picture it draws,
// and says by its status when the picture lies under the text; only whether it started counts
// otherwise, so one that was killed has still been started. No cursor is shown over a picture:
// the relay shows it again after the program, so it is hidden after it.
int show_picture(const std::string& path, Picture& p) {
  host::set_env(PICTURE_ROLE_ENV, p.role);
  host::set_env(PICTURE_ID_ENV, std::to_string(p.id));
  const bool memory = p.memory.make(p.role);
  if (memory) host::set_env(PICTURE_MEMORY_ENV, std::to_string(p.memory.fd()));
  p.memory.hand_to_children(true);
  int r = run_program("GX.EXE", {"GX", path});
  p.memory.hand_to_children(false);
  host::unset_env(PICTURE_ROLE_ENV);
  host::unset_env(PICTURE_ID_ENV);
  host::unset_env(PICTURE_MEMORY_ENV);
  if (r == -2) {
    ls.killed_program.clear();
    ls.killed_signal = 0;
  }
  host::console_write_terminal("\x1b[?25l");
  host::console_flush();
  host::graphics_on_terminal(r == GX_UNDER_TEXT, p.id);
  p.kept |= r == GX_UNDER_TEXT;
  if (&p == &g_backdrop && p.kept) host::console_keep_pictures(true);
  if (r != -1 && r != GX_UNDER_TEXT && !p.said) {
    if (std::string why = reason_of(p.memory); !why.empty()) {
      p.said = true;
      std::string reason;  // gx's words are UTF-8; the launcher's texts are Shift-JIS
      if (!host::utf8_to_sjis(why, reason)) reason = why;
      if (&p == &g_backdrop) g_problem = path + ": " + reason;
    }
  }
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
  if (show_picture(path, g_title) != -1) {
    any_key();
    graphics_clear();
    ls.pictures_on = true;
  }
  graphics_end();
  // Shown once: the terminal need not keep it.
  if (std::exchange(g_title.kept, false)) host::graphics_forget_on_terminal(TITLE_ID);
  g_title.memory.close();
}

void show_backdrop() {
  graphics_start();
  // Under the text the backdrop stays for the whole menu run: the menu is told not to erase it,
  // and which picture to place again when its view changes.
  if (show_picture(ls.picture_dir + "/KAMOT_B.GX", g_backdrop) == GX_UNDER_TEXT)
    host::set_env(MENU_PICTURES_ENV, "under:" + std::to_string(BACKDROP_ID));
}

std::string pictures_end() {
  if (std::exchange(g_backdrop.kept, false)) host::graphics_forget_on_terminal(BACKDROP_ID);
  host::console_keep_pictures(false);
  g_backdrop.memory.close();
  g_backdrop.said = false;
  return std::exchange(g_problem, {});
}

namespace testing {
void fail_work_area(bool fail) { g_fail_work_area = fail; }
}  // namespace testing

}  // namespace launcher
