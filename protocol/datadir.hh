// SPDX-License-Identifier: MIT
// The user's own data directory: where the list is kept when the launcher's directory is not
// the user's to write (an installed KAMOT), and where the user's own pictures may lie.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace protocol {

// $XDG_DATA_HOME/kamot when XDG_DATA_HOME is an absolute path, else $HOME/.local/share/kamot,
// in the programs' form (host::internal_name); nothing when neither variable gives one.
std::optional<std::string> user_data_dir();

// The data directory, where it exists, is the user's alone: theirs and not writable by group
// or others. Else it is not used (a list kept there could be read or replaced by another user),
// and *problem (when given) names it with its owner and mode.
bool data_dir_fit(std::string* problem = nullptr);

// Makes the directory of the list file when that is the user's data directory and it is not
// there yet (mode 0700; its missing parents as mkdir -p makes them): a list kept there is saved
// without a step of the user's. 0, or the errno of the directory that could not be made
// (EACCES: it is there and not the user's alone).
int make_list_directory(std::string_view list_file);

}  // namespace protocol
