#include "protocol/workslot.hh"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <vector>

#include "host/files.hh"
#include "protocol/protocol.hh"

namespace protocol {

namespace {

std::string slot_name(std::string_view dir, int n) {
  char tail[16];
  std::snprintf(tail, sizeof tail, "KMTTMP%02d", n);
  std::string name(dir);
  if (name.empty() || name.back() != '/') name += '/';
  return name + tail;
}

// What the directory whose system name is native_dir (ending in '/') holds of the slots' names,
// read once: a look at both names of all 99 slots made a start slow.
class SlotNames {
 public:
  explicit SlotNames(const std::string& native_dir)
      : dir_(native_dir), names_(host::native_names(native_dir, "KMTTMP")) {}
  // name: a file of that directory.
  bool present(const std::string& name) const {
    const std::string base = name.substr(name.rfind('/') + 1);
    if (!names_) return host::native_exists(dir_ + base);
    return std::find(names_->begin(), names_->end(), base) != names_->end();
  }

 private:
  std::string dir_;
  std::optional<std::vector<std::string>> names_;
};

struct Record {
  std::string list, handoff;
};

std::optional<Record> parse(const std::string& text) {
  size_t a = text.find('\n');
  if (a == std::string::npos || text.compare(0, a, "KAMOT") != 0) return std::nullopt;
  size_t b = text.find('\n', a + 1);
  if (b == std::string::npos) return std::nullopt;
  size_t c = text.find('\n', b + 1);
  if (c == std::string::npos) return std::nullopt;
  return Record{text.substr(a + 1, b - a - 1), text.substr(b + 1, c - b - 1)};
}

// A hand-off file that a run ended without clean-up left: only one of this directory's own
// ("kmt" and digits), a regular file of this user's.
void remove_stale_handoff(const std::string& handoff, const std::string& native_dir) {
  size_t slash = handoff.rfind('/');
  if (slash == std::string::npos || handoff.compare(0, slash + 1, native_dir) != 0) return;
  std::string_view base = std::string_view(handoff).substr(slash + 1);
  if (base.size() < 4 || base.substr(0, 3) != "kmt") return;
  for (char c : base.substr(3))
    if (c < '0' || c > '9') return;
  host::remove_own_native_file(handoff);
}

bool same_bytes(const std::string& a_name, bool a_exact, std::string_view b_name) {
  host::OpenOptions exact;
  exact.exact_name = a_exact;
  exact.no_follow = a_exact;
  host::File a = host::File::open(a_name, "rb", exact);
  host::File b = host::File::open(b_name, "rb");
  if (!a) return false;
  if (!b) {
    // An empty list is kept as no file: an empty work file holds just that.
    char c;
    return b.error_code() == ENOENT && a.read(&c, 1) == 0 && !a.read_failed();
  }
  char x[4096], y[4096];
  for (;;) {
    size_t n = a.read(x, sizeof x), m = b.read(y, sizeof y);
    if (n != m || std::string_view(x, n) != std::string_view(y, m)) return false;
    if (n == 0) return !a.read_failed() && !b.read_failed();
  }
}

}  // namespace

std::string list_identity(std::string_view list_file_name) {
  return host::absolute_name(list_file_name);
}

bool take_work_slot(std::string_view dir, std::string_view list_file_name,
                    std::string_view temp_name, WorkSlot& slot) {
  const std::string identity = list_identity(list_file_name);
  std::string native_dir = host::system_path(slot_name(dir, 1));
  native_dir.resize(native_dir.rfind('/') + 1);
  const std::string own_handoff = host::system_path(temp_name);

  const SlotNames names(native_dir);
  WorkSlot mine, spare;  // a work file of this list; a free one
  for (int n = 1; n <= WORK_SLOTS; ++n) {
    const std::string work = slot_name(dir, n);
    const std::string lock_name = work + std::string(WORK_LOCK_SUFFIX);
    const bool has_work = names.present(work);
    if (!has_work && !names.present(lock_name) && (spare.lock.held() || mine.lock.held()))
      continue;
    host::FileLock lock;
    if (lock.take(lock_name) != host::FileLock::Take::Taken) continue;  // a running KAMOT's
    std::optional<Record> record = parse(lock.read());
    if (record && !record->handoff.empty() && record->handoff != own_handoff) {
      remove_stale_handoff(record->handoff, native_dir);
      // The name is free from now on and may be given to a run started later: the record no
      // longer claims it.
      record->handoff.clear();
      lock.write("KAMOT\n" + record->list + "\n\n");
    }
    if (has_work && record && record->list == identity && !mine.lock.held()) {
      mine = WorkSlot{std::move(lock), work};
    } else if (!has_work && !spare.lock.held() && !mine.lock.held()) {
      spare = WorkSlot{std::move(lock), work};
    } else {
      // Another list's work file is left as it is, with its record; a lock file with no work
      // file goes.
      lock.release(!has_work || !record);
    }
  }
  if (mine.lock.held()) {
    spare.lock.release(true);
    slot = std::move(mine);
  } else if (spare.lock.held()) {
    slot = std::move(spare);
  } else {
    return false;
  }
  std::string record = "KAMOT\n" + identity + "\n" + own_handoff + "\n";
  return slot.lock.write(record);
}

void release_work_slot(WorkSlot& slot, std::string_view list_file_name) {
  if (!slot.lock.held()) return;
  if (same_bytes(slot.work_file, true, list_file_name)) host::remove_file(slot.work_file, true);
  slot.lock.release(!host::native_exists(host::system_path(slot.work_file)));
}

}  // namespace protocol
