// SPDX-License-Identifier: MIT
// The comment of a found data file: its titles and producer, or the start of its text block
// cleaned for one line of the list.
#include <cstring>

#include "host/files.hh"
#include "host/sjis.hh"
#include "menu/search.hh"
#include "screen/text.hh"

namespace menu {

namespace {

constexpr uint8_t ESC = 0x1B;

bool is_letter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The box-drawing characters of JIS X 0208 and the ruled-line pieces of the PC-9801 rows.
bool is_rule_char(uint16_t code) {
  return (code >= 0x849F && code <= 0x84BE) || (code >= 0x8643 && code <= 0x868F) ||
         (code >= 0x86A2 && code <= 0x86ED);
}

// Appends src to out (which holds `used` bytes of COMMENT_TEXT_BYTES), cut at a character
// boundary so that the NUL still fits.
size_t append_cut(char* out, size_t used, std::string_view src) {
  size_t n = host::cut_at_char(src, COMMENT_TEXT_BYTES - 1 - used);
  std::memcpy(out + used, src.data(), n);
  out[used + n] = '\0';
  return used + n;
}

}  // namespace

int make_comment(std::string_view file_path, char* out, const DataHeader& header,
                 int& title_score) {
  title_score = 0;
  out[0] = '\0';
  host::File file = host::File::open(file_path, "rb");
  if (!file) return -1;
  return make_comment(file, out, header, title_score);
}

int make_comment(host::File& file, char* out, const DataHeader& header, int& title_score) {
  title_score = 0;
  // Each is a text (store_text ends what it stores with a NUL), empty until its item is read.
  char short_title[32], title[1024], producer[512];
  short_title[0] = title[0] = producer[0] = '\0';
  bool has_short_title = false, has_title = false;
  out[0] = '\0';

  if (header.info_length() > 2) {
    if (!file.seek(header.info_offset())) return -2;
    uint8_t count_bytes[2];
    int16_t count = 0;
    if (file.read(count_bytes, 2) == 2)
      count = static_cast<int16_t>(count_bytes[0] | (count_bytes[1] << 8));
    InfoItem item;
    for (int k = 0; k < count && read_info_item(file, item); ++k) {
      if (item.length <= 2) continue;  // too short to hold a text
      if (item.tag == 1) {
        store_text(short_title, sizeof short_title, item.value.data(), item.value.size());
        title_score += 1;
        has_short_title = true;
      } else if (item.tag == 2) {
        store_text(title, sizeof title, item.value.data(), item.value.size());
        title_score += 2;
        has_title = true;
      } else if (item.tag == 22) {
        store_text(producer, sizeof producer, item.value.data(), item.value.size());
      }
    }
  }

  if (title_score == 0) {
    // The start of the text block; search_data_files cleans it.
    if (!file.seek(header.text_offset())) return -2;
    size_t want =
        header.text_length() < COMMENT_TEXT_BYTES ? header.text_length() : COMMENT_TEXT_BYTES - 1;
    size_t got = file.read(out, want);
    out[got] = '\0';
  } else {
    // 1: the short title, 2: the title, 3 (and above, which only repeated items give): the
    // title when it is at most 40 bytes, else the short title. Repeated items of one kind can
    // make the rule pick a title the file does not have; the other one is used then. A title
    // item whose text is empty is one the file has.
    const char* chosen = title_score == 1           ? short_title
                         : title_score == 2         ? title
                         : std::strlen(title) <= 40 ? title
                                                    : short_title;
    if (chosen == title && !has_title) chosen = short_title;
    else if (chosen == short_title && !has_short_title) chosen = title;
    size_t used = append_cut(out, 0, chosen);
    used = append_cut(out, used, " By.");
    append_cut(out, used, producer);
  }
  return file.read_failed() ? -2 : 0;
}

void strip_escapes(char* text) {
  size_t n = std::strlen(text);
  for (size_t i = 0; i < n;) {
    if (static_cast<uint8_t>(text[i]) != ESC) {
      ++i;
      continue;
    }
    size_t end = n;  // a sequence without its final byte runs to the end of the text
    for (size_t k = i + 1; k < n; ++k) {
      uint8_t c = static_cast<uint8_t>(text[k]);
      if (is_letter(c) || c == '#' || c == '.' || (c == '$' && text[k - 1] != '=') ||
          (c == '=' && k != i + 1)) {
        end = k + 1;
        break;
      }
    }
    std::memmove(text + i, text + end, n - end + 1);
    n -= end - i;
  }
}

void strip_rule_chars(char* text) {
  // Walks by characters, so the trail byte of one character and the lead byte of the next are
  // never taken for a ruled-line piece.
  size_t n = std::strlen(text);
  for (size_t i = 0; i < n;) {
    size_t len = host::char_length(std::string_view(text, n), i);
    if (len == 2) {
      uint16_t code = static_cast<uint16_t>((static_cast<uint8_t>(text[i]) << 8) |
                                            static_cast<uint8_t>(text[i + 1]));
      if (is_rule_char(code)) {
        std::memmove(text + i, text + i + 2, n - i - 1);
        n -= 2;
        continue;
      }
    }
    i += len;
  }
}

void tidy_blanks(char* text, size_t length) {
  size_t w = 0;
  for (size_t r = 0; r < length; ++r) {
    uint8_t c = static_cast<uint8_t>(text[r]);
    if (c == ESC || c >= 0x20) text[w++] = static_cast<char>(c);
    else if (c == '\n') text[w++] = ' ';
  }
  text[w] = '\0';
  screen::replace_pair(text, "\x81\x40", ' ');  // a full-width space becomes two blanks

  size_t n = std::strlen(text), r = 0;
  while (r < n && text[r] == ' ') ++r;
  w = 0;
  for (; r < n; ++r) {
    if (text[r] == ' ' && w > 0 && text[w - 1] == ' ') continue;
    text[w++] = text[r];
  }
  text[w] = '\0';
}

}  // namespace menu
