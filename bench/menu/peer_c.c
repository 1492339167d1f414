// SPDX-License-Identifier: MIT
/* The same-work peer: a C program on ncurses that does the menu's whole job for its main screen.
 * It reads the same Shift-JIS list file (CR LF, two lines an entry) and converts it with iconv,
 * draws the same main screen (the frame, the title, the position counter, the column header, the
 * 18 list rows and the key labels) with every cell of the 80x25 area on a black background, and
 * lets ncurses do the diffing and the scrolling (its screen copy, the terminal's scroll region).
 *
 *   menu_peer_c LIST_FILE [--play]
 *
 * Keys: down, up, page down, page up. --play: RETURN ends the program with status 0, as a menu
 * that hands an entry to a player; q and ESC then end it with status 1 (so that a shell loop of
 * the peer and a player stops). Without it, q and ESC end it with status 0.
 */
#include <curses.h>
#include <iconv.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum {
  MAX_ENTRIES = 400,
  PAGE_ROWS = 18,
  FIRST_ROW = 5, /* 0-based screen row of the first list row */
  LEFT_COL = 2,  /* 0-based screen column of the text area */
  ROW_CELLS = 76,
  NAME_CELLS = 14,
  COMMENT_CELLS = 60,
  ROW_BYTES = 3 * ROW_CELLS + 1, /* the row in UTF-8: at most 3 bytes a cell */
};
enum { NORMAL = 1, BAR, FRAME, LABEL };

static char rows[MAX_ENTRIES][ROW_BYTES];
static int entries;
static int page_top, cursor, cursor_row; /* cursor_row 0 .. 17 */

/* Appends a field of n cells of Shift-JIS text (one byte a cell) to out: cut at a character, never
 * between a lead byte and its trail byte, and padded with blanks. */
static size_t field(char* out, size_t at, const char* s, size_t len, size_t n) {
  size_t used = 0;
  for (size_t i = 0; i < len;) {
    unsigned char c = (unsigned char)s[i];
    size_t l = ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) ? 2 : 1;
    if (used + l > n || i + l > len) break;
    memcpy(out + at + used, s + i, l);
    used += l;
    i += l;
  }
  memset(out + at + used, ' ', n - used);
  return at + n;
}

/* Reads one line without its CR LF; 0 at the end of the file. */
static int read_line(FILE* f, char* line, size_t cap, size_t* len) {
  *len = 0;
  int c;
  while ((c = fgetc(f)) != EOF) {
    if (c == '\n') {
      if (*len > 0 && line[*len - 1] == '\r') --*len;
      return 1;
    }
    if (*len < cap) line[(*len)++] = (char)c;
  }
  return 0;
}

static void to_utf8(iconv_t cd, char* sjis, size_t len, char* out) {
  char* in = sjis;
  char* o = out;
  size_t in_left = len, out_left = ROW_BYTES - 1;
  while (in_left > 0) {
    if (iconv(cd, &in, &in_left, &o, &out_left) == (size_t)-1) {
      if (out_left == 0) break;
      *o++ = '?', --out_left, ++in, --in_left; /* a byte outside CP932 */
    }
  }
  *o = '\0';
}

static int load(const char* file) {
  FILE* f = fopen(file, "rb");
  if (!f) return 0;
  iconv_t cd = iconv_open("UTF-8", "CP932");
  if (cd == (iconv_t)-1) {
    fclose(f);
    return 0;
  }
  char path[256], comment[256], row[ROW_CELLS];
  size_t path_len, comment_len;
  while (entries < MAX_ENTRIES && read_line(f, path, sizeof path, &path_len) &&
         read_line(f, comment, sizeof comment, &comment_len)) {
    size_t name = 0;
    for (size_t i = 0; i < path_len; ++i)
      if (path[i] == '/' || path[i] == '\\') name = i + 1;
    size_t at = field(row, 0, "  ", 2, 2);
    at = field(row, at, path + name, path_len - name, NAME_CELLS);
    field(row, at, comment, comment_len, COMMENT_CELLS);
    to_utf8(cd, row, ROW_CELLS, rows[entries++]);
  }
  iconv_close(cd);
  fclose(f);
  return 1;
}

static void draw_row(int row, int index, int bar) {
  attrset(bar ? (COLOR_PAIR(BAR) | A_REVERSE) : COLOR_PAIR(NORMAL));
  if (index < entries) mvaddstr(FIRST_ROW + row, LEFT_COL, rows[index]);
  else mvprintw(FIRST_ROW + row, LEFT_COL, "%*s", ROW_CELLS, "");
}

/* Scrolling is allowed only here: with it on, writing the last column of the region's last row
 * would scroll too. */
static void scroll_list(int n) {
  scrollok(stdscr, TRUE);
  scrl(n); /* the list rows only: the scroll region is set to them */
  scrollok(stdscr, FALSE);
}

