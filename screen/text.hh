// SPDX-License-Identifier: MIT
// The text screen: cells of the display memory, the current window's state, and the three
// output families (field, flowing, centred) that understand Shift-JIS and the in-string control
// pairs FDh n, FEh n, FFh n.
//
// Cell codes: a one-byte character b is b; the left half of a double-byte character with JIS
// code j1 j2 is (j2 << 8) | (j1 - 20h); its right half is that code | 8000h.
#pragma once

#include <cstddef>
#include <cstdint>

namespace screen {

struct ScreenState {
  int16_t win_width = 80;   // inner width of the current window in cells
  int16_t win_height = 24;  // inner height in rows
  int16_t cur_col = 0;      // text cursor, 0-based, within the current window
  int16_t cur_row = 0;
  uint16_t cur_attr = 0xE1;   // TextAttr in the low byte
  uint16_t fill_char = 0x20;  // cell code of a blank cell
  int origin = 0;             // cell index (page 1 adds 2048) of the inner top-left corner
  int16_t screen_rows = 25;
};

ScreenState& scr();
void screen_reset();  // tests: the start values above

uint16_t sjis_to_cell(uint8_t lead, uint8_t trail);
void cell_to_sjis(uint16_t cell, uint8_t& lead, uint8_t& trail);

void locate(int x, int y);
void erase_to_eol();
void erase_cells(int n);
void clear_below();
void clear_window();
void delete_line();
void insert_line();
void scroll_window(int n);
void scroll_rows(int a, int b, int n);
void set_cell_attrs(uint8_t attr, int n);
void put_char(uint8_t c);
void put_text(const char* s);
const char* put_centered(const char* s);
const char* put_field(const char* s, int n, uint8_t attr);
const char* put_at(int x, int y, const char* s);
int print_at(int x, int y, const char* format, ...) __attribute__((format(printf, 3, 4)));
void clear_text_screen(int page);
void text_cursor(int on);

// Field output of a frame title line, with the frame's line code as the blank code. Writes from
// cell index `cell` over n cells with attr (also the default attribute for FEh FFh); the line
// cells of TAB and FDh n are frame cells and stay in attr, while FEh n colours only the title
// characters. Returns where the text stopped, and gives the cells written and whether it
// stopped at an LF. Exposed for screen/windows.cc.
const char* field_output(const char* s, int cell, int n, uint8_t attr, uint16_t blank,
                         int* cells_written, bool* line_feed = nullptr);
// The same for the ruled frame: TAB and FDh n write two-cell pieces (the left-half code `piece`
// and its right half), n / 2 of them.
const char* ruled_field_output(const char* s, int cell, int n, uint8_t attr, uint16_t piece,
                               int* cells_written, bool* line_feed = nullptr);

// Wherever the two bytes at the scan position equal `pair`, both become `value` (the scan
// goes on behind them).
void replace_pair(char* s, const char pair[2], char value);

}  // namespace screen
