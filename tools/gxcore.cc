// SPDX-License-Identifier: MIT
#include "tools/gxcore.hh"

#include <chafa.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace gx {

std::optional<Mode> mode_named(std::string_view name) {
  if (name == "kitty") return Mode::Kitty;
  if (name == "sixel") return Mode::Sixel;
  if (name == "blocks") return Mode::Blocks;
  if (name == "none") return Mode::None;
  return std::nullopt;
}

const char* mode_name(Mode m) {
  switch (m) {
    case Mode::Kitty:
      return "kitty";
    case Mode::Sixel:
      return "sixel";
    case Mode::Blocks:
      return "blocks";
    case Mode::None:
      break;
  }
  return "none";
}

std::string probe_request(const Questions& q) {
  // The character on its row, the cursor's position asked, the line erased, the cursor back
  // where it was.
  std::string test;
  if (q.test != CharTest::None) {
    test =
        "\x1b"
        "7\x1b[" +
        std::to_string(TEST_ROW) + "H" + (q.test == CharTest::Utf8 ? "\xC3\xA9" : "\xE2\x96\x80") +
        "\x1b[6n\r\x1b[K\x1b"
        "8";
  }
  // A one-point picture that is only checked, never kept (a=q).
  std::string out =
      test + "\x1b_Gi=" + std::to_string(PROBE_ID) + ",s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
  if (q.pixels) out += "\x1b[16t\x1b[14t";
  // A colour that no palette holds, asked back (DECRQSS), and the colours reset.
  if (q.colour) out += "\x1b[38;2;1;2;3m\x1bP$qm\x1b\\\x1b[0m";
  return out + "\x1b[c";
}

bool direct_colour_known(const char* colorterm, const char* term) {
  if (colorterm &&
      (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0))
    return true;
  return term && (std::strcmp(term, "st") == 0 || std::strncmp(term, "st-", 3) == 0);
}

namespace {
bool width_said(const char* width) {
  return width && (std::strcmp(width, "narrow") == 0 || std::strcmp(width, "wide") == 0);
}
}  // namespace

CharTest char_test(bool utf8_locale, const char* width) {
  if (!utf8_locale) return CharTest::Utf8;
  return width_said(width) ? CharTest::None : CharTest::HalfBlock;
}

bool half_blocks_drawn(bool utf8_locale, const char* width, int test_columns) {
  if (!utf8_locale) return test_columns == 1;
  if (width_said(width)) return std::strcmp(width, "narrow") == 0;
  return test_columns != 2;
}

namespace {

// The numbers of a CSI parameter string "n;n;n" (a leading private mark skipped).
std::vector<int> params(std::string_view p) {
  std::vector<int> out;
  int n = 0;
  bool any = false;
  for (char c : p) {
    if (c >= '0' && c <= '9') {
      n = std::min(n * 10 + (c - '0'), 1000000);
      any = true;
    } else if (c == ';') {
      out.push_back(any ? n : 0);
      n = 0;
      any = false;
    }
  }
  out.push_back(any ? n : 0);
  return out;
}

}  // namespace

