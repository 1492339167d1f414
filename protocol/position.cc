// SPDX-License-Identifier: MIT
#include <climits>

#include "protocol/protocol.hh"

namespace protocol {

// Turns the menu's exit status into a decision, and builds and parses the position argument. The
// functions keep no state; parse_position splits at the commas and leaves each number to
// parse_int_field.
ExitDecision decode_exit_status(int status) {
  const bool dirty = (status & EXIT_DIRTY) != 0;
  if (status & EXIT_QUIT) return {MenuAction::Quit, false, dirty};
  if (status & EXIT_PLAY) return {MenuAction::Play, (status & EXIT_ENDLESS) != 0, dirty};
  return {MenuAction::Again, false, dirty};
}

std::string make_position_arg(std::string_view top_text, std::string_view cursor_text, bool dirty) {
  std::string arg;
  arg.append(top_text).append(",").append(cursor_text);
  if (dirty) arg.append(",1");
  return arg;
}

int parse_int_field(std::string_view field) {
  size_t i = 0;
  auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (i < field.size() && blank(field[i])) ++i;
  bool negative = false;
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
  long long value = 0;
  for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
    value = value * 10 + (field[i] - '0');
    // Holding the value at INT_MAX + 1 keeps a long run of digits from overflowing, yet still lets
    // -2147483648 through. The positive side loses the extra one below.
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  return static_cast<int>(value);
}

Position parse_position(std::string_view arg) {
  int fields[3] = {0, 0, 0};
  int n = 0;
  size_t i = 0;
  // "12,30,1" fills all three fields and "," none. As empty fields are skipped, ",5" puts 5 into
  // page_top, not cursor.
  while (n < 3) {
    while (i < arg.size() && arg[i] == ',') ++i;
    if (i >= arg.size()) break;
    size_t end = arg.find(',', i);
    if (end == std::string_view::npos) end = arg.size();
    fields[n++] = parse_int_field(arg.substr(i, end - i));
    i = end;
  }
  return {fields[0], fields[1], fields[2]};
}

}  // namespace protocol
