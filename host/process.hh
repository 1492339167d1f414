// SPDX-License-Identifier: MIT
// Running programs. A DOS program name such as "KMTSUB.EXE" resolves, in each directory tried,
// to the first existing executable of: the name as given, in lower case, and both without the
// ".EXE". The search order is the current directory first, then every directory of PATH (and
// one more directory where the caller gives it).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace host {

// This program's own file, as the system knows it (links resolved); `fallback` (argument 0)
// when that cannot be had.
std::string self_path(std::string_view fallback);

// Starts the program with the arguments (args[0] is its argument 0) and waits for it.
// Result: the low 8 bits of its exit status, or -1 with errno set when it cannot be started
// (2 not found, 7 arguments too long, 8 not an executable, 12 no memory).
// A child that dies by a signal gives -2 with the signal number in *signal_out.
// A program name without a directory is also looked for in last_dir, when that is given,
// after every directory of PATH.
// Once the relay is enabled (host/relay.hh) and this program is on a terminal, the child runs
// on a pseudo-terminal of its own, in a session of its own, and the relay copies between it and
// the real terminal while this waits.
//
// ChildTerminal::Own runs it on this program's terminal instead, with no relay between: for this
// system's own programs, which set and put back their own modes, read the break keys as plain
// bytes in raw mode and get SIGWINCH themselves. The child finds the terminal raw with the
// keyboard protocols off; while it runs, it and this program ignore SIGTSTP and SIGQUIT, so that
// a program it hands its process to cannot make Ctrl+Z or Ctrl+\ stop or end either. After a child
// that died by a signal or had replaced itself by another program, every mode it may have left is
// reset, raw mode is taken again and the alternate screen entered again where it was on.
enum class ChildTerminal { Relay, Own };
int run_and_wait(std::string_view program, std::span<const std::string> args,
                 int* signal_out = nullptr, std::string_view last_dir = {},
                 ChildTerminal where = ChildTerminal::Relay);

// Whether the last child of run_and_wait ended as another program than it started as: it had
// replaced itself (exec) by another.
bool last_child_replaced_itself();

// Whether run_and_wait would find an executable for the program (the same search).
bool program_found(std::string_view program, std::string_view last_dir = {});

// The program's file found along PATH alone (its absolute directories, as the same search
// takes names), never in the current directory; in the programs' form. Nothing when there is
// none.
std::optional<std::string> program_on_path(std::string_view program);

// Replaces this process by the program (the same search). Returns only on failure: -1, errno set.
int replace_process(std::string_view program, std::span<const std::string> args);

// Ends the running child, if any, from a fatal-signal handler (async-signal-safe): SIGHUP and
// SIGTERM to it (on the relay: to its whole process group) and SIGCONT, then up to CHILD_END_MS
// for it to end, then SIGKILL.
constexpr int CHILD_END_MS = 10000;
void end_running_child();
namespace testing {
void set_child_end_ms(int ms);  // tests: a shorter bound for a child that ignores the signals
}  // namespace testing

// Removes a file by its native name (host::native_path), also from a fatal-signal handler
// (async-signal-safe); a failure is ignored.
void remove_native_file(const char* native_path);

// Called before a child starts or this process is replaced (flush the screen, put modes back),
// and after a child has ended (take the terminal again).
void set_child_hooks(void (*before)(), void (*after)());

}  // namespace host
