// SPDX-License-Identifier: MIT
// Files and paths as the programs see them: DOS-style names, text and binary mode.
//
// Paths inside the programs are Shift-JIS byte strings and may be written the DOS way.
// native_path() turns one into its native name, the name as the file system has it (UTF-8 on
// disk), which the operating system's calls open: both '/' and '\' separate
// (walking by characters, so a trail byte 5Ch never splits), a drive prefix "X:" becomes the
// directory in KAMOT_DRIVE_X when that is set, and a name that does not exist as written is
// matched component by component without regard to case, against the names on disk both as
// they are and as their UTF-8 converts to Shift-JIS.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// exact_name: the file's own name (the last component) is never matched without regard to case,
// for the system's own files (see system_path), so that another file can never stand in for one.
std::string native_path(std::string_view path, bool exact_name = false);

// The system's own files (KAMOT's work files, hand-off files and locks, as against the user's
// lists and data files) are matched by their exact names: only the directory part is matched as
// native_path() does, the last component stays as written, so a user's file named "kmttmp01" is
// never taken for the work file. (native_path(path, true).)
std::string system_path(std::string_view path);

// A name as the programs hold it: a file system name in UTF-8 converted to Shift-JIS, each
// character that CP932 lacks as one replacement mark of its width ('?', or "？" for a wide
// one), so that the name shows readably; native_path finds the file again by comparing the
// names on disk in this form. A name that is not UTF-8 (Shift-JIS bytes on disk, say) is kept
// as it is.
std::string internal_name(std::string_view native);

// The current directory in the programs' form (see internal_name).
std::string current_directory();

// A user that a file is read for: a uid, and the one group of theirs that is known without the
// user database (the group a link of theirs was made with).
struct FileReader {
  unsigned uid = 0, gid = 0;
};
// Whether that user may read a file of that owner, group and mode by its permission bits, as
// the kernel decides for the user's own process (owner, group, others), the user's other groups
// aside: refused where only one of those would allow it. Root reads any.
bool may_read(const FileReader& reader, unsigned file_uid, unsigned file_gid, unsigned mode);

struct OpenOptions {
  bool no_follow = false;       // refuse to open a symbolic link
  bool own_only = false;        // reading: only a regular file that belongs to this user
  bool exclusive = false;       // writing: the file must not exist yet
  unsigned create_mode = 0666;  // writing: permissions of a new file (before the umask)
  bool native = false;          // the path is a native name already
  bool exact_name = false;      // one of the system's own files (see system_path)
  // native: an open directory the name is in (DirSearch::directory_fd), or -1.
  int directory = -1;
  // native, in directory, reading: the directory has just listed the name as a regular file
  // (DirSearch::listed_regular), so it is not looked at again (see File::open).
  bool listed_regular = false;
  // reading: the file opened must be one this user may read too, else it is refused (EACCES):
  // a file reached through a link of another user's (DirSearch::link_owner).
  std::optional<FileReader> reader;
};

// An open file. Mode as for fopen: "r" and "w" are text mode (reading drops a CR before LF and
// ends at a Ctrl-Z byte; writing turns LF into CR LF), "rb" and "wb" binary.
class File {
 public:
  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  static File open(std::string_view path, std::string_view mode, const OpenOptions& options = {});

  bool is_open() const { return stream_ != nullptr || fd_ >= 0; }
  explicit operator bool() const { return is_open(); }
  int error_code() const { return error_; }  // errno of the failed open or write

  // Next byte, or -1 at the end (text mode: see above). A plain byte already in the buffer is
  // taken here, without a call: a list is read a byte at a time.
  int get() {
    if (fd_ >= 0 && !ended_ && buffer_pos_ < buffer_len_) {
      const auto c = static_cast<uint8_t>(buffer_[buffer_pos_]);
      if (!text_ || (c != '\r' && c != 0x1A)) {
        ++buffer_pos_;
        return c;
      }
    }
    return get_slow();
  }
  // The bytes get() gives up to the next line end appended to `line` (without it): true at the
  // line end, false where the file ends first.
  bool get_line(std::string& line);
  size_t read(void* buffer, size_t n);  // raw bytes; fewer at the end of the file
  // The next n raw bytes (fewer at the end of the file) as read() gives them, shown where the
  // file's buffer holds them, else copied into `spill`: valid until the next read or seek.
  std::string_view read_view(size_t n, std::string& spill);
  bool seek(uint64_t position);
  bool read_failed() const;  // a read reported an error (not the end of the file)
  // Reading: its first block is asked of the disk now, without waiting for it (files opened
  // ahead of their reading are then read from the disk together, not one after another); and
  // whether a read had to wait for the disk (the data was not in memory).
  void will_need();
  bool waited() const { return waited_; }
  bool write(std::string_view bytes);
  int close();  // 0, or -1 when writing failed

 private:
  friend class FileBatch;  // opens and first reads of a search's files, many at a time

  // Reading goes through a buffer of its own (positioned reads where the file can seek): a data
  // file's header, information block and text take one open, one status and one read.
  static constexpr size_t READ_BUFFER = 4096;
  bool fill();
  int next_byte();
  int get_slow();

  std::FILE* stream_ = nullptr;  // writing
  int fd_ = -1;                  // reading
  bool seekable_ = false;
  bool failed_ = false;  // a read reported an error
  bool waited_ = false;  // a read waited for the disk
  std::unique_ptr<char[]> buffer_;
  uint64_t buffer_start_ = 0;  // file position of buffer_[0]
  size_t buffer_pos_ = 0, buffer_len_ = 0;
  bool text_ = false;
  bool ended_ = false;
  int error_ = 0;
};

