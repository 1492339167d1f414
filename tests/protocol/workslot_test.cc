// SPDX-License-Identifier: MIT
#include "protocol/workslot.hh"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/lockfile.hh"
#include "host/tempname.hh"
#include "tests/support/support.hh"

namespace {

using testsupport::TempDir;

bool exists(const std::string& path) {
  return std::filesystem::exists(std::filesystem::symlink_status(path));
}

// A run that started on the directory: its hand-off name and the work file it holds.
struct Started {
  std::string handoff;
  protocol::WorkSlot slot;
};

class WorkSlots : public ::testing::Test {
 protected:
  // A start as the launcher makes it: a fresh hand-off name, then a work file.
  bool start(const std::string& list, Started& run, protocol::SlotsInUse* in_use = nullptr) {
    std::optional<std::string> name = host::make_temp_name_in(d.str(), "kmt");
    if (!name) return false;
    run.handoff = *name;
    return protocol::take_work_slot(d.str(), d.file(list), run.handoff, run.slot, in_use);
  }
  // A run that ended without clean-up (its terminal closed): its work file and record stay.
  void dead_run(const std::string& slot, const std::string& list, const std::string& handoff) {
    d.write(slot, "A.ORB\r\nedited\r\n");
    d.write(slot + ".LCK", "KAMOT\n" + d.file(list) + "\n" + d.file(handoff) + "\n\n");
  }
  TempDir d;
};

// A dead run's record names kmt1; its hand-off file went with its terminal. The next run is given
// kmt1 again: no later start may remove it, nor give the same name to another run.
TEST_F(WorkSlots, AHandoffNameIsNeverSharedByTwoRunningRuns) {
  dead_run("KMTTMP01", "L1.DAT", "kmt1");
  Started l2, l3, l4;
  ASSERT_TRUE(start("L2.DAT", l2));
  EXPECT_EQ(l2.handoff, d.file("kmt1"));
  ASSERT_TRUE(start("L3.DAT", l3));
  EXPECT_TRUE(exists(d.file("kmt1"))) << "L2's hand-off file was taken for the dead run's";
  ASSERT_TRUE(start("L4.DAT", l4));
  EXPECT_NE(l4.handoff, l2.handoff);
  EXPECT_EQ(d.read("KMTTMP01"), "A.ORB\r\nedited\r\n");  // L1's changes wait for L1

  // The dead record still naming the name (a start that found the dead lock busy, say) does not
  // make it stale while a running KAMOT's record claims it.
  dead_run("KMTTMP05", "L5.DAT", "kmt1");
  Started l6;
  ASSERT_TRUE(start("L6.DAT", l6));
  EXPECT_TRUE(exists(d.file("kmt1")));
  EXPECT_EQ(d.read("KMTTMP05.LCK").find(d.file("kmt1")), std::string::npos)
      << "the record gave up the name";

  // Once L2 has ended, a dead record naming its old name removes nothing of anyone's.
  l2.slot.lock.release(true);
  std::filesystem::remove(d.file("kmt1"));
  dead_run("KMTTMP07", "L7.DAT", "kmt1");
  d.write("kmt1", "");  // the dead run's leftover
  Started l8;
  ASSERT_TRUE(start("L8.DAT", l8));
  EXPECT_NE(l8.handoff, d.file("kmt1"));
  EXPECT_FALSE(exists(d.file("kmt1")));
}

// A user's list file named like a lock (or a work file) is neither a lock nor a work file: it
// is never written, taken or removed.
TEST_F(WorkSlots, AListFileNamedLikeTheSystemsFilesIsLeftAlone) {
  const std::string list = "A.ORB\r\nmy list\r\n";
  for (const char* name : {"KMTTMP01.LCK", "KMTTMP01"}) {
    SCOPED_TRACE(name);
    std::filesystem::remove_all(d.path());
    std::filesystem::create_directory(d.path());
    d.write(name, list);
    Started run;
    ASSERT_TRUE(start(name, run));
    EXPECT_EQ(run.slot.work_file, d.file("KMTTMP02"));
    EXPECT_EQ(d.read(name), list);
    protocol::release_work_slot(run.slot, d.file(name));
    EXPECT_EQ(d.read(name), list);
  }
  // Named like a lock, holding no record of this system's, beside another list's start.
  std::filesystem::remove(d.file("KMTTMP01"));
  d.write("KMTTMP01.LCK", list);
  Started other;
  ASSERT_TRUE(start("OTHER.DAT", other));
  EXPECT_EQ(other.slot.work_file, d.file("KMTTMP02"));
  protocol::release_work_slot(other.slot, d.file("OTHER.DAT"));
  EXPECT_EQ(d.read("KMTTMP01.LCK"), list);
}

// All 99 names taken: the refusal tells running runs from leftovers and from other users' names.
TEST_F(WorkSlots, NoFreeNameSaysWhatHoldsThem) {
  std::vector<protocol::WorkSlot> running(3);
  for (int n = 1; n <= 99; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "KMTTMP%02d", n);
    if (n <= 3) {
      ASSERT_TRUE(
          protocol::take_work_slot(d.str(), d.file("R.DAT"), d.file("kmtR"), running[n - 1]));
    } else if (n <= 90) {
      dead_run(name, "GONE" + std::to_string(n) + ".DAT", "kmt9999");
    } else {
      d.write(name, "no record");
      d.write(std::string(name) + ".LCK", "not a record of this system's\n");
    }
  }
  Started late;
  protocol::SlotsInUse in_use;
  EXPECT_FALSE(start("NEW.DAT", late, &in_use));
  EXPECT_EQ(in_use.running, 3);
  EXPECT_EQ(in_use.leftovers, 87);
  EXPECT_EQ(in_use.foreign, 9);
}