Answers parse_answers(std::string_view in) {
  Answers a;
  size_t i = 0;
  while (i < in.size()) {
    if (in[i] != '\x1b' || i + 1 >= in.size()) {
      ++i;
      continue;
    }
    const char kind = in[i + 1];
    if (kind == '_') {  // APC: a graphics answer "Gi=31;OK"
      size_t end = in.find("\x1b\\", i + 2);
      if (end == std::string_view::npos) break;
      std::string_view body = in.substr(i + 2, end - i - 2);
      const std::string head = "Gi=" + std::to_string(PROBE_ID) + ";";
      if (body.starts_with(head)) {
        a.kitty = body.substr(head.size()) == "OK";
      } else if (body.starts_with("Gi=") && body.find(';') != std::string_view::npos &&
                 body.substr(body.find(';') + 1) != "OK") {
        a.placement_failed = true;  // a picture placed again: the terminal has it no longer
      }
      i = end + 2;
    } else if (kind == 'P') {  // DCS: the colour asked back, "1$r" and the SGR that is set
      size_t end = in.find("\x1b\\", i + 2);
      if (end == std::string_view::npos) break;
      std::string_view body = in.substr(i + 2, end - i - 2);
      if (body.starts_with("1$r") && (body.find("38:2:") != std::string_view::npos ||
                                      body.find("38;2;") != std::string_view::npos))
        a.direct_colour = true;
      i = end + 2;
    } else if (kind == '[') {  // CSI: parameters, then one final byte
      size_t j = i + 2;
      while (j < in.size() && static_cast<unsigned char>(in[j]) >= 0x20 &&
             static_cast<unsigned char>(in[j]) <= 0x3F)
        ++j;
      if (j >= in.size()) break;
      std::string_view p = in.substr(i + 2, j - i - 2);
      const char final = in[j];
      if (final == 'c' && !p.empty() && p[0] == '?') {
        a.attributes = true;
        std::vector<int> v = params(p.substr(1));
        for (size_t k = 1; k < v.size(); ++k) a.sixel |= v[k] == 4;
      } else if (final == 'R') {  // the cursor position after the test character
        std::vector<int> v = params(p);
        if (v.size() == 2 && v[0] == TEST_ROW && v[1] > 1) a.test_columns = v[1] - 1;
      } else if (final == 't') {
        std::vector<int> v = params(p);
        if (v.size() == 3 && v[1] > 0 && v[2] > 0) {
          if (v[0] == 6) {
            a.cell_height = v[1];
            a.cell_width = v[2];
          } else if (v[0] == 4) {
            a.text_height = v[1];
            a.text_width = v[2];
          }
        }
      }
      i = j + 1;
    } else {
      i += 2;
    }
  }
  return a;
}

Mode choose_mode(const Answers& a) {
  if (a.kitty) return Mode::Kitty;
  if (a.sixel) return Mode::Sixel;
  return Mode::Blocks;
}

Placement place(int cols, int rows, int area_width, int area_height) {
  Placement p;
  if (cols < SCREEN_COLS || rows < SCREEN_ROWS - 1) return p;
  p.fits = true;
  p.rows = rows >= SCREEN_ROWS ? SCREEN_ROWS : SCREEN_ROWS - 1;
  p.source_top = (SCREEN_ROWS - p.rows) * (SCREEN_HEIGHT / SCREEN_ROWS);
  p.source_height = SCREEN_HEIGHT - p.source_top;
  if (area_width >= cols && area_height >= rows) {
    // Exactly the cells covered, also where a cell is not a whole number of pixels.
    p.pixel_width = static_cast<int>(int64_t{area_width} * SCREEN_COLS / cols);
    p.pixel_height = static_cast<int>(int64_t{area_height} * p.rows / rows);
  }
  return p;
}

void area_size(const Answers& a, int cols, int rows, int win_xpixel, int win_ypixel, int& width,
               int& height) {
  width = height = 0;
  if (cols <= 0 || rows <= 0) return;
  if (win_xpixel >= cols && win_ypixel >= rows) {
    width = win_xpixel;
    height = win_ypixel;
  } else if (a.text_width >= cols && a.text_height >= rows) {
    width = a.text_width;
    height = a.text_height;
  } else if (a.cell_width > 0 && a.cell_height > 0) {
    width = a.cell_width * cols;
    height = a.cell_height * rows;
  }
}

namespace {

struct Loader {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  ~Loader() {
    if (loader) {
      gdk_pixbuf_loader_close(loader, nullptr);  // after an error: nothing more is wanted
      g_object_unref(loader);
    }
  }
};

struct Sizes {
  int width = 0, height = 0;
  int rows_done = 0;  // point rows decoded from the top: fewer than height for a cut file
};

void on_area_updated(GdkPixbufLoader*, int, int y, int, int height, gpointer data) {
  auto* s = static_cast<Sizes*>(data);
  s->rows_done = std::max(s->rows_done, y + height);
}

void on_size_prepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  auto* s = static_cast<Sizes*>(data);
  s->width = width;
  s->height = height;
  // A size of 0 tells the decoder to stop before it takes the memory for the points.
  if (width <= 0 || height <= 0 || width > MAX_SIDE || height > MAX_SIDE)
    gdk_pixbuf_loader_set_size(loader, 0, 0);
}

