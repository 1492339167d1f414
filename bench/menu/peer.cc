// SPDX-License-Identifier: MIT
// An ncurses list of the menu's shape, the peer that KMTSUB's terminal output is measured against:
// the same list file, the list page at screen rows 6-23 from column 3 (76 cells: mark, name field,
// 60-cell comment), a reversed yellow bar, the same moves (down, up, page down, page up). It lets
// ncurses do what it does by itself: a diff of its screen copy, and the terminal's scroll region
// for a one-line scroll.
//
//   menu_peer LIST_FILE [--screen] [--play]
//
// --play: RETURN ends the program with status 0, as a menu that hands an entry to a player; q and
// ESC then end it with status 1 (so that a shell loop of the peer and a player stops). Without
// it, q and ESC end it with status 0.
//
// --screen also draws the rest of the menu's main screen around the list: the frame, the title, the
// column header, the position counter ("  1/400曲目" at screen row 2, column 42, kept up to date)
// and the label row. With it, a one-line scroll has to keep rows 24 and 25 and the frame columns,
// as the menu's has.
#include <curses.h>
#include <iconv.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kMaxEntries = 400;
constexpr int kPageRows = 18;
constexpr int kFirstRow = 5;  // 0-based screen row of the first list row
constexpr int kLeftCol = 2;   // 0-based screen column of the text area
constexpr int kWidth = 76;
constexpr short kNormal = 1, kBar = 2, kFrame = 3, kLabel = 4;

struct Entry {
  std::string row_sjis;  // the 76 cells of the row, Shift-JIS (one byte a cell)
  std::string row_utf8;
};

std::vector<Entry> entries;
int page_top = 0, cursor = 0, cursor_row = 0;  // cursor_row 0 .. 17
bool full_screen = false;

// A field of n cells: Shift-JIS takes one byte a cell, so cut or pad by bytes, leaving out a lead
// byte whose trail byte would not fit.
std::string field(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t len = ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) ? 2 : 1;
    if (out.size() + len > n || i + len > s.size()) break;
    out.append(s, i, len);
    i += len;
  }
  out.resize(n, ' ');
  return out;
}

std::string to_utf8(iconv_t cd, const std::string& sjis) {
  std::string out(sjis.size() * 3 + 4, '\0');
  char* in = const_cast<char*>(sjis.data());
  size_t in_left = sjis.size(), out_left = out.size();
  char* o = out.data();
  while (in_left > 0) {
    if (iconv(cd, &in, &in_left, &o, &out_left) == static_cast<size_t>(-1)) {
      *o++ = '?', --out_left, ++in, --in_left;  // a byte outside CP932
    }
  }
  out.resize(out.size() - out_left);
  return out;
}

bool read_line(FILE* f, std::string& line) {
  line.clear();
  for (int c; (c = std::fgetc(f)) != EOF;) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
    line += static_cast<char>(c);
  }
  return false;
}

bool load(const char* file) {
  FILE* f = std::fopen(file, "rb");
  if (!f) return false;
  iconv_t cd = iconv_open("UTF-8", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    std::fclose(f);
    return false;
  }
  std::string path, comment;
  while (entries.size() < kMaxEntries && read_line(f, path) && read_line(f, comment)) {
    size_t slash = path.find_last_of("\\/");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    Entry e;
    e.row_sjis = "  " + field(name, 14) + field(comment, 60);
    e.row_utf8 = to_utf8(cd, e.row_sjis);
    entries.push_back(std::move(e));
  }
  iconv_close(cd);
  std::fclose(f);
  return true;
}

void draw_row(int row, int index, bool bar) {
  attrset(bar ? (COLOR_PAIR(kBar) | A_REVERSE) : COLOR_PAIR(kNormal));
  if (index < static_cast<int>(entries.size())) {
    mvaddstr(kFirstRow + row, kLeftCol, entries[static_cast<size_t>(index)].row_utf8.c_str());
  } else {
    mvprintw(kFirstRow + row, kLeftCol, "%*s", kWidth, "");
  }
}

// Scrolling is allowed only here: with it on, writing the last column of the region's last row
// would scroll too.
void scroll_list(int n) {
  scrollok(stdscr, TRUE);
  scrl(n);  // the list rows only: the scroll region is set to them
  scrollok(stdscr, FALSE);
}

// The frame's sides on a list row: a scroll moves whole lines, so the row scrolled in has none.
void draw_sides(int row) {
  if (!full_screen) return;
  attrset(COLOR_PAIR(kFrame));
  mvaddstr(kFirstRow + row, 0, reinterpret_cast<const char*>(u8"┃"));
  mvaddstr(kFirstRow + row, COLS - 1, reinterpret_cast<const char*>(u8"┃"));
}

void draw_page() {
  for (int r = 0; r < kPageRows; ++r) draw_row(r, page_top + r, r == cursor_row);
}

