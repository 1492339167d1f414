// SPDX-License-Identifier: MIT
// The temporary-name service. The name: a directory, a "/", the prefix and the first free
// decimal number, prefix and number at most 8 characters. A directory that ends in a separator
// gives two in a row, which the caller collapses. Fails (no name) when no number is free or the
// directory takes no new file. The name is reserved by creating the file exclusively with mode
// 0600, so nobody can plant a file or a link under it.
//
// The directory holds the programs' own files (the hand-off file, the work files, their records
// and the start lock), so it is one where only their user can make names:
// - with TMP unset (or naming no directory), the user's state directory,
//   $XDG_STATE_HOME/kamot, else ~/.local/state/kamot: made with mode 0700 where missing, this
//   user's and not writable by group or others, and kept over a reboot (a /tmp on tmpfs is not);
// - with TMP set, TMP itself when it is the user's own (theirs, not writable by group or others);
//   else the private directory "kamot-UID" inside it, made with mode 0700 where missing and
//   checked at every start (a directory, not a link, this user's, no access for group or
//   others). Where that name is taken (by another user, who can make it first in a shared
//   directory), the state directory is used instead and that is said once. A TMP that another
//   user could move the private directory in (writable by others without the sticky bit, or
//   another user's) is refused;
// - without a state directory (no HOME, or none can be made there), TMPDIR, else /tmp, else the
//   given directory, as TMP would be, and that is said once.
// The directory chosen is held open (host/rundir.hh): its files are reached through its
// descriptor from then on.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace host {

// The directory the names are made in, in the programs' form, held as the run's directory.
// Without one, *problem (when given) says why in one line: a directory that is wrong or cannot
// be made. *notice (when given) gets a line to say once when the files are not where TMP asked
// for them (else it is left empty).
std::optional<std::string> temp_directory(std::string_view dir, std::string* problem = nullptr,
                                          std::string* notice = nullptr);

// The user's state directory for the programs' files, as a native name ($XDG_STATE_HOME/kamot,
// else $HOME/.local/state/kamot); nothing when neither variable gives one.
std::optional<std::string> state_directory();

// A directory of the programs' form that is the user's own (theirs, not writable by group or
// others), held as the run's directory as temp_directory holds its own; false where it is not.
bool use_own_directory(std::string_view dir);

// A fresh name in a directory temp_directory gave.
std::optional<std::string> make_temp_name_in(std::string_view chosen, std::string_view prefix);

std::optional<std::string> make_temp_name(std::string_view dir, std::string_view prefix);

}  // namespace host
