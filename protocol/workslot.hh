// SPDX-License-Identifier: MIT
// The work file of one KAMOT run (or of the menu program run by itself). A temporary directory
// holds up to 99 work files, KMTTMP01 to KMTTMP99, each with a lock file beside it
// (KMTTMP01.LCK, ...). A run holds the lock of its own work file from start to end, so two runs
// never read or delete each other's work file; the lock file records which list the work file
// belongs to and which hand-off file the run used:
//   KAMOT
//   <the list file, as an absolute native name>
//   <the hand-off file, as a native name>
//   <the version of the list file the work file was made from: size, modification time
//    (seconds.nanoseconds) and inode, or nothing when it is not known>
// (A record of three lines, from an earlier version, tells no list version.) The work file
// itself keeps the plain ListFile format. At start a run takes the newest work file that a run
// of the same list left (its unsaved changes are offered again; the others wait for the next
// starts), else a free one; a work file of another list is left alone, and so is every name
// another user holds or that holds no record of this system's. A lock that can be taken belongs
// to no running KAMOT: the hand-off file it names goes, unless a running KAMOT's record names it
// (the name was free again and given to that run), and so does the lock file when no work file
// is left with it. Starts on one directory take their turns (host::DirectoryLock), from the
// hand-off name to the record written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/lockfile.hh"

namespace protocol {

constexpr int WORK_SLOTS = 99;

struct WorkSlot {
  host::FileLock lock;
  std::string work_file;  // as the programs name it: the temporary directory, "/KMTTMP01"
};

// The name the record gives a list file: absolute, links resolved where it exists.
std::string list_identity(std::string_view list_file_name);

struct ListVersion {
  bool known = false;
  uint64_t size = 0, inode = 0;
  int64_t mtime_sec = 0;
  long mtime_nsec = 0;
  bool operator==(const ListVersion&) const = default;
};
// The list file as it stands; not known when there is no such file.
ListVersion list_version(std::string_view list_file_name);

struct WorkRecord {
  std::string list, handoff;
  ListVersion version;
  bool tells_version = false;  // a record of an earlier version tells none
};
// The name of the lock file beside the work file, which holds its record.
std::string work_lock_name(std::string_view work_file);
// The record beside the work file, when there is one of this system's.
std::optional<WorkRecord> read_work_record(std::string_view work_file);
// The work file is made from the list file as it stands now (it was loaded or saved): its
// record says so from now on. sync: flushed to disk as well. False when it cannot be written.
bool note_list_version(std::string_view work_file, std::string_view list_file_name,
                       bool sync = false);

// Why no work file could be taken: how many of the 99 names are in use by running KAMOTs,
// hold what earlier runs of other lists left, or are another user's (or no file of this
// system's); and the errno of a lock file or record that could not be made or written (ENOSPC
// in a full directory), or 0.
struct SlotsInUse {
  int running = 0, leftovers = 0, foreign = 0;
  int error = 0;
};

// dir: the temporary directory (as the programs name it). False when every work file there is
// in use or none can be made; *in_use (when given) says by what.
bool take_work_slot(std::string_view dir, std::string_view list_file_name,
                    std::string_view temp_name, WorkSlot& slot, SlotsInUse* in_use = nullptr);

// The end of the run: the work file goes when it holds nothing the list file does not (the same
// bytes); the lock file goes with it, else it stays to tell the next start whose changes these
// are. So do the work files that dead runs left in the directory whose lists hold all they hold,
// with their lock files.
void release_work_slot(WorkSlot& slot, std::string_view list_file_name);

// The same end from a fatal-signal handler, where nothing is unsaved: release_on_signal
// (async-signal-safe) removes the work file when it holds the list file's bytes, and then the
// lock file, by the names prepare_release_on_signal made ready (empty names: none).
void prepare_release_on_signal(std::string_view work_file, std::string_view list_file_name);
void release_on_signal();

}  // namespace protocol