void draw_counter() {
  if (!full_screen) return;
  attrset(COLOR_PAIR(kNormal));
  mvprintw(1, kLeftCol + 39, "%3d/%3d%s", cursor + 1, static_cast<int>(entries.size()),
           reinterpret_cast<const char*>(u8"曲目"));
}

void cursor_down() {
  if (cursor + 1 >= static_cast<int>(entries.size())) return;
  if (cursor_row < kPageRows - 1) {
    draw_row(cursor_row, cursor, false);
    ++cursor, ++cursor_row;
    draw_row(cursor_row, cursor, true);
    return;
  }
  draw_row(cursor_row, cursor, false);
  scroll_list(1);
  draw_sides(cursor_row);
  ++cursor, ++page_top;
  draw_row(cursor_row, cursor, true);
}

void cursor_up() {
  if (cursor_row > 0) {
    draw_row(cursor_row, cursor, false);
    --cursor, --cursor_row;
    draw_row(cursor_row, cursor, true);
    return;
  }
  if (cursor == 0) return;
  draw_row(cursor_row, cursor, false);
  scroll_list(-1);
  draw_sides(cursor_row);
  --cursor, --page_top;
  draw_row(cursor_row, cursor, true);
}

void next_page() {
  if (page_top + kPageRows >= static_cast<int>(entries.size())) return;
  page_top += kPageRows, cursor = page_top, cursor_row = 0;
  draw_page();
}

void previous_page() {
  if (page_top == 0) return;
  page_top = page_top >= kPageRows ? page_top - kPageRows : 0;
  cursor = page_top, cursor_row = 0;
  draw_page();
}

const char* u8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

// The frame and the fixed texts of the main screen, drawn once.
void draw_frame() {
  attrset(COLOR_PAIR(kFrame));
  auto rule = [](int row, const char8_t* left, const char8_t* right) {
    mvaddstr(row, 0, u8(left));
    for (int c = 1; c < COLS - 1; ++c) addstr(u8(u8"━"));
    addstr(u8(right));
  };
  rule(0, u8"┏", u8"┓");
  rule(2, u8"┣", u8"┫");
  rule(4, u8"┣", u8"┫");
  rule(23, u8"┗", u8"┛");
  for (int r = 1; r < 23; ++r) {
    if (r == 2 || r == 4) continue;
    mvaddstr(r, 0, u8(u8"┃"));
    mvaddstr(r, COLS - 1, u8(u8"┃"));
  }
  attrset(COLOR_PAIR(kNormal));
  mvaddstr(1, kLeftCol, u8(u8"Ｏｒｂデータ再生メニュー (Ver.0.15)"));
  mvaddstr(1, kLeftCol + 55, u8(u8"マーク：  0データ"));
  mvaddstr(3, kLeftCol, u8(u8"  ファイル名      コメント"));
  attrset(COLOR_PAIR(kLabel) | A_REVERSE);
  const char8_t* labels[] = {u8"Ｏｒｂ", u8" 読込 ", u8" 一覧 ", u8"ﾗﾝﾀﾞﾑ ", u8"      ",
                             u8" 挿入 ", u8" 削除 ", u8" 追加 ", u8" ﾃﾞｰﾀ ", u8" ｺﾒﾝﾄ "};
  for (int i = 0; i < 10; ++i) mvaddstr(24, (i <= 4 ? 4 : 8) + 7 * i, u8(labels[i]));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: menu_peer LIST_FILE [--screen] [--play]\n");
    return 2;
  }
  bool play = false;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--screen") == 0) full_screen = true;
    if (std::strcmp(argv[i], "--play") == 0) play = true;
  }
  int status = 0;
  if (!load(argv[1])) {
    std::fprintf(stderr, "menu_peer: cannot read %s\n", argv[1]);
    return 1;
  }
  std::setlocale(LC_ALL, "");
  initscr();
  raw();
  noecho();
  keypad(stdscr, TRUE);
  curs_set(0);
  leaveok(stdscr, TRUE);
  start_color();
  use_default_colors();
  init_pair(kNormal, COLOR_WHITE, -1);
  init_pair(kBar, COLOR_YELLOW, -1);
  init_pair(kFrame, COLOR_GREEN, -1);
  init_pair(kLabel, COLOR_CYAN, -1);
  idlok(stdscr, TRUE);
  setscrreg(kFirstRow, kFirstRow + kPageRows - 1);

  if (full_screen) draw_frame();
  draw_page();
  draw_counter();
  refresh();
  for (;;) {
    int key = getch();  // blocks: no timeout is set
    if (key == 'q' || key == 27 || key == ERR) {
      status = play ? 1 : 0;
      break;
    }
    if (play && (key == '\r' || key == '\n' || key == KEY_ENTER)) break;
    switch (key) {
      case KEY_DOWN:
        cursor_down();
        break;
      case KEY_UP:
        cursor_up();
        break;
      case KEY_NPAGE:
        next_page();
        break;
      case KEY_PPAGE:
        previous_page();
        break;
      default:
        continue;
    }
    draw_counter();
    refresh();
  }
  endwin();
  return status;
}
