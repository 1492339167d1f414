// SPDX-License-Identifier: MIT
// gx: the picture program. Draws one picture file (PNG, JPEG, GIF: its content decides) as the
// PC-98's 640x400 graphics screen over the 80x25 text cells of the terminal, at the top left,
// with what the terminal can do: the kitty graphics protocol under the text (the picture stays
// when gx ends), else sixel in the text area, else colour block characters. Installed as `gx`,
// so that "GX.EXE" finds it.
//
//   gx PICTURE      gx --help | -h | --version
//
// The terminal is asked what it can do (a kitty graphics query; the cell size where the window
// size has no pixels; whether 24-bit colour stays set; the primary device attributes last), and
// gx reads every answer itself, until the device attributes have come, before it ends.
// KAMOT_GRAPHICS=kitty|sixel|blocks|none forces the way. The launcher sets the rest:
//   KAMOT_PICTURE       "title" or "backdrop": a backdrop is drawn only under the text, and then
//                       status 3 says that the picture was placed under the text;
//   KAMOT_PICTURE_ID    the number of the picture on a terminal that keeps pictures (kitty);
//   KAMOT_PICTURE_MEMORY a descriptor of memory that the launcher keeps for the run: gx finds
//                       there what it did the last time (tools/gxcore.hh, Remembered), so that
//                       the same picture is shown again without being read, decoded or sent
//                       again, and leaves there what it did this time, or why it could not.
//
// This file is gx's side that meets the system (the terminal, the picture's file, the launcher's
// memory, the environment); what it asks, decides and draws is made in tools/gxcore.cc.
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "host/memfile.hh"
#include "host/streams.hh"
#include "protocol/version.hh"
#include "tools/gxcore.hh"

namespace {

constexpr const char* HELP =
    "Usage: gx PICTURE\n"
    "Draws PICTURE (PNG, JPEG, GIF) as the 640x400 graphics screen over the 80x25 text screen,\n"
    "at the terminal's top left, and ends; under the kitty graphics protocol the picture stays\n"
    "under the text.\n"
    "\n"
    "  -h, --help   show this help and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "KAMOT_GRAPHICS=kitty|sixel|blocks|none forces the way the picture is drawn.\n";

constexpr off_t MAX_FILE = 64 << 20;
// The answers of a terminal on a slow link may take this long; every terminal answers the device
// attributes, so only one that answers nothing waits for all of it.
constexpr int ANSWER_MS = 2000;
constexpr int STATUS_FAILED = 1, STATUS_USAGE = 2, STATUS_UNDER_TEXT = 3;

struct termios g_saved;
bool g_raw = false;

void restore_terminal() {
  if (g_raw) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved);
  g_raw = false;
}