/* The frame's sides on a list row: a scroll moves whole lines, so the row scrolled in has none. */
static void draw_sides(int row) {
  attrset(COLOR_PAIR(FRAME));
  mvaddstr(FIRST_ROW + row, 0, "┃");
  mvaddstr(FIRST_ROW + row, COLS - 1, "┃");
}

static void draw_page(void) {
  for (int r = 0; r < PAGE_ROWS; ++r) draw_row(r, page_top + r, r == cursor_row);
}

static void draw_counter(void) {
  attrset(COLOR_PAIR(NORMAL));
  mvprintw(1, LEFT_COL + 39, "%3d/%3d曲目", cursor + 1, entries);
}

static void cursor_down(void) {
  if (cursor + 1 >= entries) return;
  draw_row(cursor_row, cursor, 0);
  if (cursor_row < PAGE_ROWS - 1) {
    ++cursor, ++cursor_row;
  } else {
    scroll_list(1);
    draw_sides(cursor_row);
    ++cursor, ++page_top;
  }
  draw_row(cursor_row, cursor, 1);
}

static void cursor_up(void) {
  if (cursor_row == 0 && cursor == 0) return;
  draw_row(cursor_row, cursor, 0);
  if (cursor_row > 0) {
    --cursor, --cursor_row;
  } else {
    scroll_list(-1);
    draw_sides(cursor_row);
    --cursor, --page_top;
  }
  draw_row(cursor_row, cursor, 1);
}

static void next_page(void) {
  if (page_top + PAGE_ROWS >= entries) return;
  page_top += PAGE_ROWS, cursor = page_top, cursor_row = 0;
  draw_page();
}

static void previous_page(void) {
  if (page_top == 0) return;
  page_top = page_top >= PAGE_ROWS ? page_top - PAGE_ROWS : 0;
  cursor = page_top, cursor_row = 0;
  draw_page();
}

static void rule(int row, const char* left, const char* right) {
  mvaddstr(row, 0, left);
  for (int c = 1; c < COLS - 1; ++c) addstr("━");
  addstr(right);
}

/* The frame and the fixed texts of the main screen, drawn once. */
static void draw_frame(void) {
  attrset(COLOR_PAIR(FRAME));
  rule(0, "┏", "┓");
  rule(2, "┣", "┫");
  rule(4, "┣", "┫");
  rule(23, "┗", "┛");
  for (int r = 1; r < 23; ++r) {
    if (r == 2 || r == 4) continue;
    mvaddstr(r, 0, "┃");
    mvaddstr(r, COLS - 1, "┃");
  }
  attrset(COLOR_PAIR(NORMAL));
  mvaddstr(1, LEFT_COL, "Ｏｒｂデータ再生メニュー (Ver.0.15)");
  mvaddstr(1, LEFT_COL + 55, "マーク：  0データ");
  mvaddstr(3, LEFT_COL, "  ファイル名      コメント");
  attrset(COLOR_PAIR(LABEL) | A_REVERSE);
  static const char* const labels[] = {"Ｏｒｂ", " 読込 ", " 一覧 ", "ﾗﾝﾀﾞﾑ ", "      ",
                                       " 挿入 ", " 削除 ", " 追加 ", " ﾃﾞｰﾀ ", " ｺﾒﾝﾄ "};
  for (int i = 0; i < 10; ++i) mvaddstr(24, (i <= 4 ? 4 : 8) + 7 * i, labels[i]);
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: menu_peer_c LIST_FILE [--play]\n");
    return 2;
  }
  int play = argc > 2 && strcmp(argv[2], "--play") == 0;
  if (!load(argv[1])) {
    fprintf(stderr, "menu_peer_c: cannot read %s\n", argv[1]);
    return 1;
  }
  setlocale(LC_ALL, "");
  initscr();
  raw();
  noecho();
  keypad(stdscr, TRUE);
  curs_set(0);
  leaveok(stdscr, TRUE);
  start_color();
  init_pair(NORMAL, COLOR_WHITE, COLOR_BLACK);
  init_pair(BAR, COLOR_YELLOW, COLOR_BLACK);
  init_pair(FRAME, COLOR_GREEN, COLOR_BLACK);
  init_pair(LABEL, COLOR_CYAN, COLOR_BLACK);
  bkgdset(' ' | COLOR_PAIR(NORMAL)); /* every cell black, blanks and erased ones too */
  erase();
  idlok(stdscr, TRUE);
  setscrreg(FIRST_ROW, FIRST_ROW + PAGE_ROWS - 1);

  draw_frame();
  draw_page();
  draw_counter();
  refresh();
  int status = 0;
  for (;;) {
    int key = getch(); /* blocks: no timeout is set */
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