TEST_F(WorkSlots, AnotherUsersNamesAreNeverReused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
  for (const char* name : {"KMTTMP01", "KMTTMP02.LCK"}) {
    d.write(name, "KAMOT\n" + d.file("L.DAT") + "\n\n\n");
    ASSERT_EQ(chown(d.file(name).c_str(), 65534, 65534), 0);
  }
  Started run;
  ASSERT_TRUE(start("L.DAT", run));
  EXPECT_EQ(run.slot.work_file, d.file("KMTTMP03"));
  protocol::release_work_slot(run.slot, d.file("L.DAT"));
  EXPECT_TRUE(exists(d.file("KMTTMP01")));
  EXPECT_FALSE(exists(d.file("KMTTMP01.LCK")));
  EXPECT_TRUE(exists(d.file("KMTTMP02.LCK")));
}

// A work file that a dead run left whose list already holds all it holds (the run was killed
// after its save, before its work file went) goes at the next clean end of any run on the
// directory, with its lock file; one with changes of its own, and a running run's, stay.
TEST_F(WorkSlots, LeftoversTheirListsHoldGoAtTheNextCleanEnd) {
  dead_run("KMTTMP01", "SAVED.DAT", "kmt7");
  d.write("SAVED.DAT", d.read("KMTTMP01"));
  dead_run("KMTTMP02", "CHANGED.DAT", "kmt8");
  d.write("CHANGED.DAT", "A.ORB\r\nas saved\r\n");
  d.write("RUNNING.DAT", "A.ORB\r\nedited\r\n");
  Started running;
  ASSERT_TRUE(start("RUNNING.DAT", running));
  ASSERT_EQ(running.slot.work_file, d.file("KMTTMP03"));
  d.write("KMTTMP03", d.read("RUNNING.DAT"));
  Started other;
  ASSERT_TRUE(start("OTHER.DAT", other));
  protocol::release_work_slot(other.slot, d.file("OTHER.DAT"));
  EXPECT_FALSE(exists(d.file("KMTTMP01")));
  EXPECT_FALSE(exists(d.file("KMTTMP01.LCK")));
  EXPECT_TRUE(exists(d.file("KMTTMP02")));
  EXPECT_TRUE(exists(d.file("KMTTMP02.LCK")));
  EXPECT_TRUE(exists(d.file("KMTTMP03")));
  protocol::release_work_slot(running.slot, d.file("RUNNING.DAT"));
}

