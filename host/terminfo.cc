// SPDX-License-Identifier: MIT
#include "host/terminfo.hh"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <optional>

#include "host/env.hh"
#include "host/terminal.hh"

// term.h defines a macro for every capability name; it comes last and stays in this file.
#include <term.h>

namespace host {

bool terminfo_strings(const char* term, std::span<const char* const> names,
                      std::vector<std::string>& out) {
  out.clear();
  int err = 0;
  // No descriptor: the entry alone is wanted, not the terminal's size or modes. With `err`
  // given, an unknown type is reported here instead of printed.
  if (setupterm(term, -1, &err) != 0) return false;
  TERMINAL* entry = cur_term;
  for (const char* name : names) {
    const char* s = tigetstr(name);
    out.emplace_back(s != nullptr && s != reinterpret_cast<const char*>(-1) ? s : "");
  }
  del_curterm(entry);
  return true;
}

namespace {

// The string capabilities a full screen needs, by their numbers in a compiled entry (term(5)).
struct Needed {
  const char* name;
  int index;
};
constexpr std::array<Needed, 2> SCREEN_CAPABILITIES = {{{"clear", 5}, {"cup", 10}}};

// The head of a compiled entry: far more than its header and its table of string offsets take.
using EntryHead = std::array<char, 4096>;

// The compiled entry of `term` where ncurses looks for it: $TERMINFO, ~/.terminfo, each
// directory of $TERMINFO_DIRS (an empty one stands for the system's), then the system's;
// in each DIR/c/NAME, or DIR/hh/NAME (c in hex) as on a file system blind to case. The head of
// the first found, read into `head`; its length, 0 when there is none. (On the stack, whose pages
// are there already: fresh heap pages would each be faulted in at their first touch.)
size_t compiled_entry(const std::string& term, EntryHead& head) {
  std::vector<std::string> dirs;
  if (std::optional<std::string> d = get_env("TERMINFO"); d && !d->empty()) dirs.push_back(*d);
  if (std::optional<std::string> home = get_env("HOME"); home && !home->empty())
    dirs.push_back(*home + "/.terminfo");
  const std::array<const char*, 4> system = {"/etc/terminfo", "/lib/terminfo",
                                             "/usr/share/terminfo", "/usr/lib/terminfo"};
  if (std::optional<std::string> list = get_env("TERMINFO_DIRS"); list && !list->empty()) {
    for (size_t at = 0;;) {
      const size_t colon = list->find(':', at);
      const std::string dir = list->substr(at, colon - at);
      if (dir.empty()) dirs.insert(dirs.end(), system.begin(), system.end());
      else dirs.push_back(dir);
      if (colon == std::string::npos) break;
      at = colon + 1;
    }
  }
  dirs.insert(dirs.end(), system.begin(), system.end());
  static constexpr char HEX[] = "0123456789abcdef";
  const auto c = static_cast<unsigned char>(term[0]);
  const std::array<std::string, 2> subs = {std::string(1, term[0]),
                                           std::string{HEX[c >> 4], HEX[c & 15]}};
  for (const std::string& dir : dirs) {
    for (const std::string& sub : subs) {
      const int fd = ::open((dir + "/" + sub + "/" + term).c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      const ssize_t n = ::read(fd, head.data(), head.size());
      ::close(fd);
      if (n > 0) return static_cast<size_t>(n);
    }
  }
  return 0;
}

// The names of SCREEN_CAPABILITIES that a compiled entry lacks, or nullopt when the bytes are
// no entry this reader knows.
std::optional<std::string> lacking(std::string_view entry) {
  auto word = [&](size_t i) {
    return static_cast<int>(static_cast<uint8_t>(entry[i]) | static_cast<uint8_t>(entry[i + 1])
                                                                 << 8);
  };
  if (entry.size() < 12) return std::nullopt;
  const int magic = word(0);
  if (magic != 0432 && magic != 01036) return std::nullopt;  // 16-bit or 32-bit numbers
  const size_t names = word(2), bools = word(4), numbers = word(6), strings = word(8);
  size_t offsets = 12 + names + bools;
  offsets += offsets % 2;  // the numbers start on an even byte
  offsets += numbers * (magic == 01036 ? 4 : 2);
  std::string missing;
  for (const Needed& cap : SCREEN_CAPABILITIES) {
    // Past the entry's strings, 0xFFFF (absent) or 0xFFFE (cancelled): not there.
    bool there = static_cast<size_t>(cap.index) < strings;
    if (there) {
      const size_t at = offsets + 2 * static_cast<size_t>(cap.index);
      if (at + 2 > entry.size()) return std::nullopt;
      there = word(at) < 0xFFFE;
    }
    if (!there) missing += std::string(missing.empty() ? "" : ", ") + cap.name;
  }
  return missing;
}

}  // namespace

std::optional<std::string> missing_screen_capabilities(const std::string& term) {
  if (term.empty() || term.find('/') != std::string::npos || term[0] == '.') return std::nullopt;
  EntryHead head;
  return lacking(std::string_view(head.data(), compiled_entry(term, head)));
}

std::string unfit_terminal(std::string_view program) {
  if (!terminal_available()) return {};
  const std::string term = get_env("TERM").value_or("");
  const std::optional<std::string> missing = missing_screen_capabilities(term);
  if (!missing || missing->empty()) return {};
  return std::string(program) + ": the terminal type '" + term +
         "' cannot show a full screen (its terminfo entry has no " + *missing + "); run " +
         std::string(program) + " in a terminal emulator, with TERM naming its type\n";
}

}  // namespace host
