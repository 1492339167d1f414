// SPDX-License-Identifier: MIT
// Data files (*.ORB): the fixed header and the tagged information block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace host {
class File;
}

namespace menu {

struct DataHeader {
  uint8_t leading[3];
  uint16_t words[28];  // bytes 3..58: words[19] is block1_length, [20] block2_length, ...
  uint16_t block1_length() const { return words[19]; }
  uint16_t block2_length() const { return words[20]; }
  uint16_t info_length() const { return words[22]; }
  uint16_t text_length() const { return words[23]; }
  // Where the blocks begin, computed with more than 16 bits.
  uint32_t info_offset() const { return 63u + block1_length() + block2_length(); }
  uint32_t text_offset() const { return info_offset() + info_length(); }
};

struct WorkInfo {
  char short_title[64];
  char title[512];
  char subtitle[512];
  uint16_t work_form;
  uint16_t genre;
  char completed[64];
  uint16_t modify_permission;
  uint16_t reprint_permission;
  uint16_t collaboration;
  uint16_t sound_source;
  uint16_t picture_format;
  char memo[512];
  uint16_t extra_number;
  char extra_text[512];
  char composer[512];
  char arranger[512];
  char lyricist[512];
  char illustrator[512];
  char writer[512];
  char effects[512];
  char producer[512];
  char cooperator[512];
};

// Bytes the file lacks (it ends inside the header) read as zero; *bytes_read, when given, tells
// how many of the 59 examined bytes the file had.
int read_data_header(std::string_view path, DataHeader& header, size_t* bytes_read = nullptr);
// The same from a file already open (at its start).
int read_data_header(host::File& file, DataHeader& header, size_t* bytes_read = nullptr);
int read_work_info(std::string_view path, WorkInfo& info);

// One item of the information block. value holds at most the first 1024 bytes of the value;
// the rest of a longer one has been passed over.
struct InfoItem {
  uint16_t tag = 0;
  uint16_t length = 0;
  std::string_view value;  // valid until the file is read again
  std::string spill;       // where value is kept when the file's buffer cannot show it
};
// Reads the next item; false when the file ends inside it (the item is then not usable).
bool read_info_item(host::File& file, InfoItem& item);

// A text value into a field of width bytes (its NUL included): the text ends at its NUL or at
// its length, and is cut at a character boundary when it does not fit.
void store_text(char* field, size_t width, const char* value, size_t length);

}  // namespace menu
