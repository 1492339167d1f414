// SPDX-License-Identifier: MIT
// The temporary-name service. The directory: TMP when it names one, else TMPDIR, else /tmp,
// else the given one, else the root, else ".". The name: that directory, a "/", the prefix and
// the first free decimal number, prefix and number at most 8 characters. A directory that ends
// in a separator gives two in a row, which the caller collapses. Fails (no name) when no number
// is free or the directory takes no new file. The name is reserved by creating the file
// exclusively with mode 0600, so nobody can plant a file or a link under it.
//
// The programs' own files live where only their user can write. A directory chosen that anyone
// else may write (group or others, as /tmp, or one of another user's) is not used itself: the
// private directory "kamot-UID" inside it is, made with mode 0700 when missing and checked at
// every start (a directory, not a link, this user's, no access for group or others).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace host {

// The directory the names are made in, in the programs' form. Without one, *problem (when
// given) says why in one line: a private directory that is wrong or cannot be made.
std::optional<std::string> temp_directory(std::string_view dir, std::string* problem = nullptr);

// A fresh name in a directory temp_directory gave.
std::optional<std::string> make_temp_name_in(std::string_view chosen, std::string_view prefix);

std::optional<std::string> make_temp_name(std::string_view dir, std::string_view prefix);

// The private directory's checks, by its system name: 0 when it is fit to hold the programs'
// files, else the reason (ENOTDIR: not a directory or a link; EPERM: another user's; EACCES:
// group or others have access).
int check_private_directory(const std::string& native);

}  // namespace host