bool file_readable(std::string_view path);
bool is_directory(std::string_view path);
// 0 when path names a directory whose names can be read, else the errno of opening it (ENOENT
// or ENOTDIR: there is no such directory).
int directory_error(std::string_view path);
bool remove_file(std::string_view path, bool exact_name = false);
// By a native name (no DOS matching, links not followed): whether anything is there; and the
// removal of a regular file of this user's there (anything else is left).
bool native_exists(std::string_view native);
void remove_own_native_file(std::string_view native);
// From a fatal-signal handler too (async-signal-safe): removes the regular file `copy` (a
// native name, no link followed) when it holds the same bytes as `original` (a native name,
// links followed; a missing one counts as an empty file). True when copy is gone afterwards
// (removed, or not there).
bool remove_native_copy(const char* copy, const char* original);
// By a native name, links followed: a file or directory this user may write.
bool native_writable(std::string_view native);
// The directory of that native name made with the mode (before the umask), and every missing
// directory above it as mkdir -p makes them (0777 before the umask): a private directory keeps
// only itself private, not the user's ~/.local. Nothing when the name exists. 0 or the errno.
int make_native_directories(std::string_view native, unsigned mode);
// What tells one version of a file from another, and one file from another.
struct FileStamp {
  bool exists = false;
  uint64_t size = 0, device = 0, inode = 0;
  int64_t mtime_sec = 0;
  long mtime_nsec = 0;
};
// By the programs' name, links followed (a list file); by a native name, links not followed.
FileStamp file_stamp(std::string_view path);
FileStamp native_stamp(std::string_view native);
// One of the system's own files (see system_path), a regular file of this user's, rewritten
// where it is (its inode kept, so a lock on it stays). 0 or the errno.
int rewrite_own_file(std::string_view path, std::string_view bytes);
// The open file rewritten from its start: the new bytes first, the old tail cut after, so that
// it is never empty on the way. Not flushed to disk. 0 or the errno.
int rewrite_descriptor(int fd, std::string_view bytes);
// The names in the directory of that native name that begin with `prefix`, read in one pass;
// nothing when the directory cannot be read.
std::optional<std::vector<std::string>> native_names(std::string_view native_dir,
                                                     std::string_view prefix);
// The path as an absolute native name, links resolved where it exists.
std::string absolute_name(std::string_view path);
// Flushes what was written to one of the system's own files (see system_path) to disk; false
// when it cannot be opened or flushed.
bool sync_file(std::string_view path);
// A file by its native name (as system_path gives it) opened to be flushed: for reading, not
// following a link, never waiting. The descriptor, or -1.
int open_to_flush(const std::string& name);
// The directory that holds one of the system's own files (see system_path) flushed to disk, so
// that the file's name, just made in it, survives a power cut. A directory that cannot be
// flushed is not reported: the name is there all the same.
void flush_directory_of(std::string_view path);
// What was written to that file has reached the disk by a flush made another way (begun ahead,
// see FoundFileReader::flush_meanwhile): the record of the steps (testing) hears of it as of a
// sync_file.
void file_flushed(std::string_view path);

struct SaveOptions {
  bool follow_links = true;  // a link is kept and the file it names is replaced
  unsigned create_mode = 0666;
  // The user's own file (a list file): it is saved only when this user may write it, keeps its
  // mode, owner and group, and is saved in place when replacing it would break a hard link, lose
  // its owner or cannot be done in its directory; anything but a regular file is never replaced.
  // Off for the system's own files, which are always replaced whole, with create_mode
  // whatever stood at their name.
  bool honour_file = true;
  bool exact_name = false;  // one of the system's own files (see system_path)
};

// Replaces the file's contents all at once: writes a new file beside it (without a name while it
// is written), flushes it to disk, renames it over the old one and flushes the directory, so a
// crash, a power cut or a full disk never leaves half a file or loses the new name. The bytes are
// written as given. Returns 0, or the errno of the failure (the old file is then untouched). The
// exceptions of honour_file are saved in place (truncated, written, flushed). SIGTERM, SIGHUP,
// SIGINT and SIGQUIT wait until the save is done, so none of them leaves a temporary file behind.
int save_file_atomic(std::string_view path, std::string_view bytes,
                     const SaveOptions& options = {});

// While one lives, SIGTERM, SIGHUP, SIGINT and SIGQUIT wait (blocked, they come when the last
// one ends): for steps that must be done whole, as save_file_atomic's are. They nest.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld();
  ~EndingSignalsHeld();
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t before_;
};

// A user's list file that is to hold nothing: it goes where a save would replace it, and is
// emptied where a save would be made in place (more than one name, another user's file,
// a link to it, a directory this user may not write). Refused as a save is (EACCES, EPERM); a
// missing file gives ENOENT.
int remove_list_file(std::string_view path);

namespace testing {
// While err is not 0, every save_file_atomic fails with err after writing part of its file.
void fail_saves(int err);

// The steps by which saved bytes reach the disk, in the order they are taken: all bytes of a
// file written (Write), flushed to disk (Sync: by save_file_atomic, or sync_file), the new file
// renamed over its target (Rename), its directory flushed to disk after the new name
// (SyncDirectory: by save_file_atomic, or flush_directory_of), and the ending signals let go
// again (Release: the last EndingSignalsHeld has ended).
enum class FileStep { Write, Sync, Rename, SyncDirectory, Release };
struct FileEvent {
  FileStep step;
  std::string path;   // the file the step is for (the target of a save); empty for Release
  bool signals_held;  // the ending signals were blocked while it was taken
};
// Calls watcher with every step from now on, as it is taken; an empty one stops.
void watch_file_steps(std::function<void(const FileEvent&)> watcher);
}  // namespace testing

}  // namespace host
