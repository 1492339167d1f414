// SPDX-License-Identifier: MIT
#include "host/dirsearch.hh"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "host/files.hh"
#include "host/sjis.hh"

namespace host {

namespace {

char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// One character of a Shift-JIS name against one of the wildcard: letters fold, a two-byte
// character must match exactly.
bool same_char(std::string_view a, size_t i, size_t na, std::string_view b, size_t j, size_t nb) {
  if (na != nb) return false;
  if (na == 2) return a[i] == b[j] && a[i + 1] == b[j + 1];
  return fold(a[i]) == fold(b[j]);
}

bool glob(std::string_view w, size_t i, std::string_view s, size_t j) {
  while (i < w.size()) {
    if (w[i] == '*') {
      while (i < w.size() && w[i] == '*') ++i;
      if (i == w.size()) return true;
      if (w.find_first_of("*?", i) == std::string_view::npos) {
        // Nothing but plain characters after it ("*.ORB"): they take as many bytes as they
        // match, so only the tail of that length can match, where a character of s begins.
        const size_t rest = w.size() - i;
        if (s.size() - j < rest) return false;
        size_t k = j;
        while (k < s.size() - rest) k += char_length(s, k);
        return k == s.size() - rest && glob(w, i, s, k);
      }
      for (size_t k = j; k < s.size(); k += char_length(s, k))
        if (glob(w, i, s, k)) return true;
      return false;
    }
    if (j >= s.size()) return false;
    size_t nw = char_length(w, i), ns = char_length(s, j);
    if (!(w[i] == '?' || same_char(w, i, nw, s, j, ns))) return false;
    i += nw;
    j += ns;
  }
  return j == s.size();
}

// The directory of a pattern whose last separator is at sep, as the system names it.
std::string directory_part(std::string_view pattern, size_t sep) {
  if (sep == std::string_view::npos) return ".";
  if (sep == 0) return "/";
  std::string directory = native_path(pattern.substr(0, sep));
  return directory.empty() ? "." : directory;
}

}  // namespace

bool wildcard_match(std::string_view wildcard, std::string_view name) {
  if (glob(wildcard, 0, name, 0)) return true;
  // As on DOS, "NAME.*" also matches a name without an extension.
  if (wildcard.size() >= 2 && wildcard.substr(wildcard.size() - 2) == ".*" &&
      name.find('.') == std::string_view::npos)
    return glob(wildcard.substr(0, wildcard.size() - 2), 0, name, 0);
  return false;
}

int DirSearch::directory_fd() const { return dir_ ? dirfd(static_cast<DIR*>(dir_)) : -1; }

DirSearch::~DirSearch() {
  if (dir_) closedir(static_cast<DIR*>(dir_));
}

bool DirSearch::find_first(std::string_view pattern, std::string& name) {
  if (dir_) {
    closedir(static_cast<DIR*>(dir_));
    dir_ = nullptr;
  }
  listed_ = false;
  size_t sep = last_separator(pattern);
  wildcard_ = sep == std::string_view::npos ? pattern : pattern.substr(sep + 1);
  star_only_ = wildcard_.size() > 1 && wildcard_[0] == '*' &&
               wildcard_.find_first_of("*?", 1) == std::string::npos;
  dir_ = opendir(directory_part(pattern, sep).c_str());
  if (!dir_) return false;
  struct stat st;
  directory_owner_ = fstat(dirfd(static_cast<DIR*>(dir_)), &st) == 0 ? st.st_uid : geteuid();
  return find_next(name);
}

bool DirSearch::find_next(std::string& name) {
  if (!dir_ || listed_) return false;
  DIR* d = static_cast<DIR*>(dir_);
  while (dirent* e = readdir(d)) {
    std::string_view native = e->d_name;
    if (native.empty() || native[0] == '.') continue;  // ".", ".." and hidden files
    std::string internal = internal_name(native);
    if (star_only_ && is_ascii(internal)) {
      // Every byte a character: only the tail of the plain characters' length can match.
      const size_t tail = wildcard_.size() - 1;
      if (internal.size() < tail || !glob(wildcard_, 1, internal, internal.size() - tail)) continue;
    } else if (!wildcard_match(wildcard_, internal)) {
      continue;
    }
    // The entry's type where the directory gives it; links and unknown types are looked up.
    std::optional<FileReader> reader;
    if (e->d_type != DT_REG) {
      struct stat st;
      if (e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) continue;
      if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISLNK(st.st_mode) && st.st_uid != geteuid()) {
        // Another user's link: only the directory's owner's, for a file that owner may read.
        if (st.st_uid != directory_owner_) continue;
        reader = FileReader{st.st_uid, st.st_gid};
      }
      if (fstatat(dirfd(d), e->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
      if (reader && !may_read(*reader, st.st_uid, st.st_gid, st.st_mode)) continue;
    }
    name = std::move(internal);
    native_ = e->d_name;
    listed_regular_ = e->d_type == DT_REG;
    link_owner_ = reader;
    return true;
  }
  listed_ = true;  // the directory stays open for the files found in it
  return false;
}

}  // namespace host
