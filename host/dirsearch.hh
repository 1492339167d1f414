// SPDX-License-Identifier: MIT
// Directory search (find first / find next): DOS wildcards matched without regard to case
// against regular files only, in the directory's own order. Names are given in the programs'
// form (host::internal_name); own_name() is the last found file's own name on the system, which
// opens it in the directory being read (directory_fd()) whatever internal_name made of it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/files.hh"

namespace host {

// A found file as the system has it, to open in the directory being read (DirSearch::found):
// its name there, whether the directory listed it as a regular file, and for a file reached
// through another user's link, that user, who must be able to read what is opened.
struct FoundFile {
  std::string name;
  bool listed_regular = false;
  std::optional<FileReader> reader;
};

class DirSearch {
 public:
  DirSearch() = default;
  DirSearch(const DirSearch&) = delete;
  DirSearch& operator=(const DirSearch&) = delete;
  ~DirSearch();

  // pattern: a directory, a separator and a wildcard name ("A:\DATA\*.ORB", "data/*.orb").
  bool find_first(std::string_view pattern, std::string& name);
  bool find_next(std::string& name);
  // The last found file's own name on the system, in the directory being read, and whether the
  // directory gave that name as a regular file itself (else it was looked up: a link to one, or
  // a file system that does not tell the types).
  const std::string& own_name() const { return native_; }
  bool listed_regular() const { return listed_regular_; }
  // A link is followed only where its owner could have followed it and read what it names, as
  // the kernel's protected_symlinks has it: a link of this user's, or of the directory's owner
  // where that owner may read the file. For the second, that owner (see FoundFile::reader).
  const std::optional<FileReader>& link_owner() const { return link_owner_; }
  FoundFile found() const { return {native_, listed_regular_, link_owner_}; }
  // The directory being read, open until the next find_first or the end of this search (also
  // after the last name), or -1 when it could not be opened. The found files are opened in it
  // (OpenOptions::directory), so that the path to it is not walked again for each of them.
  int directory_fd() const;

 private:
  void* dir_ = nullptr;
  bool listed_ = false;  // every name has been read
  bool listed_regular_ = false;
  bool star_only_ = false;  // the wildcard is a star and plain characters ("*.ORB")
  unsigned directory_owner_ = 0;
  std::optional<FileReader> link_owner_;
  std::string wildcard_, native_;
};

bool wildcard_match(std::string_view wildcard, std::string_view name);  // DOS rules, case-blind

}  // namespace host
