// SPDX-License-Identifier: MIT
// CP932, the Shift-JIS of the list files and the screen's text, as the build machine's converter
// has it, compiled in (host/gen/cp932_table.cc): no converter is loaded at run time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace host {

// The JIS rows of the double-byte table: the Shift-JIS leads 81h-FCh.
constexpr unsigned CP932_JIS_ROW_FIRST = 0x21, CP932_JIS_ROW_LAST = 0x98;

// The character CP932 gives JIS row and column (21h-7Eh), or 0 for none.
char16_t cp932_by_jis(unsigned row, unsigned col);

// The CP932 character at s[i]: its length (1 or 2) with the character in cp, or 0 where none
// starts there (an unused byte, a lead byte at the end or before a byte that makes no character).
size_t cp932_decode(std::string_view s, size_t i, char32_t& cp);

// CP932's bytes for cp appended to out; false (nothing appended) where CP932 has none.
bool cp932_encode(char32_t cp, std::string& out);

}  // namespace host
