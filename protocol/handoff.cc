// SPDX-License-Identifier: MIT
#include <algorithm>
#include <array>

#include "host/files.hh"
#include "host/sjis.hh"
#include "protocol/protocol.hh"

namespace protocol {

namespace {

// Writes and reads the file that hands a playlist over, with its numbers put together byte by byte
// so that the layout does not depend on the machine's byte order. The writer builds the whole file
// in memory, slots first and overlong paths behind them, and writes it in one go. The readers open
// the file anew on each call and keep no state between calls.
void put_u16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

void put_u32(std::string& out, uint32_t v) {
  put_u16(out, static_cast<uint16_t>(v & 0xFFFF));
  put_u16(out, static_cast<uint16_t>(v >> 16));
}

uint16_t get_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The high half is widened before the shift, since a uint16_t would be promoted to int and could
// overflow it.
uint32_t get_u32(const uint8_t* p) { return get_u16(p) | (uint32_t{get_u16(p + 2)} << 16); }

// A slot whose path does not fit holds the path's start before byte LONG_PATH_MARK_AT, its NUL,
// and at that byte the mark, then where the whole path lies in the file and its length (32 bits
// each): the whole paths follow the last slot, one after another.
constexpr size_t LONG_PATH_MARK_AT = HANDOFF_SLOT_BYTES - 10;
// An array of two chars and not a string literal, so sizeof counts no NUL.
constexpr char LONG_PATH_MARK[2] = {'K', 'L'};

host::File open_for_reading(std::string_view file_name) {
  host::OpenOptions options;
  options.no_follow = true;
  options.exact_name = true;
  return host::File::open(file_name, "rb", options);
}

}  // namespace

int write_handoff(std::string_view file_name, uint16_t page_top, uint16_t cursor,
                  std::span<const std::string_view> paths) {
  const size_t count = std::min(paths.size(), static_cast<size_t>(MAX_HANDOFF_PATHS));
  std::string bytes, whole;
  bytes.reserve(handoff_slot_offset(static_cast<unsigned>(count)));
  put_u16(bytes, static_cast<uint16_t>(count));
  put_u16(bytes, page_top);
  put_u16(bytes, cursor);
  for (size_t i = 0; i < count; ++i) {
    const std::string_view path = paths[i];
    // Strictly less, so that a NUL always follows the path: 63 bytes leave room for one, 64 take
    // the long form.
    if (path.size() < HANDOFF_SLOT_BYTES) {
      bytes.append(path);
      bytes.append(HANDOFF_SLOT_BYTES - path.size(), '\0');
      continue;
    }
    // Cutting at 53 bytes or fewer leaves at least one zero before the mark at byte 54.
    const std::string_view start = path.substr(0, host::cut_at_char(path, LONG_PATH_MARK_AT - 1));
    bytes.append(start);
    bytes.append(LONG_PATH_MARK_AT - start.size(), '\0');
    bytes.append(LONG_PATH_MARK, sizeof LONG_PATH_MARK);
    // The offset counts from the start of the file: with two slots they end at 6 + 2 * 64 = 134,
    // so a first long path of 70 bytes lies at 134 and a second at 204.
    put_u32(bytes, static_cast<uint32_t>(handoff_slot_offset(static_cast<unsigned>(count)) +
                                         whole.size()));
    put_u32(bytes, static_cast<uint32_t>(path.size()));
    whole.append(path);
  }
  bytes.append(whole);

  host::OpenOptions options;
  options.no_follow = true;
  options.exact_name = true;
  options.create_mode = 0600;
  host::File f = host::File::open(file_name, "wb", options);
  if (!f) return -1;
  bool ok = f.write(bytes);
  // Buffered bytes may reach the file only at the close, so its failure counts as a failed write.
  if (f.close() != 0) ok = false;
  return ok ? 0 : -1;
}

int read_handoff_header(std::string_view file_name, HandoffHeader& header) {
  host::File f = open_for_reading(file_name);
  if (!f) return -1;
  std::array<uint8_t, HANDOFF_HEADER_BYTES> raw{};  // what the file lacks reads as 0
  f.read(raw.data(), raw.size());
  header.path_count = get_u16(&raw[0]);
  header.page_top = get_u16(&raw[2]);
  header.cursor = get_u16(&raw[4]);
  return 0;
}

int read_handoff_slot(std::string_view file_name, unsigned slot, std::string& path) {
  host::File f = open_for_reading(file_name);
  if (!f) return -1;
  std::array<char, HANDOFF_SLOT_BYTES> raw;
  if (!f.seek(handoff_slot_offset(slot)) || f.read(raw.data(), raw.size()) != raw.size()) return -2;
  std::string_view bytes(raw.data(), raw.size());
  path.assign(bytes.substr(0, bytes.find('\0')));
  // A path of 54 to 63 bytes reaches into the mark's place and may itself have "KL" there; its
  // length shows that it is an ordinary slot.
  if (path.size() >= LONG_PATH_MARK_AT ||
      bytes.substr(LONG_PATH_MARK_AT, sizeof LONG_PATH_MARK) !=
          std::string_view(LONG_PATH_MARK, sizeof LONG_PATH_MARK))
    return 0;
  // The whole path, which begins as the slot does.
  const auto* mark = reinterpret_cast<const uint8_t*>(raw.data() + LONG_PATH_MARK_AT + 2);
  const uint32_t at = get_u32(mark), length = get_u32(mark + 4);
  // The length comes from the file, so it is bounded before a string of that size is made.
  if (length > HANDOFF_LONGEST_PATH || length < path.size() || !f.seek(at)) return -2;
  std::string whole(length, '\0');
  // The slot's start must match too, so a mark pointing at other bytes gives -2, and path then
  // still holds the short start.
  if (f.read(whole.data(), length) != length || !whole.starts_with(path)) return -2;
  path = std::move(whole);
  return 0;
}

}  // namespace protocol
