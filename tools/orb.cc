// SPDX-License-Identifier: MIT
// orb: the stand-in player. The real player is an outside program; this one lets the system be
// used and tested without it. Installed as `orb`, so that "ORB.EXE" finds it.
//
//   orb [/OPTION ...] DATAFILE      orb --help | -h | --version
//
// Shows the work's title, producer and text block on the terminal, then plays for
// ORB_STANDIN_SECONDS seconds (default 3; decimals allowed) or until a key is pressed, and ends
// with status 0. Options ("/e", as the launcher passes it) are accepted and ignored. Without a
// data file it says so and waits for a key. When ORB_STANDIN_LOG names a file, every run
// appends one line to it: its arguments after argument 0, separated by TABs.
//
// The terminal is left as it was found: only echo and line input are switched off while the
// player waits, and put back at its end and on a fatal signal. Waiting blocks in poll().
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "host/files.hh"
#include "host/sjis.hh"
#include "host/streams.hh"
#include "menu/datafile.hh"
#include "menu/search.hh"
#include "pc98/glyphs.hh"
#include "protocol/version.hh"

namespace {

constexpr const char* HELP =
    "Usage: orb [/OPTION ...] DATAFILE\n"
    "The stand-in player of KAMOT, not a real player: it shows the work's title, producer and\n"
    "text for ORB_STANDIN_SECONDS seconds (default 3) or until a key, and ends with status 0.\n"
    "Options such as /e are accepted and ignored. ORB_STANDIN_LOG names a file that gets one\n"
    "line per run: its arguments, separated by TABs.\n"
    "\n"
    "To use a real player instead: KAMOT runs the first executable named ORB.EXE, orb.exe, ORB\n"
    "or orb in the current directory, then on PATH, as: ORB.EXE /e DATAFILE. Put your player, or\n"
    "a wrapper script that starts it, under one of those names in a directory that comes before\n"
    "this one on PATH (see \"Using a real player\" in KAMOT's user's guide).\n"
    "\n"
    "  -h, --help   show this help and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "The manual: man orb\n";

termios g_saved;
bool g_raw = false;

void restore_terminal() {
  if (g_raw) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
  g_raw = false;
}

void on_fatal_signal(int sig) {
  restore_terminal();
  signal(sig, SIG_DFL);
  raise(sig);
}

// Keys arrive one by one, without echo; the output side of the terminal is not touched.
void keys_without_echo() {
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &g_saved) != 0) return;
  // A signal the launcher ignores (it switches the Ctrl-C check off) stays ignored.
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
      signal(sig, on_fatal_signal);
  }
  termios t = g_saved;
  t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  g_raw = tcsetattr(STDIN_FILENO, TCSANOW, &t) == 0;
}

long long now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// Waits for a key for at most timeout_ms milliseconds (negative: without end). True when a key
// came. Input that has ended (not a terminal, at its end) no longer counts: the time runs out.
bool wait_for_key(long long timeout_ms) {
  long long deadline = timeout_ms < 0 ? -1 : now_ms() + timeout_ms;
  bool input_open = true;
  for (;;) {
    long long left = deadline < 0 ? -1 : deadline - now_ms();
    if (deadline >= 0 && left <= 0) return false;
    if (!input_open && deadline < 0) return false;  // nothing can end the wait
    pollfd pfd{STDIN_FILENO, POLLIN, 0};
    int r = poll(input_open ? &pfd : nullptr, input_open ? 1 : 0, static_cast<int>(left));
    if (r < 0 && errno != EINTR) return false;
    if (r <= 0) continue;
    char buf[64];
    ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n > 0) {
      // Take the rest of a key sequence too, so it does not reach whoever reads next.
      while (poll(&pfd, 1, 20) > 0 && read(STDIN_FILENO, buf, sizeof buf) > 0) {}
      return true;
    }
    if (n == 0 || (errno != EINTR && errno != EAGAIN)) input_open = false;
  }
}

// Shift-JIS to the terminal's UTF-8. The NEC rows that CP932 lacks (the ruled-line pieces among
// them) are drawn as the text screen draws them.
std::string to_terminal(std::string_view sjis) {
  std::string out, run;
  for (size_t i = 0; i < sjis.size();) {
    size_t n = host::char_length(sjis, i);
    auto lead = static_cast<uint8_t>(sjis[i]);
    if (n == 2 && (lead == 0x85 || lead == 0x86)) {
      out += host::sjis_to_utf8(run);
      run.clear();
      host::PairGlyph g =
          host::jis_glyph(host::sjis_to_jis(lead, static_cast<uint8_t>(sjis[i + 1])));
      host::append_utf8(g.left.cp, out);
      if (g.left.kind != host::GlyphKind::WideLeft) host::append_utf8(g.right.cp, out);
    } else {
      run.append(sjis.substr(i, n));
    }
    i += n;
  }
  return out + host::sjis_to_utf8(run);
}

