// SPDX-License-Identifier: MIT
#include "host/tempname.hh"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/env.hh"
#include "host/files.hh"
#include "host/rundir.hh"

namespace host {

namespace {

std::string in_directory(std::string dir, std::string_view name) {
  if (dir.empty() || (dir.back() != '/' && dir.back() != '\\')) dir += '/';
  return dir.append(name);
}

// What a directory given for the programs' files is to them.
enum class Fit {
  Own,      // the user's own: the files go straight into it
  Shared,   // others may make names in it: the files go into the private directory in it
  Refused,  // another user could move the private directory in it
};

Fit fit_of(const std::string& native, std::string* why) {
  const std::optional<DirectoryOwner> found = directory_owner(native.empty() ? "." : native);
  if (!found || only_user_writes(*found)) return Fit::Own;  // (a missing one: found above)
  const DirectoryOwner& seen = *found;
  // In a directory others may write without the sticky bit, or another user's own, that user
  // (or anyone) could rename the private directory and put one of theirs in its place.
  if ((seen.mode & 022) != 0 && (seen.mode & S_ISVTX) == 0) {
    *why = "is writable by others without the sticky bit " +
           owner_and_mode(seen, "not writable by others, or 1777 as /tmp") +
           ": anyone could move the run's files";
    return Fit::Refused;
  }
  if (seen.uid != user_id() && seen.uid != 0) {
    *why = "is another user's " + owner_and_mode(seen, "yours or root's") +
           ": its owner could move the run's files";
    return Fit::Refused;
  }
  return Fit::Shared;
}

// What stands at a directory's name, after a check that refused it.
std::string refusal(int err, const DirectoryOwner& seen, const char* wanted) {
  if (err == ENOTDIR || !seen.directory) return "is not a directory (a link or a file)";
  return "is not private " + owner_and_mode(seen, wanted);
}

// Whether a directory for the files is held now. Else *why says what stood in its way: a name
// taken by something unfit (Unfit), or none to be had there at all (Missing).
enum class Held { Yes, Unfit, Missing };

// The private directory kamot-UID in a shared directory, made where missing and held.
Held hold_private(const std::string& priv, std::string* why) {
  const std::string native = system_path(priv);
  if (mkdir(native.c_str(), 0700) != 0 && errno != EEXIST) {
    *why = "no directory " + native + " can be made (" + std::strerror(errno) + ")";
    return Held::Missing;
  }
  DirectoryOwner seen;
  if (int e = hold_run_directory(native, false, true, &seen)) {
    *why = native + " " + refusal(e, seen, "0700");
    return Held::Unfit;
  }
  return Held::Yes;
}

// The state directory, made where missing and held. Missing: there is none to be had (no HOME,
// or it cannot be made); Unfit: another user's, or others may write it.
Held hold_state(std::string& name, std::string* why) {
  std::optional<std::string> native = state_directory();
  if (!native) {
    *why = "no state directory (neither XDG_STATE_HOME nor HOME is an absolute path)";
    return Held::Missing;
  }
  if (int e = make_native_directories(*native, 0700)) {
    *why = "no state directory " + *native + " can be made (" + std::strerror(e) + ")";
    return Held::Missing;
  }
  DirectoryOwner seen;
  if (int e = hold_run_directory(*native, true, false, &seen)) {
    if (e != ENOTDIR && e != EPERM && e != EACCES) {
      *why = "the state directory " + *native + " cannot be opened (" + std::strerror(e) + ")";
      return Held::Missing;
    }
    *why = *native + " " +
           (e == ENOTDIR ? std::string("is not a directory")
                         : "is not yours alone " +
                               owner_and_mode(seen, "0700, not writable by group or others"));
    return Held::Unfit;
  }
  name = internal_name(*native);
  return Held::Yes;
}

// A directory given (TMP, or a fallback): itself where it is the user's own, else the private
// directory in it. Unfit: the private name is taken, and *why says by what.
Held hold_given(const std::string& given, std::string& name, std::string* why) {
  const std::string native = native_path(given);
  switch (fit_of(native, why)) {
    case Fit::Refused:
      *why = (native.empty() ? std::string(".") : native) + " " + *why;
      return Held::Missing;
    case Fit::Own: {
      if (int e = hold_run_directory(native.empty() ? "." : native, true, false)) {
        *why = native + " cannot be opened (" + std::strerror(e) + ")";
        return Held::Missing;
      }
      name = given;
      return Held::Yes;
    }
    case Fit::Shared:
      break;
  }
  const std::string priv = in_directory(given, "kamot-" + std::to_string(geteuid()));
  const Held held = hold_private(priv, why);
  if (held == Held::Yes) name = priv;
  return held;
}

// Where TMP does not say: TMPDIR, else /tmp, else the given directory, else the root, else ".".
std::string fallback_directory(std::string_view dir) {
  if (auto value = get_env("TMPDIR"); value && !value->empty() && is_directory(*value))
    return internal_name(*value);
  if (is_directory("/tmp")) return "/tmp";
  if (!dir.empty() && is_directory(dir)) return std::string(dir);
  if (is_directory("/")) return "/";
  return ".";
}

}  // namespace

std::optional<std::string> state_directory() {
  std::optional<std::string> base = xdg_directory("XDG_STATE_HOME", ".local/state");
  if (!base) return std::nullopt;
  return *base + (*base == "/" ? "" : "/") + "kamot";
}

std::optional<std::string> temp_directory(std::string_view dir, std::string* problem,
                                          std::string* notice) {
  std::string name, why;
  const auto fail = [&](const std::string& text) -> std::optional<std::string> {
    if (problem) *problem = text;
    return std::nullopt;
  };
  if (notice) notice->clear();
  std::optional<std::string> tmp = get_env("TMP");
  if (tmp && !tmp->empty() && is_directory(*tmp)) {
    switch (hold_given(internal_name(*tmp), name, &why)) {
      case Held::Yes:
        return name;
      case Held::Missing:
        return fail(why + "; set TMP to a directory of your own");
      case Held::Unfit:
        break;
    }
    // The private name is taken: the state directory, which nobody else can make, instead.
    std::string state_why;
    if (hold_state(name, &state_why) != Held::Yes)
      return fail(why + ", and " + state_why + "; remove it or set TMP to a directory of your own");
    if (notice) *notice = why + ": the run's files are in " + system_path(name);
    return name;
  }

  switch (hold_state(name, &why)) {
    case Held::Yes:
      return name;
    case Held::Unfit:
      return fail(why + "; make it yours alone (chmod 0700) or set TMP to a directory of your own");
    case Held::Missing:
      break;
  }
  // No state directory to be had: a temporary directory, which a restart may empty.
  std::string given_why;
  if (hold_given(fallback_directory(dir), name, &given_why) != Held::Yes)
    return fail(why + ", and " + given_why + "; set TMP to a directory of your own");
  if (notice) *notice = why + ": the run's files are in " + system_path(name);
  return name;
}

bool use_own_directory(std::string_view dir) {
  const std::string native = native_path(dir);
  std::string why;
  return fit_of(native, &why) == Fit::Own &&
         hold_run_directory(native.empty() ? "." : native, true, false) == 0;
}

std::optional<std::string> make_temp_name_in(std::string_view chosen, std::string_view prefix) {
  if (prefix.size() >= 8) return std::nullopt;
  const std::string base = std::string(chosen) + "/" + std::string(prefix);

  // The largest number that keeps prefix and number within 8 characters.
  unsigned long limit = 1;
  for (size_t i = prefix.size(); i < 8; ++i) limit *= 10;
  for (unsigned long n = 1; n < limit; ++n) {
    std::string name = base + std::to_string(n);
    // Reserving the name by an exclusive create means nobody can plant a file or a link there.
    const Reached at = reach(system_path(name));
    int fd = ::openat(at.dir, at.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0600);
    if (fd >= 0) {
      ::close(fd);
      return name;
    }
    if (errno != EEXIST) return std::nullopt;  // the directory takes no file at all
  }
  return std::nullopt;
}

std::optional<std::string> make_temp_name(std::string_view dir, std::string_view prefix) {
  // No problem text is asked for, so a failure here shows only as an empty result.
  std::optional<std::string> chosen = temp_directory(dir);
  if (!chosen) return std::nullopt;
  return make_temp_name_in(*chosen, prefix);
}

}  // namespace host
