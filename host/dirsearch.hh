// SPDX-License-Identifier: MIT
// Directory search (find first / find next): DOS wildcards matched without regard to case
// against regular files only, in the directory's own order. Names are given in the programs'
// form (host::internal_name); native_name() is the last found file's own name on the system,
// which opens it whatever internal_name made of it.
#pragma once

#include <string>
#include <string_view>

namespace host {

class DirSearch {
 public:
  DirSearch() = default;
  DirSearch(const DirSearch&) = delete;
  DirSearch& operator=(const DirSearch&) = delete;
  ~DirSearch();

  // pattern: a directory, a separator and a wildcard name ("A:\DATA\*.ORB", "data/*.orb").
  bool find_first(std::string_view pattern, std::string& name);
  bool find_next(std::string& name);
  // The last found file as the system names it: its directory and its own bytes, ready to open
  // with OpenOptions::native.
  std::string native_name() const;

 private:
  void* dir_ = nullptr;
  std::string directory_, wildcard_, native_;
};

bool wildcard_match(std::string_view wildcard, std::string_view name);  // DOS rules, case-blind

}  // namespace host
