// SPDX-License-Identifier: MIT
// gxgen: writes the demo's pictures as PNG, in the PC-98's 640x400 points and 16 colours of the
// launcher's palette: a title with the system's name, or a quiet backdrop for under the menu.
//
//   gxgen title|backdrop OUTPUT
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int W = 640, H = 400;

// Colour words 0x0GRB, as the launcher loads them.
constexpr std::array<uint16_t, 16> PALETTE = {
    0x000, 0x00F, 0x0F0, 0x0FF, 0xF00, 0xF0F, 0xFF0, 0xFFF,
    0x777, 0x00A, 0x0A0, 0x0AA, 0xA00, 0xA0A, 0xAA0, 0xAAA,
};
enum : uint8_t {
  BLACK = 0,
  BLUE = 1,
  RED = 2,
  MAGENTA = 3,
  GREEN = 4,
  CYAN = 5,
  YELLOW = 6,
  WHITE = 7,
  GREY = 8,
  DARK_BLUE = 9,
  DARK_RED = 10,
  DARK_MAGENTA = 11,
  DARK_GREEN = 12,
  DARK_CYAN = 13,
  DARK_YELLOW = 14,
  LIGHT_GREY = 15
};

// The system's name in 5x7 letters.
constexpr const char* LETTERS[5][7] = {
    {"X...X", "X..X.", "X.X..", "XX...", "X.X..", "X..X.", "X...X"},  // K
    {".XXX.", "X...X", "X...X", "XXXXX", "X...X", "X...X", "X...X"},  // A
    {"X...X", "XX.XX", "X.X.X", "X.X.X", "X...X", "X...X", "X...X"},  // M
    {".XXX.", "X...X", "X...X", "X...X", "X...X", "X...X", ".XXX."},  // O
    {"XXXXX", "..X..", "..X..", "..X..", "..X..", "..X..", "..X.."},  // T
};

using Points = std::vector<uint8_t>;

void fill(Points& p, int x0, int y0, int x1, int y1, uint8_t c) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (x >= 0 && x < W && y >= 0 && y < H) p[size_t(y) * W + x] = c;
}

void title(Points& p) {
  // Bands from dark blue to magenta, a horizon, the name with a shadow, a few stars.
  const uint8_t bands[] = {DARK_BLUE, BLUE, DARK_MAGENTA, MAGENTA, RED};
  for (int i = 0; i < 5; ++i) fill(p, 0, i * 56, W, (i + 1) * 56, bands[i]);
  fill(p, 0, 280, W, H, DARK_GREEN);
  fill(p, 0, 280, W, 288, YELLOW);
  for (int i = 0; i < 40; ++i) {
    int x = (i * 197 + 31) % W, y = (i * 89 + 7) % 200;
    fill(p, x, y, x + 2, y + 2, WHITE);
  }
  constexpr int S = 14, LEFT = (W - (5 * 6 - 1) * S) / 2, TOP = 90;
  for (int shadow = 1; shadow >= 0; --shadow) {
    for (int l = 0; l < 5; ++l)
      for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 5; ++c)
          if (LETTERS[l][r][c] == 'X') {
            int x = LEFT + (l * 6 + c) * S + shadow * 6, y = TOP + r * S + shadow * 6;
            fill(p, x, y, x + S, y + S, shadow ? BLACK : (r < 3 ? YELLOW : WHITE));
          }
  }
  fill(p, LEFT, 200, W - LEFT, 206, CYAN);
}

void backdrop(Points& p) {
  // Dark diagonal stripes and a grid of dots: enough to be seen between the letters, too quiet
  // to hide them.
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) p[size_t(y) * W + x] = ((x + y) / 40) % 2 ? DARK_BLUE : BLACK;
  for (int y = 10; y < H; y += 40)
    for (int x = 10; x < W; x += 40) fill(p, x, y, x + 4, y + 4, DARK_CYAN);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "title") != 0 && std::strcmp(argv[1], "backdrop") != 0)) {
    std::fputs("Usage: gxgen title|backdrop OUTPUT\n", stderr);
    return 2;
  }
  Points points(size_t{W} * H, BLACK);
  if (std::strcmp(argv[1], "title") == 0) {
    title(points);
  } else {
    backdrop(points);
  }
  GdkPixbuf* pix = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, W, H);
  if (!pix) return 1;
  const int stride = gdk_pixbuf_get_rowstride(pix);
  guchar* px = gdk_pixbuf_get_pixels(pix);
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      const uint16_t word = PALETTE[points[size_t(y) * W + x]];
      guchar* d = px + size_t(y) * stride + x * 3;
      d[0] = static_cast<guchar>(((word >> 4) & 15) * 17);  // red
      d[1] = static_cast<guchar>(((word >> 8) & 15) * 17);  // green
      d[2] = static_cast<guchar>((word & 15) * 17);         // blue
    }
  }
  GError* e = nullptr;
  const bool ok = gdk_pixbuf_save(pix, argv[2], "png", &e, nullptr);
  g_object_unref(pix);
  if (!ok) {
    std::fprintf(stderr, "gxgen: %s: %s\n", argv[2], e ? e->message : "cannot write");
    if (e) g_error_free(e);
    return 1;
  }
  return 0;
}