// The start's lock is a file of the user's own in the directory, which another user can neither
// open nor hold; holding the directory itself (as anyone may lock a directory they can read)
// keeps no start waiting. The file goes when the start lets go.
TEST_F(WorkSlots, TheStartLockIsAFileOnlyTheUserCanOpen) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  const std::string lock_file = d.file(std::string(host::START_LOCK_NAME));
  d.write(std::string(host::START_LOCK_NAME), "");
  chmod(lock_file.c_str(), 0600);
  pid_t other = fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    const int dir = open(d.str().c_str(), O_RDONLY | O_DIRECTORY);
    const bool held = dir >= 0 && flock(dir, LOCK_EX | LOCK_NB) == 0;
    const bool opened = open(lock_file.c_str(), O_RDONLY) >= 0;
    char c = held && !opened ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    (void)!read(done[0], &c, 1);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  EXPECT_EQ(c, 'y') << "the other user holds the directory and cannot open the lock file";
  host::StartLock turn;
  EXPECT_TRUE(turn.take(d.str())) << "taken at once, not given up after waiting";
  struct stat st;
  ASSERT_EQ(lstat(lock_file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  turn.release();
  EXPECT_FALSE(exists(lock_file));
  (void)!write(done[1], "x", 1);
  int status = 0;
  waitpid(other, &status, 0);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}

// Leftovers of one list: the newest first, one per start, the rest kept until each is answered.
TEST_F(WorkSlots, LeftoversOfOneListNewestFirst) {
  dead_run("KMTTMP01", "L.DAT", "kmt7");
  dead_run("KMTTMP02", "L.DAT", "kmt8");
  dead_run("KMTTMP03", "L.DAT", "kmt9");
  const std::filesystem::file_time_type base = std::filesystem::last_write_time(d.file("KMTTMP01"));
  std::filesystem::last_write_time(d.file("KMTTMP01"), base - std::chrono::seconds(20));
  std::filesystem::last_write_time(d.file("KMTTMP02"), base);
  std::filesystem::last_write_time(d.file("KMTTMP03"), base - std::chrono::seconds(10));
  for (const char* expected : {"KMTTMP02", "KMTTMP03", "KMTTMP01"}) {
    Started run;
    ASSERT_TRUE(start("L.DAT", run));
    EXPECT_EQ(run.slot.work_file, d.file(expected));
    // Answered: saved or dropped, the work file goes.
    std::filesystem::remove(d.file(expected));
    protocol::release_work_slot(run.slot, d.file("L.DAT"));
    std::filesystem::remove(run.handoff);
  }
}

// The record tells which version of the list file the work file was made from.
TEST_F(WorkSlots, TheRecordTellsTheListVersion) {
  d.write("L.DAT", "A.ORB\r\nlist\r\n");
  const protocol::ListVersion first = protocol::list_version(d.file("L.DAT"));
  ASSERT_TRUE(first.known);
  Started run;
  ASSERT_TRUE(start("L.DAT", run));
  auto record = protocol::read_work_record(run.slot.work_file);
  ASSERT_TRUE(record);
  EXPECT_TRUE(record->tells_version);
  EXPECT_EQ(record->version, first);
  EXPECT_EQ(record->handoff, run.handoff);

  // Saved by another run: a new version (another inode, size or time).
  d.write("L.DAT.new", "A.ORB\r\nsaved elsewhere\r\n");
  std::filesystem::rename(d.file("L.DAT.new"), d.file("L.DAT"));
  const protocol::ListVersion second = protocol::list_version(d.file("L.DAT"));
  EXPECT_NE(second, first);
  EXPECT_EQ(protocol::read_work_record(run.slot.work_file)->version, first);
  EXPECT_TRUE(protocol::note_list_version(run.slot.work_file, d.file("L.DAT"), true));
  EXPECT_EQ(protocol::read_work_record(run.slot.work_file)->version, second);
  EXPECT_TRUE(run.slot.lock.held());
  // Rewritten in place: the lock stays on the file under the name.
  Started rival;
  rival.handoff = d.file("kmtX");
  ASSERT_TRUE(protocol::take_work_slot(d.str(), d.file("L.DAT"), rival.handoff, rival.slot));
  EXPECT_NE(rival.slot.work_file, run.slot.work_file);

  // A leftover keeps the version it was made from into the next start.
  d.write("KMTTMP01", "A.ORB\r\nedited\r\n");
  run.slot.lock.release(false);
  rival.slot.lock.release(true);
  d.write("L.DAT", "A.ORB\r\nsaved once more\r\n");
  Started next;
  ASSERT_TRUE(start("L.DAT", next));
  EXPECT_EQ(next.slot.work_file, d.file("KMTTMP01"));
  EXPECT_EQ(protocol::read_work_record(next.slot.work_file)->version, second);

  struct Case {
    const char* what;
    std::string record;
    bool tells;
    protocol::ListVersion version;
  } cases[] = {
      {"a record of an earlier version", "KAMOT\n/L\n/kmt1\n", false, {}},
      {"no list file then", "KAMOT\n/L\n/kmt1\n\n", true, {}},
      {"a version line",
       "KAMOT\n/L\n/kmt1\n12 1700000000.000000005 77\n",
       true,
       {true, 12, 77, 1700000000, 5}},
      {"a version line that makes no sense", "KAMOT\n/L\n/kmt1\n12 x 77\n", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    d.write("KMTTMP50.LCK", c.record);
    auto r = protocol::read_work_record(d.file("KMTTMP50"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->tells_version, c.tells);
    EXPECT_EQ(r->version, c.version);
  }
}

}  // namespace
