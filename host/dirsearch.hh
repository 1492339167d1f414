// Directory search (find first / find next): DOS wildcards matched without regard to case
// against regular files only, in the directory's own order. Names are given in the programs'
// form (host::internal_name).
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

 private:
  void* dir_ = nullptr;
  std::string directory_, wildcard_;
};

bool wildcard_match(std::string_view wildcard, std::string_view name);  // DOS rules, case-blind

}  // namespace host
