// SPDX-License-Identifier: MIT
#include "protocol/workslot.hh"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <optional>
#include <set>
#include <vector>

#include "host/files.hh"
#include "host/process.hh"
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

std::string base_name(const std::string& name) { return name.substr(name.rfind('/') + 1); }

std::string format_version(const ListVersion& v) {
  if (!v.known) return "";
  char text[96];
  std::snprintf(text, sizeof text, "%" PRIu64 " %" PRId64 ".%09ld %" PRIu64, v.size, v.mtime_sec,
                v.mtime_nsec, v.inode);
  return text;
}

// What the directory whose native name is native_dir (ending in '/') holds of the slots' names,
// read in one pass: a start reads the directory once instead of looking up both names of each
// of the 99 slots.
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

ListVersion parse_version(const std::string& line) {
  ListVersion v;
  uint64_t size = 0, inode = 0;
  int64_t sec = 0;
  long nsec = 0;
  int used = 0;
  if (std::sscanf(line.c_str(), "%" SCNu64 " %" SCNd64 ".%ld %" SCNu64 "%n", &size, &sec, &nsec,
                  &inode, &used) == 4 &&
      static_cast<size_t>(used) == line.size() && nsec >= 0 && nsec < 1000000000) {
    v = ListVersion{true, size, inode, sec, nsec};
  }
  return v;
}

std::string format_record(const WorkRecord& r) {
  std::string text = "KAMOT\n" + r.list + "\n" + r.handoff + "\n";
  if (r.tells_version) text += format_version(r.version) + "\n";
  return text;
}

// A record of this system's: its mark, the list and the hand-off name, and (from this version
// on) the list version.
std::optional<WorkRecord> parse(const std::string& text) {
  size_t a = text.find('\n');
  if (a == std::string::npos || text.compare(0, a, "KAMOT") != 0) return std::nullopt;
  size_t b = text.find('\n', a + 1);
  if (b == std::string::npos) return std::nullopt;
  size_t c = text.find('\n', b + 1);
  if (c == std::string::npos) return std::nullopt;
  WorkRecord r{text.substr(a + 1, b - a - 1), text.substr(b + 1, c - b - 1), {}};
  size_t d = text.find('\n', c + 1);
  if (d != std::string::npos) {
    r.version = parse_version(text.substr(c + 1, d - c - 1));
    r.tells_version = r.version.known || d == c + 1;
  }
  return r;
}

// A record's file that holds something else (a file of the user's that is named like one): it
// is no lock of this system's, and is neither written nor removed.
bool foreign_record(const std::string& text) { return !text.empty() && !parse(text); }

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

// The record of a lock another run holds, read without the lock.
std::string read_record_file(const std::string& lock_name) {
  host::OpenOptions options;
  options.exact_name = true;
  options.no_follow = true;
  options.own_only = true;
  host::File f = host::File::open(lock_name, "rb", options);
  std::string text;
  char buf[1024];
  while (f && text.size() < 16384) {
    size_t n = f.read(buf, sizeof buf);
    if (n == 0) break;
    text.append(buf, n);
  }
  return text;
}

bool same_file(const host::FileStamp& a, const host::FileStamp& b) {
  return a.exists && b.exists && a.device == b.device && a.inode == b.inode;
}

// One name looked at by the start: its lock taken, what its record says.
struct Candidate {
  std::string work;
  host::FileLock lock;
  std::optional<WorkRecord> record;
  bool has_work = false;
  int64_t work_sec = 0;
  long work_nsec = 0;
};

}  // namespace

std::string list_identity(std::string_view list_file_name) {
  return host::absolute_name(list_file_name);
}

ListVersion list_version(std::string_view list_file_name) {
  host::FileStamp s = host::file_stamp(list_file_name);
  if (!s.exists) return {};
  return ListVersion{true, s.size, s.inode, s.mtime_sec, s.mtime_nsec};
}

