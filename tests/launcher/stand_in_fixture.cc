// SPDX-License-Identifier: MIT
// The stand-in programs of the launcher's tests: this test program itself, started again by the
// launcher under another argument 0.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/protocol.hh"

namespace {

std::string slurp(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void append(const std::string& file, const std::string& line) {
  std::ofstream(file, std::ios::app) << line << "\n";
}

// Takes the first line of a step file, or "" when none is left.
std::string next_step(const std::string& file) {
  std::string all = slurp(file), first;
  size_t nl = all.find('\n');
  if (all.empty()) return "";
  first = all.substr(0, nl);
  std::ofstream(file, std::ios::binary) << (nl == std::string::npos ? "" : all.substr(nl + 1));
  return first;
}

// Started with KAMOT_SELF_FIXTURE set, this test program is a stand-in for the programs the
// launcher runs, chosen by argument 0: it logs its arguments to $KAMOT_FIXTURE_DIR/log and
// follows the next line of its step file there ("menu" for KMTSUB, "orb" for the player):
//   KMTSUB: [dirty|emptied] <status> [<page_top> <cursor> <path>...] |
//           short <status> <count> <path>... | rm <status> | signal <n> |
//           pause (its pid in "ready", then it waits) | f1signal <n> (replaced by a player
//           that dies by signal n) (no line: quit);
//           dirty first: changes written to its work file; emptied: an empty work file
//   ORB.EXE, GX: <status> | rm (the hand-off file) | signal <n>   (no line: 0) |
//           fails <reason...> (GX: the reason in the launcher's memory for the picture, then
//           status 1)
// This runs before main, so GoogleTest never starts in a stand-in.
const bool g_fixture = [] {
  const char* dir_env = std::getenv("KAMOT_FIXTURE_DIR");
  if (!std::getenv("KAMOT_SELF_FIXTURE") || !dir_env) return false;
  const std::string dir = dir_env;
  std::vector<std::string> argv;
  {
    std::string cmdline = slurp("/proc/self/cmdline");
    for (size_t i = 0; i < cmdline.size();) {
      size_t j = cmdline.find('\0', i);
      argv.push_back(cmdline.substr(i, j - i));
      i = j + 1;
    }
  }
  // The menu's work file (its fifth argument) is kept apart, in "work".
  if (argv[0] == "KMTSUB" && argv.size() == 5) {
    std::ofstream(dir + "/work") << argv[4];
    argv.pop_back();
  }
  std::string line = argv[0];
  for (size_t i = 1; i < argv.size(); ++i) line += "|" + argv[i];
  const char* orbdt = std::getenv("ORBDT");
  if (argv[0] == "KMTSUB") line += std::string("|ORBDT=") + (orbdt ? orbdt : "unset");
  if (argv[0] == "KMTSUB" && !std::getenv("KAMOT_SESSION")) line += "|alone";
  if (const char* pictures = std::getenv("KAMOT_PICTURES"))
    line += std::string("|pictures=") + pictures;
  const char* memory = std::getenv("KAMOT_PICTURE_MEMORY");
  if (argv[0] == "GX" && !memory) line += "|no memory";
  append(dir + "/log", line);

  std::istringstream step(next_step(dir + (argv[0] == "KMTSUB" ? "/menu" : "/orb")));
  std::string word;
  step >> word;
  if (word == "dirty") {  // changes of this run in its work file, then the next word
    std::ofstream(slurp(dir + "/work"), std::ios::binary) << "unsaved\r\nlist\r\n";
    step >> word;
  } else if (word == "emptied") {  // every entry deleted: an empty work file
    std::ofstream(slurp(dir + "/work"), std::ios::binary);
    step >> word;
  }
  if (argv[0] == "KMTSUB") {
    std::ofstream(dir + "/handoff") << argv[1];
    if (word.empty()) std::_Exit(1);
  }
  if (word == "fails" && memory) {
    std::string reason;
    std::getline(step, reason);
    const std::string record =
        "gx remembered 1\nkey 1:2:3:4\nsize 80x25 0x0\nmode none\ncolour 8\nerror" + reason +
        "\n\n";
    const int fd = std::atoi(memory);
    (void)!ftruncate(fd, 0);
    (void)!pwrite(fd, record.data(), record.size(), 0);
    std::_Exit(1);
  }
  if (word == "pause") {
    std::ofstream(dir + "/ready.tmp") << getpid();
    rename((dir + "/ready.tmp").c_str(), (dir + "/ready").c_str());
    for (;;) pause();
  }
  if (word == "signal") {
    int sig = 0;
    step >> sig;
    std::signal(sig, SIG_DFL);
    std::raise(sig);
  }
  if (word == "f1signal") {  // the process handed to a player (f·1) that dies by the signal
    std::string sig;
    step >> sig;
    execl("/bin/sh", "ORB.EXE", "-c", ("kill -" + sig + " $$").c_str(), nullptr);
    std::_Exit(127);
  }
  if (word == "rm") {
    unlink(slurp(dir + "/handoff").c_str());
    step >> word;
  }
  if (word == "short") {  // a header that promises more slots than the file holds
    std::string status;
    int count = 0;
    step >> status >> count;
    std::vector<std::string> paths;
    for (std::string p; step >> p;) paths.push_back(p);
    std::vector<std::string_view> views(paths.begin(), paths.end());
    protocol::write_handoff(argv[1], 0, 0, views);
    int fd = open(argv[1].c_str(), O_WRONLY);
    char le[2] = {static_cast<char>(count & 0xFF), static_cast<char>(count >> 8)};
    (void)!pwrite(fd, le, 2, 0);
    close(fd);
    std::_Exit(static_cast<int>(std::strtol(status.c_str(), nullptr, 0)));
  }
  int status = word.empty() ? 0 : static_cast<int>(std::strtol(word.c_str(), nullptr, 0));
  int top, cursor;
  if (argv[0] == "KMTSUB" && step >> top >> cursor) {
    std::vector<std::string> paths;
    for (std::string p; step >> p;) paths.push_back(p);
    std::vector<std::string_view> views(paths.begin(), paths.end());
    protocol::write_handoff(argv[1], static_cast<uint16_t>(top), static_cast<uint16_t>(cursor),
                            views);
  }
  std::_Exit(status);
}();

}  // namespace
