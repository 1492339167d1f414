// The temporary-name service: a directory (TMP when it names one, else the given one, else the
// root, else "."), a "/", the prefix and the first free decimal number, prefix and number at
// most 8 characters. A directory that ends in a separator gives two in a row, which the caller
// collapses. Fails (no name) when no number is free or the directory takes no new file. The name is reserved by creating the file exclusively with mode 0600,
// so nobody can plant a file or a link under it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace host {

std::optional<std::string> make_temp_name(std::string_view dir, std::string_view prefix);

}  // namespace host
