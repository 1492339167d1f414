// SPDX-License-Identifier: MIT
#include "host/files.hh"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "host/env.hh"
#include "host/sjis.hh"
#include "tests/support/support.hh"

namespace {

using testsupport::TempDir;

std::string read_all(host::File& f) {
  std::string out;
  for (int c; (c = f.get()) >= 0;) out.push_back(static_cast<char>(c));
  return out;
}

mode_t mode_of(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

TEST(DosPaths, SeparatorsCaseAndDrives) {
  TempDir d;
  std::filesystem::create_directories(d.path() / "Music" / "Vol1");
  d.write("Music/Vol1/Song.orb", "x");
  // "ソ" is 83h 5Ch: its trail byte must not split the name.
  std::filesystem::create_directories(d.path() / reinterpret_cast<const char*>(u8"ソ"));
  d.write(reinterpret_cast<const char*>(u8"ソ/a.orb"), "y");
  host::set_env("KAMOT_DRIVE_Q", d.str());

  struct Case {
    std::string in, out;
  } cases[] = {
      {d.str() + "\\Music\\Vol1\\Song.orb", d.str() + "/Music/Vol1/Song.orb"},
      {d.str() + "/MUSIC/vol1/SONG.ORB", d.str() + "/Music/Vol1/Song.orb"},
      {d.str() + "/music/NEW.ORB", d.str() + "/Music/NEW.ORB"},  // a new file keeps its name
      {d.str() + "/nothing/Vol1", d.str() + "/nothing/Vol1"},    // the rest is kept as written
      {"Q:\\MUSIC\\VOL1\\SONG.ORB", d.str() + "/Music/Vol1/Song.orb"},
      {"q:Music", d.str() + "/Music"},
      {d.str() + "\\ソ\\A.ORB", d.str() + "/" + reinterpret_cast<const char*>(u8"ソ/a.orb")},
  };
  for (const Case& c : cases) EXPECT_EQ(host::native_path(c.in), c.out) << c.in;

  host::File f = host::File::open("Q:\\music\\vol1\\song.orb", "r");
  ASSERT_TRUE(f);
  EXPECT_EQ(read_all(f), "x");
  unsetenv("KAMOT_DRIVE_Q");
  EXPECT_EQ(host::native_path("Q:\\X"), "Q:/X");  // no such drive: kept, relative
}

// The programs' own files are found by their exact names: another file that differs only in
// case is never read, written over or removed in their place.
TEST(DosPaths, OwnFilesMatchExactly) {
  TempDir d;
  std::filesystem::create_directories(d.path() / "Tmp");
  d.write("Tmp/kmttmp01", "someone else's");
  const std::string own = d.str() + "/TMP/KMTTMP01";  // the directory still matches case-blind
  EXPECT_EQ(host::native_path(own), d.str() + "/Tmp/kmttmp01");
  EXPECT_EQ(host::native_path(own, true), d.str() + "/Tmp/KMTTMP01");
  host::OpenOptions exact;
  exact.exact_name = true;
  EXPECT_FALSE(host::File::open(own, "r", exact));
  host::SaveOptions save;
  save.exact_name = true;
  EXPECT_EQ(host::save_file_atomic(own, "ours", save), 0);
  EXPECT_TRUE(host::remove_file(own, true));
  EXPECT_FALSE(host::remove_file(own, true));
  EXPECT_EQ(d.read("Tmp/kmttmp01"), "someone else's");
}

TEST(DosPaths, InternalNamesAreShiftJisWherePossible) {
  EXPECT_EQ(host::internal_name(reinterpret_cast<const char*>(u8"/データ")), "/データ");
  EXPECT_EQ(host::internal_name("/plain"), "/plain");
  EXPECT_EQ(host::internal_name("/bad\xff"), "/bad\xff");          // not UTF-8: bytes unchanged
  EXPECT_EQ(host::internal_name("\x83\x5c.ORB"), "\x83\x5c.ORB");  // Shift-JIS on disk: kept
  // Characters CP932 lacks: one mark each, of the width a terminal gives them.
  struct Case {
    const char8_t *native, *internal;
  } cases[] = {
      {u8"caf\u00e9.ORB", u8"caf?.ORB"},
      {u8"\U0001F600\u30c7.ORB", u8"？デ.ORB"},
      {u8"\u00e9\u4e02\uac00", u8"?？？"},  // é, 丂 and 가: not CP932; the last two wide
      {u8"e\u0301", u8"e?"},                // a combining mark, visible all the same
  };
  for (const Case& c : cases) {
    std::string utf8 = reinterpret_cast<const char*>(c.native);
    std::string want;
    ASSERT_TRUE(host::utf8_to_sjis(reinterpret_cast<const char*>(c.internal), want));
    EXPECT_EQ(host::internal_name(utf8), want) << utf8;
  }
}

TEST(TextMode, ReadingDropsCrBeforeLfAndStopsAtCtrlZ) {
  TempDir d;
  d.write("t",
          "a\r\nb\rc\r\r\nd\n\x1A"
          "after");
  host::File f = host::File::open(d.file("t"), "r");
  ASSERT_TRUE(f);
  EXPECT_EQ(read_all(f), "a\nb\rc\r\nd\n");
  EXPECT_EQ(f.get(), -1);
  host::File b = host::File::open(d.file("t"), "rb");
  EXPECT_EQ(read_all(b),
            "a\r\nb\rc\r\r\nd\n\x1A"
            "after");
}

// Reads are buffered: a CR LF or a lone CR across the buffer's end, and seeks inside, before
// and past what has been read, give the file's bytes all the same.
TEST(TextMode, ReadsAcrossTheBufferAndSeeks) {
  TempDir d;
  std::string big(4095, 'a');
  big += "\r\nb";  // CR at 4095, LF at 4096
  big += std::string(8192 - big.size() - 1, 'c') + "\r" + "d" + std::string(100, 'e');
  d.write("t", big);
  host::File f = host::File::open(d.file("t"), "r");
  ASSERT_TRUE(f);
  std::string want = big;
  want.erase(4095, 1);
  EXPECT_EQ(read_all(f), want);
  host::File b = host::File::open(d.file("t"), "rb");
  char buf[8];
  ASSERT_TRUE(b.seek(8190));
  ASSERT_EQ(b.read(buf, 4), 4u);
  EXPECT_EQ(std::string(buf, 4), "c\rde");
  ASSERT_TRUE(b.seek(4094));  // back, before the buffer
  ASSERT_EQ(b.read(buf, 3), 3u);
  EXPECT_EQ(std::string(buf, 3), "a\r\n");
  ASSERT_TRUE(b.seek(4095));  // inside it
  EXPECT_EQ(b.get(), '\r');
  ASSERT_TRUE(b.seek(big.size() + 10));  // past the end: nothing to read
  EXPECT_EQ(b.read(buf, 8), 0u);
  EXPECT_FALSE(b.read_failed());
  EXPECT_EQ(b.close(), 0);
}

// A line at a time gives what get() gives byte by byte: across the buffer's end too, with a CR
// LF or a lone CR there, Ctrl-Z ending a text file, and a last line without its line feed.
TEST(TextMode, LinesAreWhatGetGives) {
  TempDir d;
  std::string big(4094, 'a');
  big += "\r\nb";  // CR at 4094, LF at 4095
  big += std::string(8191 - big.size() - 1, 'c') + "\r" + "d\n" + std::string(5000, 'e') + "\n";
  for (const std::string& bytes : {big, big + "tail", big + "x\r\ny\x1Az\n", std::string("\n\n")}) {
    for (const char* mode : {"r", "rb"}) {
      d.write("t", bytes);
      host::File by_byte = host::File::open(d.file("t"), mode);
      std::vector<std::string> want(1);
      for (int c; (c = by_byte.get()) >= 0;) {
        if (c == '\n') want.emplace_back();
        else want.back() += static_cast<char>(c);
      }
      host::File by_line = host::File::open(d.file("t"), mode);
      std::vector<std::string> got;
      std::string line;
      while (by_line.get_line(line)) {
        got.push_back(line);
        line.clear();
      }
      got.push_back(line);  // what follows the last line feed
      EXPECT_EQ(got, want) << mode << " " << bytes.size();
    }
  }
}

TEST(TextMode, WritingTurnsLfIntoCrLf) {
  TempDir d;
  host::File f = host::File::open(d.file("t"), "w");
  ASSERT_TRUE(f.write("one\ntwo\n\n"));
  EXPECT_EQ(f.close(), 0);
  EXPECT_EQ(d.read("t"), "one\r\ntwo\r\n\r\n");
  host::File b = host::File::open(d.file("t"), "wb");
  ASSERT_TRUE(b.write("x\n"));
  b.close();
  EXPECT_EQ(d.read("t"), "x\n");
}

TEST(OpenOptions, LinksOwnersAndDirectories) {
  TempDir d;
  d.write("real", "data");
  ASSERT_EQ(symlink(d.file("real").c_str(), d.file("link").c_str()), 0);
  host::OpenOptions no_follow;
  no_follow.no_follow = true;
  EXPECT_TRUE(host::File::open(d.file("link"), "r"));
  EXPECT_FALSE(host::File::open(d.file("link"), "r", no_follow));
  EXPECT_FALSE(host::File::open(d.file("link"), "w", no_follow));
  EXPECT_EQ(d.read("real"), "data");

  host::OpenOptions exclusive;
  exclusive.exclusive = true;
  EXPECT_FALSE(host::File::open(d.file("real"), "w", exclusive));
  EXPECT_TRUE(host::File::open(d.file("new"), "w", exclusive));

  host::OpenOptions own;
  own.own_only = true;
  EXPECT_TRUE(host::File::open(d.file("real"), "r", own));
  if (geteuid() == 0) {
    ASSERT_EQ(chown(d.file("real").c_str(), 65534, 65534), 0);
    EXPECT_FALSE(host::File::open(d.file("real"), "r", own));
  }
  // A FIFO would block and is no file: refused however it is opened, and left as it is.
  ASSERT_EQ(mkfifo(d.file("fifo").c_str(), 0600), 0);
  own.no_follow = true;
  EXPECT_FALSE(host::File::open(d.file("fifo"), "r", own));
  EXPECT_FALSE(host::File::open(d.file("fifo"), "rb"));
  EXPECT_FALSE(host::File::open(d.file("fifo"), "wb", no_follow));
  EXPECT_FALSE(host::file_readable(d.file("fifo")));
  EXPECT_TRUE(S_ISFIFO(mode_of(d.file("fifo"))));
  EXPECT_FALSE(host::File::open("/dev/null", "r"));  // nor is a device

  // A directory is no file to read, so it never passes for a list file.
  EXPECT_FALSE(host::file_readable(d.str()));
  EXPECT_TRUE(host::file_readable(d.file("new")));
  EXPECT_TRUE(host::is_directory(d.str()));
  EXPECT_FALSE(host::is_directory(d.file("new")));
}

TEST(SaveAtomic, FailedSaveLeavesTheOldFileAndNoLitter) {
  TempDir d;
  d.write("list", "old contents\r\n");
  host::testing::fail_saves(ENOSPC);
  EXPECT_EQ(host::save_file_atomic(d.file("list"), "new contents that do not fit\r\n"), ENOSPC);
  host::testing::fail_saves(0);
  EXPECT_EQ(d.read("list"), "old contents\r\n");
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(d.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1);

  EXPECT_EQ(host::save_file_atomic(d.file("list"), "new\r\n"), 0);
  EXPECT_EQ(d.read("list"), "new\r\n");
  EXPECT_EQ(host::save_file_atomic(d.file("no/such/dir/list"), "x"), ENOENT);
}

TEST(SaveAtomic, LinksFollowedOrReplacedAsAsked) {
  TempDir d;
  std::filesystem::create_directory(d.path() / "lists");
  d.write("lists/real", "old");
  ASSERT_EQ(symlink("lists/real", d.file("link").c_str()), 0);  // relative target
  ASSERT_EQ(symlink("lists/later", d.file("dangling").c_str()), 0);

  EXPECT_EQ(host::save_file_atomic(d.file("link"), "through"), 0);
  EXPECT_TRUE(S_ISLNK(mode_of(d.file("link"))));
  EXPECT_EQ(d.read("lists/real"), "through");
  EXPECT_EQ(host::save_file_atomic(d.file("dangling"), "made"), 0);
  EXPECT_TRUE(S_ISLNK(mode_of(d.file("dangling"))));
  EXPECT_EQ(d.read("lists/later"), "made");

  host::SaveOptions own;
  own.follow_links = false;
  own.create_mode = 0600;
  own.honour_file = false;
  EXPECT_EQ(host::save_file_atomic(d.file("link"), "replaced", own), 0);
  EXPECT_TRUE(S_ISREG(mode_of(d.file("link"))));
  EXPECT_EQ(mode_of(d.file("link")) & 0777, 0600u);  // not the link's 0777 nor its target's
  EXPECT_EQ(d.read("link"), "replaced");
  EXPECT_EQ(d.read("lists/real"), "through");
}

TEST(SaveAtomic, ModeKeptOrTakenFromTheOptions) {
  TempDir d;
  d.write("list", "x");
  chmod(d.file("list").c_str(), 0640);
  EXPECT_EQ(host::save_file_atomic(d.file("list"), "y"), 0);
  EXPECT_EQ(mode_of(d.file("list")) & 07777, 0640u);

  mode_t mask = umask(022);
  host::SaveOptions opts;
  EXPECT_EQ(host::save_file_atomic(d.file("fresh"), "z", opts), 0);
  EXPECT_EQ(mode_of(d.file("fresh")) & 07777, 0644u);
  opts.create_mode = 0600;
  EXPECT_EQ(host::save_file_atomic(d.file("private"), "z", opts), 0);
  EXPECT_EQ(mode_of(d.file("private")) & 07777, 0600u);
  umask(mask);
}

// One of the system's own files is made with its own mode whatever stood at its name: a file
// planted there (by another user, say, mode 0666) lends it neither its mode nor its owner.
TEST(SaveAtomic, OwnFilesTakeTheirModeWhateverStoodThere) {
  TempDir d;
  host::SaveOptions own;
  own.follow_links = false;
  own.honour_file = false;
  own.exact_name = true;
  own.create_mode = 0600;
  for (mode_t planted : {0666, 0644, 04755}) {
    SCOPED_TRACE(planted);
    d.write("KMTTMP01", "planted");
    chmod(d.file("KMTTMP01").c_str(), planted);
    const bool root = geteuid() == 0;
    if (root) {
      ASSERT_EQ(chown(d.file("KMTTMP01").c_str(), 65534, 65534), 0);
    }
    EXPECT_EQ(host::save_file_atomic(d.file("KMTTMP01"), "ours", own), 0);
    EXPECT_EQ(mode_of(d.file("KMTTMP01")) & 07777, 0600u);
    struct stat st;
    ASSERT_EQ(lstat(d.file("KMTTMP01").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(d.read("KMTTMP01"), "ours");
  }
}

TEST(SaveAtomic, EmptyContentsAndDosNames) {
  TempDir d;
  host::set_env("KAMOT_DRIVE_R", d.str());
  d.write("KAMOT.DAT", "old");
  EXPECT_EQ(host::save_file_atomic("R:\\kamot.dat", ""), 0);
  unsetenv("KAMOT_DRIVE_R");
  EXPECT_EQ(d.read("KAMOT.DAT"), "");
}

// The bytes are on the disk before the new file takes the name, the name is on it after (the
// directory flushed), and no ending signal can cut a save short: they wait until it is done,
// whichever way the file is saved.
TEST(SaveAtomic, DataIsOnTheDiskBeforeItsRenameAndEndingSignalsWait) {
  TempDir d;
  d.write("linked", "old");
  ASSERT_EQ(link(d.file("linked").c_str(), d.file("other name").c_str()), 0);
  d.write("existing", "old");
  const struct {
    const char* file;
    std::string steps;
  } cases[] = {
      {"fresh", "write+ sync+ rename+ dirsync+ release"},
      {"existing", "write+ sync+ rename+ dirsync+ release"},
      {"linked", "write+ sync+ release"},  // rewritten where it is: no rename
  };
  testsupport::FileStepLog log;
  for (const auto& c : cases) {
    EXPECT_EQ(host::save_file_atomic(d.file(c.file), "new"), 0) << c.file;
    EXPECT_EQ(log.take(d.file(c.file)), c.steps) << c.file;
    EXPECT_EQ(d.read(c.file), "new");
  }
  // A hold inside another lets nothing through: the outer one's end is the release.
  {
    host::EndingSignalsHeld outer;
    EXPECT_EQ(host::save_file_atomic(d.file("fresh"), "again"), 0);
  }
  EXPECT_EQ(log.take(d.file("fresh")), "write+ sync+ rename+ dirsync+ release");
}

// The rules of saving a user's list file, case by case. Cases marked as_other run as another
// user (nobody), which only root can arrange; the others run as this user.
TEST(SaveAtomic, TheListFileIsHonoured) {
  constexpr uid_t NOBODY = 65534;
  const bool root = geteuid() == 0;
  enum class Way { Replaced, InPlace, Refused };
  struct Case {
    const char* name;
    bool as_other;                        // saved by user 65534 (only when this is root)
    std::function<void(TempDir&)> setup;  // makes dir/list (and what goes with it)
    Way way;
    int error;
  };
  auto plain = [](mode_t mode, uid_t uid, gid_t gid) {
    return [=](TempDir& d) {
      d.write("list", "old");
      ASSERT_EQ(chmod(d.file("list").c_str(), mode), 0);
      if (geteuid() == 0) {
        ASSERT_EQ(chown(d.file("list").c_str(), uid, gid), 0);
      }
    };
  };
  const Case cases[] = {
      {"own 0640 file", false, plain(0640, 0, 0), Way::Replaced, 0},
      {"another user's 0640 file, saved by root", false, plain(0640, 1234, 5678), Way::Replaced, 0},
      {"0444: nobody may write it, root neither", false, plain(0444, 0, 0), Way::Refused, EACCES},
      {"another user's 0644 file", true, plain(0644, 0, 0), Way::Refused, EACCES},
      {"another user's file writable through the group, in a directory all may write", true,
       [](TempDir& d) {
         std::filesystem::create_directory(d.path() / "shared");
         ASSERT_EQ(chmod(d.file("shared").c_str(), 0777), 0);
         d.write("shared/list", "old");
         ASSERT_EQ(chmod(d.file("shared/list").c_str(), 0664), 0);
         ASSERT_EQ(chown(d.file("shared/list").c_str(), 0, NOBODY), 0);
         ASSERT_EQ(symlink("shared/list", d.file("list").c_str()), 0);
       },
       Way::InPlace, 0},
      {"a file with two hard links", false,
       [](TempDir& d) {
         d.write("list", "old");
         ASSERT_EQ(link(d.file("list").c_str(), d.file("other name").c_str()), 0);
       },
       Way::InPlace, 0},
      {"a writable file in a directory this user may not write", true,
       [](TempDir& d) {
         std::filesystem::create_directory(d.path() / "ro");
         d.write("ro/list", "old");
         ASSERT_EQ(chown(d.file("ro/list").c_str(), NOBODY, NOBODY), 0);
         ASSERT_EQ(chown(d.file("ro").c_str(), NOBODY, NOBODY), 0);
         ASSERT_EQ(chmod(d.file("ro").c_str(), 0555), 0);
         ASSERT_EQ(symlink("ro/list", d.file("list").c_str()), 0);
       },
       Way::InPlace, 0},
      {"a FIFO", false, [](TempDir& d) { ASSERT_EQ(mkfifo(d.file("list").c_str(), 0600), 0); },
       Way::Refused, EPERM},
  };
  // Each case is saved with new contents, and saved as an empty list, which removes the file
  // where a save would replace it and empties it where a save would be made in place.
  for (const bool empty : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (empty ? ", saved empty" : ""));
      if (c.as_other && !root) continue;  // another user is root's to be
      auto save = [empty](const std::string& list) {
        return empty ? host::remove_list_file(list) : host::save_file_atomic(list, "new");
      };
      TempDir d;
      ASSERT_EQ(chmod(d.str().c_str(), 0755), 0);
      c.setup(d);
      if (::testing::Test::HasFatalFailure()) return;
      const std::string list = d.file("list");
      struct stat before, after;
      ASSERT_EQ(stat(list.c_str(), &before), 0);

      int err = -1;
      if (c.as_other) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
          if (setgroups(0, nullptr) != 0 || setgid(NOBODY) != 0 || setuid(NOBODY) != 0) _exit(255);
          _exit(save(list));
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        err = WEXITSTATUS(status);
      } else {
        err = save(list);
      }
      EXPECT_EQ(err, c.error);
      if (empty && c.way == Way::Replaced) {
        EXPECT_NE(lstat(list.c_str(), &after), 0);  // an empty list is no file
        continue;
      }
      ASSERT_EQ(stat(list.c_str(), &after), 0);
      EXPECT_EQ(after.st_mode, before.st_mode);  // mode and kind
      EXPECT_EQ(after.st_uid, before.st_uid);
      EXPECT_EQ(after.st_gid, before.st_gid);
      EXPECT_EQ(after.st_nlink, before.st_nlink);
      if (c.way == Way::InPlace) {
        EXPECT_EQ(after.st_ino, before.st_ino);
      } else if (c.way == Way::Replaced) {
        EXPECT_NE(after.st_ino, before.st_ino);
      }
      if (S_ISREG(before.st_mode)) {
        std::ifstream in(list, std::ios::binary);
        std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(got, c.way == Way::Refused ? "old" : empty ? "" : "new");
      }
      std::vector<std::string> left;
      for (const auto& e : std::filesystem::recursive_directory_iterator(d.path())) {
        if (e.path().filename().string().starts_with(".")) left.push_back(e.path());
      }
      EXPECT_EQ(left, std::vector<std::string>{});  // no temporary file beside it
      chmod(d.file("ro").c_str(), 0755);
    }
  }
}

// The system's own files are matched by their exact names: the user's "kmttmp01" is no work file.
TEST(SystemFiles, ExactNamesOnly) {
  TempDir d;
  d.write("kmttmp01", "the user's own list");
  host::OpenOptions exact;
  exact.exact_name = true;
  EXPECT_FALSE(host::File::open(d.file("KMTTMP01"), "r", exact));
  EXPECT_TRUE(host::File::open(d.file("KMTTMP01"), "r"));  // a DOS path of the user's matches
  EXPECT_FALSE(host::remove_file(d.file("KMTTMP01"), true));
  host::SaveOptions system;
  system.exact_name = true;
  system.honour_file = false;
  EXPECT_EQ(host::save_file_atomic(d.file("KMTTMP01"), "work", system), 0);
  EXPECT_EQ(d.read("kmttmp01"), "the user's own list");
  EXPECT_EQ(d.read("KMTTMP01"), "work");
  EXPECT_EQ(host::system_path(d.file("KMTTMP01")), d.file("KMTTMP01"));
}

}  // namespace