void on_signal(int sig) {
  restore_terminal();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

int fail(const std::string& what) {
  std::fprintf(stderr, "gx: %s\n", what.c_str());
  return STATUS_FAILED;
}

bool write_all(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::write(fd, s.data(), s.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    s.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The file's bytes; only a regular file is read, so a FIFO or a device never blocks.
bool read_picture(const char* path, std::vector<uint8_t>& data, struct stat& st,
                  std::string& error) {
  int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    error = "not a regular file";
    return false;
  }
  if (st.st_size > MAX_FILE) {
    ::close(fd);
    error = "file too large";
    return false;
  }
  data.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < data.size()) {
    ssize_t n = ::read(fd, data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  data.resize(got);
  return true;
}

long now_ms() {
  timespec t;
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

// Writes the questions and reads the answers until the device attributes (asked last) have come
// or ANSWER_MS have passed: an answer is never left for the program after this one to take
// for a key.
gx::Answers ask(const std::string& questions) {
  gx::Answers a;
  if (::tcgetattr(STDIN_FILENO, &g_saved) != 0) return a;
  struct termios raw = g_saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return a;
  g_raw = true;
  std::string in;
  if (write_all(STDOUT_FILENO, questions)) {
    const long end = now_ms() + ANSWER_MS;
    while (!a.attributes) {
      long left = end - now_ms();
      if (left <= 0) break;
      pollfd p{STDIN_FILENO, POLLIN, 0};
      int r = ::poll(&p, 1, static_cast<int>(left));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      char buf[512];
      ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
      if (n <= 0) break;
      in.append(buf, static_cast<size_t>(n));
      a = gx::parse_answers(in);
    }
  }
  restore_terminal();
  return a;
}

std::optional<gx::Remembered> recall(int fd) {
  if (fd < 0) return std::nullopt;
  return gx::remembered_from(host::read_memory(fd, std::string::npos));
}

void remember(int fd, const gx::Remembered& r) {
  if (fd >= 0) host::rewrite_memory(fd, gx::remembered_bytes(r));
}

// Whether the terminal takes UTF-8, as the locale says: the half blocks are characters outside
// ASCII, and a terminal in another set (LANG=C, EUC-JP) shows their bytes as other characters
// or takes them for control codes.
bool utf8_locale() {
  locale_t l = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (l == static_cast<locale_t>(0)) return false;
  const char* codeset = ::nl_langinfo_l(CODESET, l);
  const bool utf8 =
      codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  ::freelocale(l);
  return utf8;
}

}  // namespace

int main(int argc, char** argv) {
  // The options, only before the picture (a name that begins with a dash comes after --).
  const host::CommandLine line = host::read_options(argc, argv, "gx", host::OptionsGo::First, true);
  if (line.asked == host::Asked::Help) return host::print_out(HELP);
  if (line.asked == host::Asked::Version)
    return host::print_out("gx " KAMOT_VERSION "\n" KAMOT_COPYRIGHT);
  if (line.asked == host::Asked::Unknown || argc - line.first_operand != 1) {
    host::print_error("Usage: gx PICTURE (gx --help tells more)\n");
    return STATUS_USAGE;
  }
  const char* path = argv[line.first_operand];

  const char* role = std::getenv("KAMOT_PICTURE");
  const bool from_launcher = role && *role;
  const bool backdrop = from_launcher && std::strcmp(role, "backdrop") == 0;
  const char* id_text = std::getenv("KAMOT_PICTURE_ID");
  const uint32_t id = id_text ? static_cast<uint32_t>(std::strtoul(id_text, nullptr, 10)) : 0;
  const int memory = host::handed_memory("KAMOT_PICTURE_MEMORY");  // the launcher's, if any
  const std::optional<gx::Remembered> last = recall(memory);

  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::signal(sig, on_signal);

  struct winsize ws;
  std::memset(&ws, 0, sizeof ws);
  const bool tty = ::isatty(STDOUT_FILENO) && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0;
  if (!tty || ws.ws_col == 0 || ws.ws_row == 0) {
    ws.ws_col = gx::SCREEN_COLS;
    ws.ws_row = gx::SCREEN_ROWS;
  }

  std::vector<uint8_t> data;
  std::string error;
  struct stat st;
  std::memset(&st, 0, sizeof st);
  gx::Remembered now;
  if (!read_picture(path, data, st, error)) {
    now.error = error;
    remember(memory, now);
    return fail(std::string(path) + ": " + error);
  }
  now.key = gx::file_key(st.st_dev, st.st_ino, st.st_size,
                         int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec);
  now.size = gx::size_key(ws.ws_col, ws.ws_row, ws.ws_xpixel, ws.ws_ypixel);
  const bool same = last && last->key == now.key;
  if (same && !last->error.empty()) return fail(std::string(path) + ": " + last->error);

  gx::Placement pl = gx::place(ws.ws_col, ws.ws_row, 0, 0);
  const bool utf8_said = utf8_locale();
  if (!pl.fits) {
    // The text screen is not shown either; a title says why at once.
    if (!backdrop && tty)
      write_all(STDOUT_FILENO, gx::size_notice(ws.ws_col, ws.ws_row, utf8_said));
    return 0;
  }

  // Shown the last time in this run: again from what the terminal or the launcher keeps.
  if (same && last->mode == gx::Mode::Kitty && id != 0) {
    gx::Answers a = ask(gx::kitty_place_again(pl, id) + "\x1b[c");
    if (!a.placement_failed) return from_launcher ? STATUS_UNDER_TEXT : 0;
  } else if (same && backdrop) {
    return 0;  // not under the text: not drawn
  } else if (same && last->size == now.size && !last->drawn.empty()) {
    if (!write_all(STDOUT_FILENO, last->drawn)) return fail("cannot write to the terminal");
    return 0;
  }

  const char* forced_name = std::getenv("KAMOT_GRAPHICS");
  std::optional<gx::Mode> forced;
  if (forced_name && *forced_name) forced = gx::mode_named(forced_name);
  gx::Answers answers;
  gx::Mode mode;
  // Half blocks only where they line up (tools/gxcore.hh).
  const char* width = std::getenv("KAMOT_AMBIGUOUS_WIDTH");
  bool direct = gx::direct_colour_known(std::getenv("COLORTERM"), std::getenv("TERM"));
  if (same) {
    mode = last->mode;
    direct = last->direct_colour;
  } else if (forced) {
    mode = *forced;
  } else if (!tty || !::isatty(STDIN_FILENO)) {
    // Nobody to ask: a picture in blocks is still a picture.
    mode = tty ? gx::Mode::Blocks : gx::Mode::None;
  } else {
    gx::Questions q;
    q.test = gx::char_test(utf8_said, width);
    q.pixels = ws.ws_xpixel < ws.ws_col || ws.ws_ypixel < ws.ws_row;
    q.colour = !direct && !backdrop;
    answers = ask(gx::probe_request(q));
    mode = gx::choose_mode(answers);
    direct = direct || answers.direct_colour;
  }
  now.mode = mode;
  now.direct_colour = direct;
  if (mode == gx::Mode::None || (backdrop && mode != gx::Mode::Kitty)) {  // only under the text
    remember(memory, now);
    return 0;
  }
  std::optional<gx::Picture> pic = gx::decode(data, error);
  if (!pic) {
    now.error = error;
    remember(memory, now);
    return fail(std::string(path) + ": " + error);
  }

  int area_w = 0, area_h = 0;
  gx::area_size(answers, ws.ws_col, ws.ws_row, ws.ws_xpixel, ws.ws_ypixel, area_w, area_h);
  pl = gx::place(ws.ws_col, ws.ws_row, area_w, area_h);

  std::string out;
  if (mode == gx::Mode::Kitty) {
    std::optional<std::vector<uint8_t>> z = gx::encode_kitty(*pic);
    if (!z) return fail(std::string(path) + ": out of memory");
    out = gx::kitty_place(*z, pl, id);
  } else {
    if (mode == gx::Mode::Sixel && pl.pixel_width <= 0) {
      pl.pixel_width = gx::SCREEN_WIDTH;  // the PC-98's own cells
      pl.pixel_height = pl.source_height;
    }
    out = gx::draw_cells(*pic, pl, mode,
                         gx::half_blocks_drawn(utf8_said, width, answers.test_columns), direct);
    now.drawn = out;
  }
  remember(memory, now);
  if (!write_all(STDOUT_FILENO, out)) return fail("cannot write to the terminal");
  return from_launcher && mode == gx::Mode::Kitty ? STATUS_UNDER_TEXT : 0;
}