std::string work_lock_name(std::string_view work_file) {
  return std::string(work_file) + std::string(WORK_LOCK_SUFFIX);
}

std::optional<WorkRecord> read_work_record(std::string_view work_file) {
  return parse(read_record_file(work_lock_name(work_file)));
}

bool note_list_version(std::string_view work_file, std::string_view list_file_name, bool sync) {
  const std::string lock_name = work_lock_name(work_file);
  std::optional<WorkRecord> record = parse(read_record_file(lock_name));
  if (!record) return false;
  const ListVersion now = list_version(list_file_name);
  if (record->tells_version && record->version == now) return true;
  record->version = now;
  record->tells_version = true;
  if (host::rewrite_own_file(lock_name, format_record(*record)) != 0) return false;
  return !sync || host::sync_file(lock_name);
}

bool take_work_slot(std::string_view dir, std::string_view list_file_name,
                    std::string_view temp_name, WorkSlot& slot, SlotsInUse* in_use) {
  const std::string identity = list_identity(list_file_name);
  const host::FileStamp list_stamp = host::file_stamp(list_file_name);
  std::string native_dir = host::system_path(slot_name(dir, 1));
  native_dir.resize(native_dir.rfind('/') + 1);
  const std::string own_handoff = host::system_path(temp_name);
  SlotsInUse counts;

  // First every name is looked at: the hand-off names that running KAMOTs' records claim are
  // known before any dead run's is removed.
  std::vector<Candidate> taken;
  std::set<std::string> live_handoffs{own_handoff};
  bool spare_seen = false;
  // The directory's native name is found once and its names are read in one pass: each slot's
  // two names are looked up in what was read, never matched on the disk again.
  const SlotNames names(native_dir);
  const auto stamp = [&](const std::string& name) {
    return names.present(name) ? host::native_stamp(native_dir + base_name(name))
                               : host::FileStamp{};
  };
  for (int n = 1; n <= WORK_SLOTS; ++n) {
    const std::string work = slot_name(dir, n);
    const std::string lock_name = work_lock_name(work);
    const host::FileStamp work_stamp = stamp(work);
    const host::FileStamp lock_stamp = stamp(lock_name);
    if (!work_stamp.exists && !lock_stamp.exists && spare_seen) continue;
    // The list file itself, named like one of these (a user's list in this directory): never
    // taken for a work file or a lock.
    if (same_file(work_stamp, list_stamp) || same_file(lock_stamp, list_stamp)) {
      ++counts.foreign;
      continue;
    }
    Candidate c;
    c.work = work;
    c.has_work = work_stamp.exists;
    c.work_sec = work_stamp.mtime_sec;
    c.work_nsec = work_stamp.mtime_nsec;
    switch (c.lock.take(lock_name)) {
      case host::FileLock::Take::Held: {
        ++counts.running;
        if (auto record = parse(read_record_file(lock_name)); record && !record->handoff.empty())
          live_handoffs.insert(record->handoff);
        continue;
      }
      case host::FileLock::Take::Failed:
        if (c.lock.error()) {
          if (!counts.error) counts.error = c.lock.error();  // cannot be made (a full disk)
        } else {
          ++counts.foreign;  // another user's, or no file at all
        }
        continue;
      case host::FileLock::Take::Taken:
        break;
    }
    const std::string text = c.lock.read();
    if (foreign_record(text)) {
      c.lock.release(false);
      ++counts.foreign;
      continue;
    }
    c.record = parse(text);
    if (!c.has_work) spare_seen = true;
    taken.push_back(std::move(c));
  }

  Candidate* mine = nullptr;   // the newest work file of this list
  Candidate* spare = nullptr;  // the first free name
  for (Candidate& c : taken) {
    std::optional<WorkRecord>& record = c.record;
    if (record && !record->handoff.empty()) {
      // A dead run's hand-off file goes, unless the name has since been given to a running
      // KAMOT (or to this run). Either way the record no longer claims it.
      if (!live_handoffs.count(record->handoff)) remove_stale_handoff(record->handoff, native_dir);
      record->handoff.clear();
      c.lock.write(format_record(*record));
    }
    if (c.has_work && record && record->list == identity) {
      if (!mine || c.work_sec > mine->work_sec ||
          (c.work_sec == mine->work_sec && c.work_nsec > mine->work_nsec))
        mine = &c;
    } else if (!c.has_work && !spare) {
      spare = &c;
    } else if (c.has_work && record) {
      ++counts.leftovers;
    } else if (c.has_work) {
      ++counts.foreign;  // a work file with no record: whose it is cannot be told
    }
  }
  Candidate* chosen = mine ? mine : spare;
  for (Candidate& c : taken) {
    if (&c == chosen) continue;
    // Another list's work file (or an older one of this list) is left as it is, with its
    // record; a lock file with no work file goes.
    c.lock.release(!c.has_work || !c.record);
  }
  if (in_use) *in_use = counts;
  if (!chosen) return false;

  WorkRecord record{identity, own_handoff, list_version(list_file_name), true};
  // A work file left by an earlier run keeps the version it was made from.
  if (chosen == mine) {
    record.version = mine->record->version;
    record.tells_version = mine->record->tells_version;
  }
  slot = WorkSlot{std::move(chosen->lock), chosen->work};
  if (slot.lock.write(format_record(record))) return true;
  if (in_use) in_use->error = slot.lock.error();
  slot.lock.release(chosen != mine);  // a lock file made for nothing goes
  slot.work_file.clear();
  return false;
}