// A PNG ends with its IEND chunk and a JPEG with its end-of-image marker; the decoder makes up
// the points missing from a file without them (gray rows, or a first pass of an interlaced one).
bool ends_early(const std::vector<uint8_t>& d) {
  static constexpr uint8_t PNG[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  static constexpr uint8_t IEND[] = {'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
  if (d.size() >= sizeof PNG && std::equal(PNG, PNG + sizeof PNG, d.begin()))
    return d.size() < sizeof PNG + sizeof IEND ||
           !std::equal(IEND, IEND + sizeof IEND, d.end() - sizeof IEND);
  if (d.size() >= 2 && d[0] == 0xFF && d[1] == 0xD8) {
    // Some writers put a few bytes after the marker.
    const size_t from = d.size() > 1024 ? d.size() - 1024 : 2;
    for (size_t i = d.size() - 1; i > from; --i)
      if (d[i - 1] == 0xFF && d[i] == 0xD9) return false;
    return true;
  }
  return false;
}

std::string take(GError*& e, const char* fallback) {
  std::string m = e && e->message ? e->message : fallback;
  if (e) g_error_free(e);
  e = nullptr;
  std::replace(m.begin(), m.end(), '\n', ' ');
  return m;
}

}  // namespace

std::optional<Picture> decode(const std::vector<uint8_t>& data, std::string& error) {
  error.clear();
  if (data.empty()) {
    error = "empty file";
    return std::nullopt;
  }
  Loader l;
  Sizes sizes;
  g_signal_connect(l.loader, "size-prepared", G_CALLBACK(on_size_prepared), &sizes);
  g_signal_connect(l.loader, "area-updated", G_CALLBACK(on_area_updated), &sizes);
  GError* e = nullptr;
  // The decoder may see the data only when the loader is closed (a short file is kept until
  // then, to tell its format): a picture too large is told after either step.
  auto too_large = [&] {
    if (sizes.width <= MAX_SIDE && sizes.height <= MAX_SIDE) return false;
    if (e) g_error_free(e);
    e = nullptr;
    error = "picture too large (" + std::to_string(sizes.width) + "x" +
            std::to_string(sizes.height) + " points; at most " + std::to_string(MAX_SIDE) +
            " a side)";
    return true;
  };
  bool ok = gdk_pixbuf_loader_write(l.loader, data.data(), data.size(), &e);
  if (too_large()) return std::nullopt;
  if (!ok) {
    error = take(e, "not a picture");
    return std::nullopt;
  }
  GdkPixbufLoader* loader = std::exchange(l.loader, nullptr);
  ok = gdk_pixbuf_loader_close(loader, &e);
  GdkPixbuf* pix = gdk_pixbuf_loader_get_pixbuf(loader);
  if (too_large() || !ok || !pix) {
    g_object_unref(loader);
    if (error.empty()) error = ok ? "not a picture" : take(e, "not a picture");
    return std::nullopt;
  }
  // A GIF's first frame may cover a part of its screen only (the rest is its background), and
  // a GIF that is whole ends with its trailer byte.
  const bool gif = data.size() >= 4 && std::memcmp(data.data(), "GIF8", 4) == 0;
  if (gif ? data.back() != 0x3B
          : sizes.rows_done < gdk_pixbuf_get_height(pix) || ends_early(data)) {
    g_object_unref(loader);
    error = "picture cut short (the file ends before its last points)";
    return std::nullopt;
  }
  GdkPixbuf* rgba = gdk_pixbuf_add_alpha(pix, FALSE, 0, 0, 0);
  g_object_unref(loader);
  if (!rgba) {
    error = "out of memory";
    return std::nullopt;
  }
  GdkPixbuf* scaled = rgba;
  if (gdk_pixbuf_get_width(rgba) != SCREEN_WIDTH || gdk_pixbuf_get_height(rgba) != SCREEN_HEIGHT) {
    scaled = gdk_pixbuf_scale_simple(rgba, SCREEN_WIDTH, SCREEN_HEIGHT, GDK_INTERP_BILINEAR);
    g_object_unref(rgba);
    if (!scaled) {
      error = "out of memory";
      return std::nullopt;
    }
  }
  Picture p;
  p.rgba.resize(size_t{SCREEN_WIDTH} * SCREEN_HEIGHT * 4);
  const int stride = gdk_pixbuf_get_rowstride(scaled);
  const guchar* px = gdk_pixbuf_read_pixels(scaled);
  for (int y = 0; y < SCREEN_HEIGHT; ++y)
    std::memcpy(&p.rgba[size_t(y) * SCREEN_WIDTH * 4], px + size_t(y) * stride, SCREEN_WIDTH * 4);
  g_object_unref(scaled);
  // Laid onto black: a terminal that draws the transparent points shows what was there before
  // through them (kitty 0.26 does, old text included).
  for (size_t i = 0; i < p.rgba.size(); i += 4) {
    const unsigned alpha = p.rgba[i + 3];
    if (alpha == 255) continue;
    for (size_t c = 0; c < 3; ++c)
      p.rgba[i + c] = static_cast<uint8_t>(p.rgba[i + c] * alpha / 255);
    p.rgba[i + 3] = 255;
  }
  return p;
}

std::optional<std::vector<uint8_t>> encode_png(const Picture& p) {
  GdkPixbuf* pix =
      gdk_pixbuf_new_from_data(p.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, SCREEN_WIDTH,
                               SCREEN_HEIGHT, SCREEN_WIDTH * 4, nullptr, nullptr);
  if (!pix) return std::nullopt;
  gchar* buf = nullptr;
  gsize len = 0;
  bool ok = gdk_pixbuf_save_to_buffer(pix, &buf, &len, "png", nullptr, nullptr);
  g_object_unref(pix);
  if (!ok) return std::nullopt;
  std::vector<uint8_t> out(buf, buf + len);
  g_free(buf);
  return out;
}

bool save_jpeg(const std::vector<uint8_t>& rgb, int width, int height, const std::string& path) {
  GdkPixbuf* pix = gdk_pixbuf_new_from_data(rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, width, height,
                                            width * 3, nullptr, nullptr);
  if (!pix) return false;
  const bool ok = gdk_pixbuf_save(pix, path.c_str(), "jpeg", nullptr, "quality", "90", nullptr);
  g_object_unref(pix);
  return ok;
}

std::optional<std::vector<uint8_t>> encode_kitty(const Picture& p) {
  // RGB: the picture is opaque. PNG's filters at zlib's fastest level take about as long as
  // plain zlib and halve what it leaves of a photo; the default level takes five to eight
  // times as long for a tenth less.
  std::vector<uint8_t> rgb(size_t{SCREEN_WIDTH} * SCREEN_HEIGHT * 3);
  for (size_t i = 0, o = 0; i < p.rgba.size(); i += 4, o += 3) std::memcpy(&rgb[o], &p.rgba[i], 3);
  GdkPixbuf* pix = gdk_pixbuf_new_from_data(rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, SCREEN_WIDTH,
                                            SCREEN_HEIGHT, SCREEN_WIDTH * 3, nullptr, nullptr);
  if (!pix) return std::nullopt;
  gchar* buf = nullptr;
  gsize len = 0;
  bool ok = gdk_pixbuf_save_to_buffer(pix, &buf, &len, "png", nullptr, "compression", "1", nullptr);
  g_object_unref(pix);
  if (!ok) return std::nullopt;
  std::vector<uint8_t> out(buf, buf + len);
  g_free(buf);
  return out;
}

namespace {

// The placement's part of a command: under the text, the cursor not moved by it (C=1), over the
// cells shown, the rows of the graphics screen shown; one placement of its own (p=1), which
// a placement again replaces.
std::string placement(const Placement& pl, uint32_t id) {
  std::string s = "C=1,z=" + std::to_string(KITTY_Z) + ",c=" + std::to_string(SCREEN_COLS) +
                  ",r=" + std::to_string(pl.rows) + ",x=0,y=" + std::to_string(pl.source_top) +
                  ",w=" + std::to_string(SCREEN_WIDTH) + ",h=" + std::to_string(pl.source_height);
  if (id != 0) s += ",i=" + std::to_string(id) + ",p=1";
  return s;
}

constexpr const char* CURSOR_SAVED_AT_TOP_LEFT =
    "\x1b"
    "7\x1b[1;1H";
constexpr const char* CURSOR_BACK =
    "\x1b"
    "8";

std::string base64(const uint8_t* d, size_t n) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((n + 2) / 3 * 4);
  for (size_t i = 0; i < n; i += 3) {
    uint32_t v = uint32_t(d[i]) << 16;
    if (i + 1 < n) v |= uint32_t(d[i + 1]) << 8;
    if (i + 2 < n) v |= d[i + 2];
    out += abc[(v >> 18) & 63];
    out += abc[(v >> 12) & 63];
    out += i + 1 < n ? abc[(v >> 6) & 63] : '=';
    out += i + 2 < n ? abc[v & 63] : '=';
  }
  return out;
}

}  // namespace

