// SPDX-License-Identifier: MIT
// Bytes and time of one renderer flush after the changes the menu makes most: the cursor bar
// moving (attributes of one row), a new page of the list (18 rows of text), the list scrolled
// by one entry (a row move), and a full repaint. "bytes" is what one flush writes.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "host/sjis.hh"
#include "pc98/render.hh"
#include "pc98/vram.hh"
#include "tests/support/support.hh"

namespace {

constexpr int COLS = 80;
constexpr int ENTRIES = 400;
constexpr int LIST_TOP = 5, LIST_ROWS = 18;  // 0-based screen rows 5..22

using testsupport::left_half;

// Shift-JIS text at a row and column (0-based) as the screen layer writes it.
void put_sjis(int row, int col, const std::string& sjis, uint8_t attr) {
  testsupport::put_cells(row * COLS + col, sjis, attr);
}

void put(int row, int col, const char8_t* utf8, uint8_t attr = 0xE1) {
  std::string sjis;
  host::utf8_to_sjis(reinterpret_cast<const char*>(utf8), sjis);
  put_sjis(row, col, sjis, attr);
}

void piece(int row, int col, uint16_t jis) {
  auto& v = host::vram();
  v.chars[row * COLS + col] = left_half(jis);
  v.chars[row * COLS + col + 1] = left_half(jis) | 0x8000;
  v.attrs[row * COLS + col] = v.attrs[row * COLS + col + 1] = 0x81;
}

// Entry n of a list: a number, a file name and a comment of varied Japanese text.
std::string entry_text(int n) {
  static const char8_t* words[] = {u8"春の",       u8"夜明け", u8"By.",  u8"作曲者", u8"ライブ",
                                   u8"（完全版）", u8"テスト", u8"風と", u8"海",     u8"歌"};
  std::string utf8 = std::to_string(1000 + n).substr(1) + "  SONG" + std::to_string(n) + ".ORB";
  utf8.resize(20, ' ');
  for (int k = 0; k < 2 + n % 4; ++k) {
    utf8 += reinterpret_cast<const char*>(words[(n * 7 + k * 3) % 10]);
  }
  std::string sjis;
  host::utf8_to_sjis(utf8, sjis);
  sjis.resize(76, ' ');
  return sjis;
}

// Made once: the conversion is not what is measured.
void list_row(int row, int entry) {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> t;
    for (int n = 0; n < ENTRIES; ++n) t.push_back(entry_text(n));
    return t;
  }();
  put_sjis(row, 2, texts[entry], 0xE1);
}

// The main screen: ruled frame with two rules, heading, counters, a page of the list.
void main_screen(int first_entry) {
  host::vram_reset();
  for (int r : {0, 2, 4, 23}) {
    for (int c = 2; c < 78; c += 2) piece(r, c, 0x2C25);
  }
  piece(0, 0, 0x2C33), piece(0, 78, 0x2C37), piece(23, 0, 0x2C3B), piece(23, 78, 0x2C3F);
  for (int r : {2, 4}) piece(r, 0, 0x2C47), piece(r, 78, 0x2C4F);
  for (int r : {1, 3}) piece(r, 0, 0x2C27), piece(r, 78, 0x2C27);
  for (int r = 5; r < 23; ++r) piece(r, 0, 0x2C27), piece(r, 78, 0x2C27);
  put(1, 2, u8"Ｏｒｂデータ再生メニュー (Ver.0.15)");
  put(1, 41, u8"  1/400曲目");
  put(1, 57, u8"マーク：  0データ");
  put(3, 2, u8"  ファイル名      コメント");
  for (int i = 0; i < LIST_ROWS; ++i) list_row(LIST_TOP + i, first_entry + i);
  put(24, 0, u8"f･1 演奏  f･2 全部  f･3 逆順", 0xA1);
}

void set_bar(int row, uint8_t attr) {
  for (int c = 2; c < 78; ++c) host::vram().attrs[row * COLS + c] = attr;
}

struct Flush {
  host::Renderer renderer;
  size_t bytes = 0, flushes = 0;
  void operator()(std::vector<host::VramMove> moves = {}) {
    std::string out = renderer.frame(host::vram(), moves, {80, 25});
    bytes += out.size();
    ++flushes;
    benchmark::DoNotOptimize(out.data());
  }
  void start() {  // what came before the measured flushes is not counted
    (*this)();
    bytes = flushes = 0;
  }
  void report(benchmark::State& state) const {
    state.counters["bytes"] = static_cast<double>(bytes) / static_cast<double>(flushes);
  }
};

// The cursor bar on one row, off and on again: one row's attributes per flush.
void BM_BarOnOneRow(benchmark::State& state) {
  main_screen(0);
  Flush flush;
  flush.start();
  bool on = false;
  for (auto _ : state) {
    set_bar(LIST_TOP + 3, (on = !on) ? 0xC5 : 0xE1);
    flush();
  }
  flush.report(state);
}
BENCHMARK(BM_BarOnOneRow);

// Page down and back: 18 rows of new text per flush.
void BM_ListPage(benchmark::State& state) {
  main_screen(0);
  Flush flush;
  flush.start();
  int page = 0;
  for (auto _ : state) {
    page = (page + 1) % 2;
    for (int i = 0; i < LIST_ROWS; ++i) list_row(LIST_TOP + i, page * LIST_ROWS + i);
    flush();
  }
  flush.report(state);
}
BENCHMARK(BM_ListPage);

// The list scrolled by one entry, as scroll_rows(5, 22, 1) does it, with the new bottom row.
void BM_ListScrollByOne(benchmark::State& state) {
  main_screen(0);
  Flush flush;
  flush.start();
  auto& v = host::vram();
  int top = 0;
  for (auto _ : state) {
    top = (top + 1) % (ENTRIES - LIST_ROWS);
    for (int r = LIST_TOP; r < LIST_TOP + LIST_ROWS - 1; ++r) {
      std::copy_n(v.chars.begin() + (r + 1) * COLS + 2, 76, v.chars.begin() + r * COLS + 2);
    }
    list_row(LIST_TOP + LIST_ROWS - 1, top + LIST_ROWS - 1);
    flush({{0, LIST_TOP, LIST_TOP + LIST_ROWS - 1, 2, 77, 1}});
  }
  flush.report(state);
}
BENCHMARK(BM_ListScrollByOne);

// Everything again, as after a resize.
void BM_FullRepaint(benchmark::State& state) {
  main_screen(0);
  Flush flush;
  for (auto _ : state) {
    flush.renderer.invalidate();
    flush();
  }
  flush.report(state);
}
BENCHMARK(BM_FullRepaint);

// Nothing changed: the cost of finding that out.
void BM_Unchanged(benchmark::State& state) {
  main_screen(0);
  Flush flush;
  flush.start();
  for (auto _ : state) flush();
  flush.report(state);
}
BENCHMARK(BM_Unchanged);

}  // namespace

BENCHMARK_MAIN();
