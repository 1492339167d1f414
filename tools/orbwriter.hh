// SPDX-License-Identifier: MIT
// Writing data files (*.ORB): the generator orbgen beside this file and the tests use it.
//
// A description is UTF-8 text, one line each (the format is documented in tools/orbgen.cc):
//   block1 300             block 1: 300 filler bytes (block2 likewise)
//   title 夜の街           an information item; the tag by name or number, its kind by the tag
//   30:text ひみつ         the kind given: text (Shift-JIS with its NUL), number, raw (hex bytes)
//   text Hello\e[0m        a line of the text block (CR LF added; text_part adds nothing)
//   items 5                overrides of the header and block counts: items, info_length,
//                          text_length
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbgen {

struct OrbItem {
  uint16_t tag = 0;
  std::string value;  // the value bytes as stored; the item's length is their count
};

struct OrbDescription {
  uint16_t block1 = 0, block2 = 0;
  bool has_info = false;  // an information block is written (any item or an items line)
  std::vector<OrbItem> items;
  std::string text;                                              // the text block, Shift-JIS
  std::optional<uint16_t> item_count, info_length, text_length;  // overrides
};

OrbItem text_item(uint16_t tag, std::string_view sjis);  // the text and its NUL
OrbItem number_item(uint16_t tag, uint16_t value);

// The whole file: header, block 1, block 2, information block, text block.
std::string build_orb(const OrbDescription& desc);

// Reads a description. On a fault returns false and tells which line and why.
bool parse_orb_description(std::string_view description, OrbDescription& desc, std::string& error);

// The tag of an information item's name ("title", "producer", ...), or 0.
uint16_t tag_of_name(std::string_view name);
bool is_number_tag(uint16_t tag);

}  // namespace orbgen
