// SPDX-License-Identifier: MIT
#include "tools/orbwriter.hh"

#include <charconv>

#include "host/sjis.hh"

namespace orbgen {

namespace {

// Turns a line-based text description into the bytes of a data file, in two steps that share an
// OrbDescription. parse_orb_description splits the input into lines and hands each to parse_line,
// which sets block sizes, overrides or text itself and passes other keywords to parse_item.
// build_orb then lays out a 63-byte header, filler, the information block and the text. The size
// limits are checked while parsing, so a description filled in by hand must keep to them itself.
constexpr size_t MAX_LENGTH = 0xFFFF;  // the lengths in a data file are 16-bit

// The index is the tag number. Tags 0 and 15 have no name, so a lookup must skip the null entries;
// 15 can still be written as a number.
constexpr const char* TAG_NAMES[24] = {
    nullptr,         "short_title",       "title",
    "subtitle",      "work_form",         "genre",
    "completed",     "modify_permission", "reprint_permission",
    "collaboration", "sound_source",      "picture_format",
    "memo",          "extra_number",      "extra_text",
    nullptr,         "composer",          "arranger",
    "lyricist",      "illustrator",       "writer",
    "effects",       "producer",          "cooperator",
};

// Overwrites two bytes in place, low byte first: 300 (0x012C) becomes 2C 01. The string must
// already reach past at + 1.
void put16(std::string& out, size_t at, uint16_t v) {
  out[at] = static_cast<char>(v & 0xFF);
  out[at + 1] = static_cast<char>(v >> 8);
}

void append16(std::string& out, uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}

// Takes decimal, or hex after 0x, and the whole string must be digits: empty input, signs, blanks
// and trailing characters fail. A bare "0x" is too short for the hex branch and fails at the x. On
// failure out keeps its old value, which parse_item relies on for its tag.
bool parse_number(std::string_view s, uint16_t& out) {
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    base = 16;
  }
  unsigned v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  if (ec != std::errc() || end != s.data() + s.size() || v > 0xFFFF) return false;
  out = static_cast<uint16_t>(v);
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// UTF-8 with the escapes \\ \e \n \r \t \xHH (a raw byte, not converted) to Shift-JIS.
bool convert_text(std::string_view in, std::string& out, std::string& why) {
  std::string run;
  // Plain characters gather in run and are converted together, so a multi-byte UTF-8 character is
  // never cut. Splitting at a backslash byte is sound because UTF-8 never uses that byte inside a
  // longer character.
  auto flush = [&]() {
    std::string sjis;
    bool ok = host::utf8_to_sjis(run, sjis);
    out += sjis;
    run.clear();
    return ok;
  };
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '\\') {
      run += in[i];
      continue;
    }
    if (++i == in.size()) {
      why = "a backslash at the end of the line";
      return false;
    }
    char raw = 0;
    switch (in[i]) {
      case '\\':
        raw = '\\';
        break;
      case 'e':
        raw = 0x1B;
        break;
      case 'n':
        raw = '\n';
        break;
      case 'r':
        raw = '\r';
        break;
      case 't':
        raw = '\t';
        break;
      case 'x': {
        int hi = i + 1 < in.size() ? hex_digit(in[i + 1]) : -1;
        int lo = i + 2 < in.size() ? hex_digit(in[i + 2]) : -1;
        if (hi < 0 || lo < 0) {
          why = "\\x needs two hex digits";
          return false;
        }
        raw = static_cast<char>(hi * 16 + lo);
        i += 2;
        break;
      }
      default:
        why = std::string("unknown escape \\") + in[i];
        return false;
    }
    // The text before the escape has to go out first, or the raw byte would land ahead of it.
    if (!flush()) {
      why = "a character that Shift-JIS does not have";
      return false;
    }
    out += raw;
  }
  if (!flush()) {
    why = "a character that Shift-JIS does not have";
    return false;
  }
  return true;
}