void write_out(const std::string& utf8) {
  std::fwrite(utf8.data(), 1, utf8.size(), stdout);
  std::fflush(stdout);
}

void log_run(int argc, char** argv) {
  const char* log = std::getenv("ORB_STANDIN_LOG");
  if (!log || !*log) return;
  if (std::FILE* f = std::fopen(log, "a")) {
    for (int i = 1; i < argc; ++i) std::fprintf(f, "%s%s", i > 1 ? "\t" : "", argv[i]);
    std::fputc('\n', f);
    std::fclose(f);
  }
}

long long playing_ms() {
  const char* s = std::getenv("ORB_STANDIN_SECONDS");
  if (!s || !*s) return 3000;
  char* end = nullptr;
  double v = std::strtod(s, &end);
  if (end == s || v < 0 || v > 86400) return 3000;
  return static_cast<long long>(v * 1000);
}

// The text block, cleaned of console escape sequences, as lines for the terminal.
std::string text_block(const std::string& path, const menu::DataHeader& header) {
  host::File file = host::File::open(path, "rb");
  if (!file || !file.seek(header.text_offset())) return {};
  std::string text(header.text_length(), '\0');
  text.resize(file.read(text.data(), text.size()));
  text.resize(strnlen(text.c_str(), text.size()));
  menu::strip_escapes(text.data());
  std::string out;
  for (char c : std::string_view(text.c_str())) {
    if (c == '\n' || static_cast<uint8_t>(c) >= 0x20) out += c;
  }
  return out;
}

// What the player shows, in Shift-JIS (converted once for the terminal). The screen is erased
// first only on a terminal (a file or a pipe gets the text alone), and from the top left, not as
// a whole display (ED 2): kitty then keeps the pictures it holds, and the launcher places its
// backdrop again after the work without sending it again.
std::string screen_for(const std::string& path) {
  std::string s = isatty(STDOUT_FILENO) ? "\x1b[H\x1b[J" : "";
  s += "♪ ORB スタンドイン再生中: " + path + "\n\n";
  menu::WorkInfo info;
  menu::DataHeader header;
  if (menu::read_data_header(path, header) != 0) {
    return s + "このファイルは読めません。\n";
  }
  if (menu::read_work_info(path, info) == 0) {
    const char* title = info.title[0] ? info.title : info.short_title;
    s += std::string("タイトル：") + title + "\n";
    s += std::string("製作者　：") + info.producer + "\n";
  } else {
    s += "（作品情報はありません）\n";
  }
  s += "\n";
  std::string text = text_block(path, header);
  int lines = 0;
  for (size_t i = 0; i < text.size() && lines < 16; ++lines) {
    size_t nl = text.find('\n', i);
    if (nl == std::string::npos) nl = text.size();
    s += text.substr(i, nl - i) + "\n";
    i = nl + 1;
  }
  return s + "\n（何かキーを押すと終わります）\n";
}

}  // namespace

int main(int argc, char** argv) {
  // The options, only before the first argument: "/e" and the data file, which may begin with
  // a dash, are the player's arguments.
  const host::CommandLine line = host::read_options(argc, argv, "orb", host::OptionsGo::First);
  if (line.asked == host::Asked::Unknown) return 2;
  if (line.asked == host::Asked::Help) return host::print_out(HELP);
  if (line.asked == host::Asked::Version)
    return host::print_out("orb " KAMOT_VERSION "\n" KAMOT_COPYRIGHT);
  log_run(argc, argv);
  std::string path;
  for (int i = line.first_operand; i < argc; ++i) {
    if (argv[i][0] == '/' && argv[i][1] != '\0' && argv[i][2] == '\0') continue;  // "/e"
    path = argv[i];
    break;
  }
  keys_without_echo();
  if (path.empty()) {
    write_out(
        to_terminal("orb: 再生するデータファイルを指定してください。"
                    "何かキーを押すと終わります。\n"));
    wait_for_key(-1);
  } else {
    write_out(to_terminal(screen_for(path)));
    wait_for_key(playing_ms());
  }
  restore_terminal();
  return 0;
}
