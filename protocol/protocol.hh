// SPDX-License-Identifier: MIT
// What passes between the launcher and the menu program: the menu's command line (the position
// argument), its exit status bits, and the hand-off file that carries one playlist back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace protocol {

// Set by the launcher in its environment for every program it runs: the terminal they draw on is
// the launcher's own screen for its whole run. A menu program started without it takes a screen
// of its own, as a full-screen program does, and gives the shell's screen back at its end.
constexpr std::string_view SESSION_VARIABLE = "KAMOT_SESSION";

// The lock file beside each work file (its name and this), which the launcher holds for its run
// and in which it records the list the work file belongs to.
constexpr std::string_view WORK_LOCK_SUFFIX = ".LCK";

// Exit status bits of the menu program.
constexpr uint8_t EXIT_QUIT = 0x01;     // the launcher ends
constexpr uint8_t EXIT_PLAY = 0x02;     // the hand-off file has been written: play it
constexpr uint8_t EXIT_ENDLESS = 0x10;  // with EXIT_PLAY: over and over
constexpr uint8_t EXIT_DIRTY = 0x80;    // unsaved changes wait in the work file

enum class MenuAction { Quit, Play, Again };

struct ExitDecision {
  MenuAction action;
  bool endless;  // meaningful with Play
  bool dirty;    // meaningful unless Quit
};

// EXIT_QUIT is tested first, so 0xFF ends too; neither quit nor play runs the menu again.
ExitDecision decode_exit_status(int status);

// The third argument of the menu program: top, ",", cursor, and ",1" for a dirty list.
// Before the first playback both texts are empty, so the first run receives ",".
std::string make_position_arg(std::string_view top_text, std::string_view cursor_text, bool dirty);

struct Position {
  int page_top = 0;
  int cursor = 0;
  int dirty = 0;
};

// Reads the third argument: a run of commas is one separator, leading commas are skipped,
// each field converts like atoi (blanks, a sign, digits up to the first other byte, none gives
// 0; values beyond int saturate), missing fields stay 0 and further fields are ignored.
Position parse_position(std::string_view arg);
int parse_int_field(std::string_view field);

// The hand-off file: three little-endian 16-bit fields, then one 64-byte slot per path.
constexpr size_t HANDOFF_HEADER_BYTES = 6;
constexpr size_t HANDOFF_SLOT_BYTES = 64;
constexpr int MAX_HANDOFF_PATHS = 400;

constexpr uint64_t handoff_slot_offset(unsigned slot) {
  return HANDOFF_HEADER_BYTES + uint64_t{HANDOFF_SLOT_BYTES} * slot;
}

// A path of 64 bytes or more does not fit its slot. Its slot holds the path's start (cut before
// a character, at most 53 bytes) and its NUL, and from byte 54 the mark "KL", then where in the
// file the whole path lies and its length, 32 bits each, little-endian; the whole paths follow
// the last slot, one after another. A reader that knows nothing of this reads the start of the
// path, NUL-terminated as every slot is; read_handoff_slot gives the whole path.
constexpr uint32_t HANDOFF_LONGEST_PATH = 1 << 16;  // a mark that promises more is not believed

// Writes the file (created or truncated, never through a symbolic link): path_count, page_top,
// cursor, then each path NUL-terminated and zero-filled to its slot, and the whole paths that
// do not fit theirs. At most 400 paths are written and path_count says how many. Returns 0, or
// -1 when the file cannot be created or written.
int write_handoff(std::string_view file_name, uint16_t page_top, uint16_t cursor,
                  std::span<const std::string_view> paths);

struct HandoffHeader {
  uint16_t path_count = 0;
  uint16_t page_top = 0;
  uint16_t cursor = 0;
};

// Reads the three fields. 0, or -1 when the file cannot be opened. A file shorter than the
// header gives 0 for the fields it lacks.
int read_handoff_header(std::string_view file_name, HandoffHeader& header);

// Opens the file again, seeks to the slot and reads it; path is the slot's bytes before the
// first NUL (all 64 when there is none), or the whole path its mark names. 0; -1 when the file
// cannot be opened; -2 when the file ends before the whole slot (a file shorter than its
// path_count promises) or the whole path its mark names.
int read_handoff_slot(std::string_view file_name, unsigned slot, std::string& path);

}  // namespace protocol
