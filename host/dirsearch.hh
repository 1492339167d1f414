// SPDX-License-Identifier: MIT
// Directory search (find first / find next): DOS wildcards matched without regard to case
// against regular files only, in the directory's own order. Names are given in the programs'
// form (host::internal_name); own_name() is the last found file's own name on the system, which
// opens it in the directory being read (directory_fd()) whatever internal_name made of it.
#pragma once

#include <string>
#include <string_view>

namespace host {

// A found file as the system has it, to open in the directory being read (DirSearch::own_name
// and listed_regular).
struct FoundFile {
  std::string name;
  bool listed_regular = false;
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
  // The directory being read, open until the next find_first or the end of this search (also
  // after the last name), or -1 when it could not be opened. The found files are opened in it
  // (OpenOptions::directory), so that the path to it is not walked again for each of them.
  int directory_fd() const;

 private:
  void* dir_ = nullptr;
  bool listed_ = false;  // every name has been read
  bool listed_regular_ = false;
  bool star_only_ = false;  // the wildcard is a star and plain characters ("*.ORB")
  std::string wildcard_, native_;
};

bool wildcard_match(std::string_view wildcard, std::string_view name);  // DOS rules, case-blind

}  // namespace host
