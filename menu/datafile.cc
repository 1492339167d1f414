// SPDX-License-Identifier: MIT
#include "menu/datafile.hh"

#include <cstring>

#include "host/files.hh"
#include "host/sjis.hh"

namespace menu {

namespace {

constexpr size_t VALUE_BUFFER = 1024;  // item values are read through this many bytes

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Where each tag of the information block is kept.
struct TagField {
  char* text = nullptr;
  size_t width = 0;  // bytes of the text field, its NUL included
  uint16_t* number = nullptr;
};

TagField field_of(WorkInfo& info, uint16_t tag) {
  // clang-format off
  switch (tag) {
    case 1: return {info.short_title, sizeof info.short_title};
    case 2: return {info.title, sizeof info.title};
    case 3: return {info.subtitle, sizeof info.subtitle};
    case 4: return {nullptr, 0, &info.work_form};
    case 5: return {nullptr, 0, &info.genre};
    case 6: return {info.completed, sizeof info.completed};
    case 7: return {nullptr, 0, &info.modify_permission};
    case 8: return {nullptr, 0, &info.reprint_permission};
    case 9: return {nullptr, 0, &info.collaboration};
    case 10: return {nullptr, 0, &info.sound_source};
    case 11: return {nullptr, 0, &info.picture_format};
    case 12: return {info.memo, sizeof info.memo};
    case 13: return {nullptr, 0, &info.extra_number};
    case 14: return {info.extra_text, sizeof info.extra_text};
    case 16: return {info.composer, sizeof info.composer};
    case 17: return {info.arranger, sizeof info.arranger};
    case 18: return {info.lyricist, sizeof info.lyricist};
    case 19: return {info.illustrator, sizeof info.illustrator};
    case 20: return {info.writer, sizeof info.writer};
    case 21: return {info.effects, sizeof info.effects};
    case 22: return {info.producer, sizeof info.producer};
    case 23: return {info.cooperator, sizeof info.cooperator};
    default: return {};  // tag 15 and tags outside 1..23 are not kept
  }
  // clang-format on
}

}  // namespace

void store_text(char* field, size_t width, const char* value, size_t length) {
  std::string_view text(value, strnlen(value, length));
  size_t n = host::cut_at_char(text, width - 1);
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

bool read_info_item(host::File& file, InfoItem& item) {
  uint8_t head[4];
  if (file.read(head, sizeof head) != sizeof head) return false;
  item.tag = le16(head);
  item.length = le16(head + 2);
  size_t keep = item.length < VALUE_BUFFER ? item.length : VALUE_BUFFER;
  item.value = file.read_view(keep, item.spill);
  if (item.value.size() != keep) return false;
  if (item.length > keep) {
    // The rest of an oversized value is passed over, so the next item is read where it begins;
    // what is kept of it is copied out of the file's buffer first, which that reading refills.
    if (item.value.data() != item.spill.data()) item.value = item.spill.assign(item.value);
    uint8_t skip[256];
    for (size_t left = item.length - keep; left > 0;) {
      size_t n = left < sizeof skip ? left : sizeof skip;
      if (file.read(skip, n) != n) return false;
      left -= n;
    }
  }
  return true;
}

int read_data_header(std::string_view path, DataHeader& header, size_t* bytes_read) {
  std::memset(&header, 0, sizeof header);
  host::File file = host::File::open(path, "rb");
  if (!file) return -1;
  return read_data_header(file, header, bytes_read);
}

int read_data_header(host::File& file, DataHeader& header, size_t* bytes_read) {
  std::memset(&header, 0, sizeof header);
  // Bytes the file does not have stay zero.
  size_t got = file.read(header.leading, sizeof header.leading);
  uint8_t words[56] = {};
  if (got == sizeof header.leading) got += file.read(words, sizeof words);
  for (int i = 0; i < 28; ++i) header.words[i] = le16(words + 2 * i);
  if (bytes_read) *bytes_read = got;
  return file.read_failed() ? -2 : 0;
}

int read_work_info(std::string_view path, WorkInfo& info) {
  std::memset(&info, 0, sizeof info);
  DataHeader header;
  if (read_data_header(path, header) != 0) return -2;
  if (header.info_length() == 0) return -2;
  host::File file = host::File::open(path, "rb");
  if (!file) return -1;
  if (!file.seek(header.info_offset())) return -2;

  uint8_t count_bytes[2];
  int16_t count = 0;
  if (file.read(count_bytes, 2) == 2) count = static_cast<int16_t>(le16(count_bytes));
  // An item cut short by the end of the file is dropped, and nothing after it exists.
  InfoItem item;
  for (int k = 0; k < count && read_info_item(file, item); ++k) {
    TagField f = field_of(info, item.tag);
    if (f.text) {
      store_text(f.text, f.width, item.value.data(), item.value.size());
    } else if (f.number) {
      *f.number =
          item.value.size() >= 2 ? le16(reinterpret_cast<const uint8_t*>(item.value.data())) : 0;
    }
  }
  return file.read_failed() ? -2 : 0;
}

}  // namespace menu
