// The work file of one KAMOT run (or of the menu program run by itself). A temporary directory
// holds up to 99 work files, KMTTMP01 to KMTTMP99, each with a lock file beside it
// (KMTTMP01.LCK, ...). A run holds the lock of its own work file from start to end, so two runs
// never read or delete each other's work file; the lock file records which list the work file
// belongs to and which hand-off file the run used:
//   KAMOT
//   <the list file, as an absolute system name>
//   <the hand-off file, as a system name>
// The work file itself keeps the plain ListFile format. At start a run takes the work file that
// a run of the same list left (its unsaved changes are offered again), else a free one; a work
// file of another list is left alone. A lock that can be taken belongs to no running KAMOT: the
// hand-off file it names goes, and so does the lock file when no work file is left with it.
#pragma once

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

// dir: the temporary directory (as the programs name it). False when every work file there is
// in use or none can be made.
bool take_work_slot(std::string_view dir, std::string_view list_file_name,
                    std::string_view temp_name, WorkSlot& slot);

// The end of the run: the work file goes when it holds nothing the list file does not (the same
// bytes); the lock file goes with it, else it stays to tell the next start whose changes these
// are.
void release_work_slot(WorkSlot& slot, std::string_view list_file_name);

}  // namespace protocol