std::string kitty_place(const std::vector<uint8_t>& z, const Placement& pl, uint32_t id) {
  const std::string data = base64(z.data(), z.size());
  std::string out = CURSOR_SAVED_AT_TOP_LEFT;
  constexpr size_t CHUNK = 4096;
  for (size_t i = 0; i < data.size() || i == 0; i += CHUNK) {
    const bool last = i + CHUNK >= data.size();
    out += "\x1b_G";
    if (i == 0) {
      out += "a=T,f=100,q=2," + placement(pl, id) + ",";
    }
    out += last ? "m=0;" : "m=1;";
    out += std::string_view(data).substr(i, CHUNK);
    out += "\x1b\\";
  }
  return out + CURSOR_BACK;
}

std::string kitty_place_again(const Placement& pl, uint32_t id) {
  return std::string(CURSOR_SAVED_AT_TOP_LEFT) + "\x1b_Ga=p,q=1," + placement(pl, id) + "\x1b\\" +
         CURSOR_BACK;
}

std::string draw_cells(const Picture& pic, const Placement& pl, Mode mode, bool half_blocks,
                       bool direct) {
  ChafaCanvasConfig* config = chafa_canvas_config_new();
  if (mode == Mode::Sixel) {
    // Sixel in pixels: a canvas of one-pixel cells, the size of the cells covered.
    chafa_canvas_config_set_cell_geometry(config, 1, 1);
    chafa_canvas_config_set_geometry(config, pl.pixel_width, pl.pixel_height);
  } else {
    chafa_canvas_config_set_geometry(config, SCREEN_COLS, pl.rows);
  }
  ChafaSymbolMap* symbols = nullptr;
  if (mode == Mode::Sixel) {
    chafa_canvas_config_set_pixel_mode(config, CHAFA_PIXEL_MODE_SIXELS);
    chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_TRUECOLOR);
  } else {
    chafa_canvas_config_set_pixel_mode(config, CHAFA_PIXEL_MODE_SYMBOLS);
    chafa_canvas_config_set_canvas_mode(
        config, direct ? CHAFA_CANVAS_MODE_TRUECOLOR : CHAFA_CANVAS_MODE_INDEXED_240);
    // Half blocks where the terminal draws them (UTF-8, one column); elsewhere coloured spaces,
    // one colour a cell.
    symbols = chafa_symbol_map_new();
    chafa_symbol_map_add_by_tags(
        symbols,
        static_cast<ChafaSymbolTags>(half_blocks ? CHAFA_SYMBOL_TAG_HALF | CHAFA_SYMBOL_TAG_SPACE
                                                 : CHAFA_SYMBOL_TAG_SPACE));
    chafa_canvas_config_set_symbol_map(config, symbols);
  }
  ChafaCanvas* canvas = chafa_canvas_new(config);
  const uint8_t* top = pic.rgba.data() + size_t(pl.source_top) * SCREEN_WIDTH * 4;
  chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, top, SCREEN_WIDTH,
                               pl.source_height, SCREEN_WIDTH * 4);
  GString* printed = chafa_canvas_print(canvas, nullptr);
  std::string text(printed->str, printed->len);
  g_string_free(printed, TRUE);
  chafa_canvas_unref(canvas);
  if (symbols) chafa_symbol_map_unref(symbols);
  chafa_canvas_config_unref(config);

  std::string out =
      "\x1b"
      "7";
  if (mode == Mode::Sixel) {
    // Sixel display mode while it is drawn: at the top left, and a picture that reaches the last
    // row does not scroll the screen.
    out += "\x1b[1;1H\x1b[?80h" + text + "\x1b[?80l";
  } else {
    // Each row at its place, so that the last never scrolls the screen.
    size_t start = 0;
    for (int row = 1; row <= pl.rows && start <= text.size(); ++row) {
      size_t nl = text.find('\n', start);
      if (nl == std::string::npos) nl = text.size();
      out += "\x1b[" + std::to_string(row) + ";1H" + text.substr(start, nl - start) + "\x1b[0m";
      start = nl + 1;
    }
  }
  return out + "\x1b[0m" + CURSOR_BACK;
}

