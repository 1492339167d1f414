// Running programs. A DOS program name such as "KMTSUB.EXE" resolves, in each directory tried,
// to the first existing executable of: the name as given, in lower case, and both without the
// ".EXE". The search order is the current directory first, then every directory of PATH.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace host {

// Starts the program with the arguments (args[0] is its argument 0) and waits for it.
// Result: the low 8 bits of its exit status, or -1 with errno set when it cannot be started
// (2 not found, 7 arguments too long, 8 not an executable, 12 no memory).
// A child that dies by a signal gives -2 with the signal number in *signal_out.
int run_and_wait(std::string_view program, std::span<const std::string> args,
                 int* signal_out = nullptr);

// Replaces this process by the program (the same search). Returns only on failure: -1, errno set.
int replace_process(std::string_view program, std::span<const std::string> args);

// Called before a child starts or this process is replaced (flush the screen, put modes back),
// and after a child has ended (take the terminal again).
void set_child_hooks(void (*before)(), void (*after)());

}  // namespace host