// Blanks may stand between bytes but not inside one: "41 42" and "4142" give the same two bytes,
// "4 1" fails. An empty value gives an item of length 0.
bool parse_raw(std::string_view in, std::string& out) {
  size_t i = 0;
  while (i < in.size()) {
    if (in[i] == ' ') {
      ++i;
      continue;
    }
    if (i + 1 >= in.size()) return false;
    int hi = hex_digit(in[i]), lo = hex_digit(in[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

bool parse_item(std::string_view key, std::string_view value, OrbDescription& desc,
                std::string& why) {
  std::string_view kind;
  // "30:text" splits into tag 30 and kind "text". Without a colon, or with nothing after it, the
  // kind stays empty and the tag decides.
  if (size_t colon = key.find(':'); colon != std::string_view::npos) {
    kind = key.substr(colon + 1);
    key = key.substr(0, colon);
  }
  uint16_t tag = tag_of_name(key);
  // A result of 0 means the name is not known, so the key is tried as a number; this also lets a
  // literal 0 through as a tag.
  if (tag == 0 && !parse_number(key, tag)) {
    why = "unknown keyword or tag '" + std::string(key) + "'";
    return false;
  }
  if (kind.empty()) kind = is_number_tag(tag) ? "number" : "text";
  OrbItem item{tag, {}};
  if (kind == "number") {
    uint16_t n;
    if (!parse_number(value, n)) {
      why = "a number from 0 to 65535 expected";
      return false;
    }
    item = number_item(tag, n);
  } else if (kind == "text") {
    if (!convert_text(value, item.value, why)) return false;
    item.value += '\0';
  } else if (kind == "raw") {
    if (!parse_raw(value, item.value)) {
      why = "raw values are hex bytes (\"41 42 00\")";
      return false;
    }
  } else {
    why = "the kind is text, number or raw";
    return false;
  }
  // info_block stores this size in 16 bits, so a larger one would wrap. The closing NUL counts,
  // which leaves 65534 bytes for text.
  if (item.value.size() > MAX_LENGTH) {
    why = "a value of " + std::to_string(item.value.size()) + " bytes; an item holds at most 65535";
    return false;
  }
  desc.items.push_back(std::move(item));
  desc.has_info = true;
  return true;
}

bool parse_line(std::string_view key, std::string_view value, OrbDescription& desc,
                std::string& why) {
  auto number = [&](uint16_t& out) {
    if (parse_number(value, out)) return true;
    why = "a number from 0 to 65535 expected";
    return false;
  };
  // Parses into a local first, so the override stays unset when the number is bad.
  auto override_of = [&](std::optional<uint16_t>& out) {
    uint16_t n;
    if (!number(n)) return false;
    out = n;
    return true;
  };
  if (key == "block1") return number(desc.block1);
  if (key == "block2") return number(desc.block2);
  if (key == "items") {
    // Even "items 0" with no item lines yields a block, consisting of just the two count bytes.
    desc.has_info = true;
    return override_of(desc.item_count);
  }
  if (key == "info_length") return override_of(desc.info_length);
  if (key == "text_length") return override_of(desc.text_length);
  // Text lines add up in the order given, whereas a repeated number line replaces the earlier
  // value.
  if (key == "text" || key == "text_part") {
    if (!convert_text(value, desc.text, why)) return false;
    if (key == "text") desc.text += "\r\n";
    return true;
  }
  return parse_item(key, value, desc, why);
}

}  // namespace

uint16_t tag_of_name(std::string_view name) {
  for (uint16_t t = 1; t < 24; ++t)
    if (TAG_NAMES[t] && name == TAG_NAMES[t]) return t;
  return 0;
}

// Decides only the default kind; a kind given in the key wins. Tag 6 (completed) is not listed and
// so defaults to text.
bool is_number_tag(uint16_t tag) {
  switch (tag) {
    case 4:
    case 5:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 13:
      return true;
    default:
      return false;
  }
}

// Expects bytes already in Shift-JIS; escapes and UTF-8 are handled by convert_text, not here.
OrbItem text_item(uint16_t tag, std::string_view sjis) {
  OrbItem item{tag, std::string(sjis)};
  item.value += '\0';
  return item;
}

OrbItem number_item(uint16_t tag, uint16_t value) {
  OrbItem item{tag, {}};
  append16(item.value, value);
  return item;
}

namespace {

// The information block: the item count, then each item's tag, length and value.
std::string info_block(const OrbDescription& desc) {
  std::string info;
  if (desc.has_info) {
    // The override replaces only the stored count; the loop still writes every item.
    append16(info, desc.item_count.value_or(static_cast<uint16_t>(desc.items.size())));
    for (const OrbItem& item : desc.items) {
      append16(info, item.tag);
      append16(info, static_cast<uint16_t>(item.value.size()));
      info += item.value;
    }
  }
  return info;
}

}  // namespace

std::string build_orb(const OrbDescription& desc) {
  std::string info = info_block(desc);
  // Header bytes not set below stay zero. The blocks follow in the order in which their lengths
  // are stored.
  std::string out(63, '\0');
  put16(out, 41, desc.block1);
  put16(out, 43, desc.block2);
  put16(out, 47, desc.info_length.value_or(static_cast<uint16_t>(info.size())));
  put16(out, 49, desc.text_length.value_or(static_cast<uint16_t>(desc.text.size())));
  // Filler that differs from byte to byte, so that a reader looking in the wrong place reads
  // nonsense rather than zeros.
  for (unsigned i = 0; i < unsigned{desc.block1} + desc.block2; ++i)
    out += static_cast<char>((i * 7 + 3) & 0xFF);
  out += info;
  out += desc.text;
  return out;
}

bool parse_orb_description(std::string_view description, OrbDescription& desc, std::string& error) {
  // Anything the caller had in desc is dropped. After a failure it holds what the lines up to the
  // fault produced.
  desc = OrbDescription{};
  int line_no = 0;
  while (!description.empty()) {
    // Counted before blank and # lines are skipped, so the number in an error matches the input.
    ++line_no;
    size_t nl = description.find('\n');
    std::string_view line = description.substr(0, nl);
    // The last line may lack a newline; then everything is removed and the loop ends.
    description.remove_prefix(nl == std::string_view::npos ? description.size() : nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    // The keyword ends at the first blank; the value is everything after that one blank.
    size_t blank = line.find(' ');
    std::string_view key = line.substr(0, blank);
    std::string_view value = blank == std::string_view::npos ? "" : line.substr(blank + 1);
    std::string why;
    if (!parse_line(key, value, desc, why)) {
      error = "line " + std::to_string(line_no) + ": " + why;
      return false;
    }
  }
  // A block whose length field is given is written as it is; that is how a header that lies
  // is made.
  auto too_long = [&](const char* block, size_t size) {
    error = std::string("the ") + block + " block has " + std::to_string(size) +
            " bytes; its length holds at most 65535";
    return false;
  };
  // The block is built here just to measure it. Passing also keeps the item count in range, since
  // each item takes at least 4 bytes: 2 + 4 * 16384 = 65538 is already too long.
  if (size_t n = info_block(desc).size(); !desc.info_length && n > MAX_LENGTH)
    return too_long("information", n);
  if (!desc.text_length && desc.text.size() > MAX_LENGTH) return too_long("text", desc.text.size());
  return true;
}

}  // namespace orbgen