std::string size_notice(int cols, int rows, bool utf8) {
  const std::string size = std::to_string(cols) + "x" + std::to_string(rows);
  // In UTF-8: 画面を 80x24 以上にしてください（いま COLSxROWS）, as the menu says it.
  std::string text = utf8 ? "\xE7\x94\xBB\xE9\x9D\xA2\xE3\x82\x92 80x24 "
                            "\xE4\xBB\xA5\xE4\xB8\x8A\xE3\x81\xAB\xE3\x81\x97\xE3\x81\xA6"
                            "\xE3\x81\x8F\xE3\x81\xA0\xE3\x81\x95\xE3\x81\x84\xEF\xBC\x88"
                            "\xE3\x81\x84\xE3\x81\xBE " +
                                size + "\xEF\xBC\x89"
                          : "Window " + size + ": make it 80x24 or larger.";
  return "\x1b[0m\x1b[H\x1b[2J" + text;
}

// The record: a first line that names it, one line each for the key, the mode, the colour and
// the error, an empty line, then the bytes drawn.
namespace {
constexpr std::string_view RECORD_MAGIC = "gx remembered 1\n";
}  // namespace

std::string file_key(uint64_t dev, uint64_t ino, int64_t size, int64_t mtime_ns) {
  return std::to_string(dev) + ":" + std::to_string(ino) + ":" + std::to_string(size) + ":" +
         std::to_string(mtime_ns);
}