namespace {

// The names release_on_signal uses, as native names.
char g_signal_work[PATH_MAX], g_signal_lock[PATH_MAX], g_signal_list[PATH_MAX];

void keep_name(char (&to)[PATH_MAX], const std::string& name) {
  std::snprintf(to, sizeof to, "%s", name.size() < sizeof to ? name.c_str() : "");
}

// The work files that dead runs left beside this one whose changes their lists already hold (a
// run killed after the save and before its work file went, say): nothing is lost by removing
// them, and no start need look at them again. Each is looked at under its lock, so a running
// run's, or one a start is looking at, is left alone.
void remove_settled_leftovers(const std::string& own_work_file) {
  const std::string dir = own_work_file.substr(0, own_work_file.rfind('/'));
  std::string native_dir = host::system_path(slot_name(dir, 1));
  native_dir.resize(native_dir.rfind('/') + 1);
  const SlotNames names(native_dir);
  for (int n = 1; n <= WORK_SLOTS; ++n) {
    const std::string work = slot_name(dir, n);
    if (work == own_work_file || !names.present(work) || !names.present(work_lock_name(work)))
      continue;
    host::FileLock lock;
    if (lock.take(work_lock_name(work)) != host::FileLock::Take::Taken) continue;
    std::optional<WorkRecord> record = parse(lock.read());
    const bool settled = record && same_bytes(work, true, record->list);
    if (settled) host::remove_file(work, true);
    lock.release(settled);
  }
}

}  // namespace

void prepare_release_on_signal(std::string_view work_file, std::string_view list_file_name) {
  g_signal_work[0] = '\0';
  if (work_file.empty()) return;
  keep_name(g_signal_list, host::native_path(list_file_name));
  keep_name(g_signal_lock, host::system_path(work_lock_name(work_file)));
  keep_name(g_signal_work, host::system_path(work_file));
}

void release_on_signal() {
  if (g_signal_work[0] && host::remove_native_copy(g_signal_work, g_signal_list))
    host::remove_native_file(g_signal_lock);
}

void release_work_slot(WorkSlot& slot, std::string_view list_file_name) {
  if (!slot.lock.held()) return;
  if (same_bytes(slot.work_file, true, list_file_name)) host::remove_file(slot.work_file, true);
  slot.lock.release(!host::native_exists(host::system_path(slot.work_file)));
  remove_settled_leftovers(slot.work_file);
}

}  // namespace protocol