std::string size_key(int cols, int rows, int xpixel, int ypixel) {
  return std::to_string(cols) + "x" + std::to_string(rows) + " " + std::to_string(xpixel) + "x" +
         std::to_string(ypixel);
}

std::string remembered_bytes(const Remembered& r) {
  std::string error = r.error;
  std::replace(error.begin(), error.end(), '\n', ' ');
  return std::string(RECORD_MAGIC) + "key " + r.key + "\nsize " + r.size + "\nmode " +
         mode_name(r.mode) + "\ncolour " + (r.direct_colour ? "24" : "8") + "\nerror " + error +
         "\n\n" + r.drawn;
}

std::optional<Remembered> remembered_from(std::string_view b) {
  if (!b.starts_with(RECORD_MAGIC)) return std::nullopt;
  b.remove_prefix(RECORD_MAGIC.size());
  Remembered r;
  auto line = [&](std::string_view name, std::string& out) {
    if (!b.starts_with(name) || b.size() <= name.size() || b[name.size()] != ' ') return false;
    const size_t nl = b.find('\n');
    if (nl == std::string_view::npos) return false;
    out.assign(b.substr(name.size() + 1, nl - name.size() - 1));
    b.remove_prefix(nl + 1);
    return true;
  };
  std::string mode, colour;
  if (!line("key", r.key) || !line("size", r.size) || !line("mode", mode) ||
      !line("colour", colour) || !line("error", r.error) || !b.starts_with('\n'))
    return std::nullopt;
  std::optional<Mode> m = mode_named(mode);
  if (!m) return std::nullopt;
  r.mode = *m;
  r.direct_colour = colour == "24";
  r.drawn.assign(b.substr(1));
  return r;
}

}  // namespace gx
