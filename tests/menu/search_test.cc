// SPDX-License-Identifier: MIT
#include "menu/search.hh"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "host/dirsearch.hh"
#include "host/filebatch.hh"
#include "host/sjis.hh"
#include "menu/state.hh"
#include "pc98/console.hh"
#include "pc98/display.hh"
#include "pc98/keyboard.hh"
#include "pc98/vram.hh"
#include "screen/editor.hh"
#include "screen/keys.hh"
#include "screen/text.hh"
#include "screen/windows.hh"
#include "tests/support/support.hh"
#include "tools/orbwriter.hh"

using menu::ms;
using orbgen::number_item;
using orbgen::OrbDescription;
using orbgen::OrbItem;
using orbgen::text_item;
using testsupport::TempDir;
using testsupport::u8;
using namespace std::string_literals;

namespace {

OrbDescription work(std::initializer_list<OrbItem> items, std::string text = "") {
  OrbDescription desc;
  desc.block1 = 300;
  desc.block2 = 40;
  desc.has_info = items.size() > 0;
  desc.items = items;
  desc.text = std::move(text);
  return desc;
}

// Resets every layer the search touches.
class Search : public ::testing::Test {
 protected:
  void SetUp() override {
    menu::reset_state();
    screen::screen_reset();
    host::vram_reset();
    host::keyboard_reset();
    screen::editor_reset();
    set_dir(dir.str());
  }
  void TearDown() override {
    screen::close_all_windows();
    menu::release_tables();
  }

  static void set_dir(const std::string& d) { ms.data_dir = d; }
  void put(const std::string& name, const OrbDescription& desc) const {
    dir.write(name, orbgen::build_orb(desc));
  }
  // The comment make_comment gives for a file, with its result and title_score.
  std::string comment_of(const OrbDescription& desc, int* result = nullptr, int* score = nullptr) {
    put("C.ORB", desc);
    menu::DataHeader h;
    EXPECT_EQ(menu::read_data_header(dir.file("C.ORB"), h), 0);
    std::string out(menu::COMMENT_TEXT_BYTES, '\x55');
    int title_score = -1;
    int r = menu::make_comment(dir.file("C.ORB"), out.data(), h, title_score);
    if (result) *result = r;
    if (score) *score = title_score;
    return out.c_str();
  }
  // The names the search finds, in the order the directory gives them.
  std::vector<std::string> found() const {
    std::vector<std::string> names;
    menu::collect_names(dir.str() + "/*.ORB", names);
    return names;
  }
  void add_entry(const std::string& path) {
    menu::EntryRecord& r = ms.table[ms.entry_count++];
    std::memcpy(r.path, path.c_str(), path.size() + 1);
    std::snprintf(r.comment, sizeof r.comment, "old %d", ms.entry_count);
    menu::derive_names();
  }
  std::string work_file() const { return dir.file("KMTTMP01"); }

  TempDir dir;
};

}  // namespace

TEST_F(Search, CommentsFromTitlesAndProducer) {
  const std::string t40(40, 'T'), t41(41, 'L');
  struct Case {
    const char* what;
    OrbDescription desc;
    std::string comment;
    int score;
  } cases[] = {
      {"title and producer", work({text_item(2, "Night"), text_item(22, "Ann")}), "Night By.Ann",
       2},
      {"short title alone", work({text_item(1, "Nite")}), "Nite By.", 1},
      {"a title of 41 bytes", work({text_item(1, "Nite"), text_item(2, t41)}), "Nite By.", 3},
      {"a title of 40 bytes", work({text_item(1, "Nite"), text_item(2, t40)}), t40 + " By.", 3},
      {"only a producer", work({text_item(22, "Ann")}, "from the text"), "from the text", 0},
      {"a title of length 2", work({text_item(2, "x")}, "text"), "text", 0},
      {"two titles: the rule for 3, the title as there is no short one",
       work({text_item(2, "first"), text_item(2, t41), text_item(22, "Ann")}), t41 + " By.Ann", 4},
      {"three short titles: the short title, as there is no title",
       work({text_item(1, "aa"), text_item(1, "bb"), text_item(1, "Nite")}), "Nite By.", 3},
      {"a title item whose text is empty is still the title",
       work({text_item(1, "Nite"), OrbItem{2, "\0\0\0"s}, text_item(22, "Ann")}), " By.Ann", 3},
      {"no information block", work({}, "just text"), "just text", 0},
  };
  for (const Case& c : cases) {
    int r = 1, score = -1;
    EXPECT_EQ(comment_of(c.desc, &r, &score), c.comment) << c.what;
    EXPECT_EQ(r, 0) << c.what;
    EXPECT_EQ(score, c.score) << c.what;
  }
}

TEST_F(Search, CommentBuffersAreBounded) {
  // A text block of 1024 bytes or more gives its first 1023.
  OrbDescription big = work({}, std::string(2000, 'x'));
  EXPECT_EQ(comment_of(big), std::string(1023, 'x'));
  // A short title of more than 31 bytes is cut before a character that does not fit.
  std::string kanji;
  for (int i = 0; i < 20; ++i) kanji += "漢";
  EXPECT_EQ(comment_of(work({text_item(1, "a" + kanji)})), "a" + kanji.substr(0, 30) + " By.");
  // Title, " By." and producer together stay inside the 1024-byte output.
  std::string c = comment_of(work({text_item(2, std::string(1023, 'T')), text_item(22, "Ann")}));
  EXPECT_EQ(c, std::string(1023, 'T'));

  int r = 0;
  menu::DataHeader h{};
  char out[menu::COMMENT_TEXT_BYTES];
  int score = -1;
  r = menu::make_comment(dir.file("MISSING.ORB"), out, h, score);
  EXPECT_EQ(r, -1);
  EXPECT_EQ(score, 0);
}

TEST(TextCleaning, StripEscapes) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"\x1b[33mHello\x1b[0m", "Hello"},
      {"a\x1b[1;2Hb", "ab"},
      {"\x1b[m\x1b[2Jx", "x"},  // a second sequence right behind the first
      {"\x1b==x", "x"},         // "=" right after ESC does not end it, a later one does
      {"\x1b)#x", "x"},         // "#"
      {"\x1b(.y", "y"},         // "."
      {"\x1b$@z", "@z"},        // "$" ends it
      {"\x1b=$Bq", "q"},        // "$" after "=" does not; "B" does
      {"ok\x1b[12", "ok"},      // unterminated: removed to the end
      {"夜\x1b[5m空", "夜空"},
  };
  for (auto& c : cases) {
    std::string s = c.in;
    menu::strip_escapes(s.data());
    EXPECT_EQ(std::string(s.c_str()), c.out) << u8(c.in);
  }
}

TEST(TextCleaning, StripRuleChars) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a\x84\x9F"
       "b\x84\xBE"
       "c",
       "abc"},  // JIS X 0208 box drawing, both ends
      {"\x86\x43\x86\x8F\x86\xA2\x86\xED"
       "x",
       "x"},  // the PC-98 ruled rows, both ends
      {"\x84\xBF\x86\x42\x86\x90\x86\xEE", "\x84\xBF\x86\x42\x86\x90\x86\xEE"},  // just outside
      {"夜\x86\xA3\x86\xA3空", "夜空"},
      // The trail byte 84h of "ャ" and the lead byte 9Fh of the next character are no piece.
      {"\x83\x84\x9F\x40", "\x83\x84\x9F\x40"},
  };
  for (auto& c : cases) {
    std::string s = c.in;
    menu::strip_rule_chars(s.data());
    EXPECT_EQ(std::string(s.c_str()), c.out) << u8(c.in);
  }
}

TEST(TextCleaning, TidyBlanks) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"  Hello\r\n   world  ", "Hello world "},
      {"a\tb\x01"
       "c\x1b"
       "d",
       "abc\x1b"
       "d"},  // control bytes go, ESC stays
      {"\x81\x40\x81\x40"
       "x\x81\x40y",
       "x y"},  // full-width spaces are blanks
      {"\n\n", ""},
  };
  for (auto& c : cases) {
    std::string s = c.in;
    menu::tidy_blanks(s.data(), s.size());
    EXPECT_EQ(std::string(s.c_str()), c.out) << u8(c.in);
  }
  // Only the given number of bytes is looked at.
  std::string s = "ab  cd";
  menu::tidy_blanks(s.data(), 3);
  EXPECT_EQ(std::string(s.c_str()), "ab ");
}

TEST(DirSearch, WildcardsAreCaseBlind) {
  struct Case {
    const char *wildcard, *name;
    bool match;
  } cases[] = {
      {"*.ORB", "SONG.ORB", true},
      {"*.ORB", "song.orb", true},
      {"*.ORB", "a.b.Orb", true},
      {"*.ORB", "SONG.ORBX", false},
      {"*.ORB", "SONG", false},
      {"?.ORB", "A.ORB", true},
      {"?.ORB", "AB.ORB", false},
      {"*.*", "README", true},
      {"ソ*.ORB", "ソング.ORB", true},
      {"*.ORB", "ORB", false},
      {"*.ORB", "ソ.ORB", true},
      {"*ソ", "aソ", true},
      {"*B", "\x82\x42", false},  // the B is the trail byte of a double-byte character
      {"*B",
       "\x82\x42"
       "B",
       true},
      {"*.O?B", "A.ORB", true},
  };
  for (auto& c : cases)
    EXPECT_EQ(host::wildcard_match(c.wildcard, c.name), c.match) << c.wildcard << " " << c.name;
}

// A directory's names are matched as wildcard_match matches them, by the quick way that a star
// and plain characters take too.
TEST(DirSearch, FindsWhatTheWildcardMatches) {
  TempDir d;
  // Written in UTF-8 on the disk, as the system names them; one name is Shift-JIS there.
  std::vector<std::string> natives;
  for (const char* name : {"SONG.ORB", "song.orb", "a.b.Orb", "SONG.ORBX", "SONG", "RB", "ソ.ORB",
                           "ソング.orb", "AB.ORB", "x.ORB.txt"})
    natives.push_back(host::sjis_to_utf8(name));
  natives.push_back("\x95\x5C.ORB");  // "表" in Shift-JIS: its trail byte is a backslash
  for (const std::string& name : natives) d.write(name, "x");
  for (const char* wildcard : {"*.ORB", "*.orb", "*B", "*.O?B", "*ング.ORB", "*.*", "*RB"}) {
    std::set<std::string> found, expected;
    host::DirSearch search;
    std::string name;
    for (bool f = search.find_first(d.str() + "/" + wildcard, name); f; f = search.find_next(name))
      found.insert(name);
    for (const std::string& native : natives) {
      const std::string internal = host::internal_name(native);
      if (host::wildcard_match(wildcard, internal)) expected.insert(internal);
    }
    EXPECT_EQ(found, expected) << wildcard;
    if (std::string_view(wildcard) == "*.ORB") {
      EXPECT_EQ(found.size(), 7u);
    }
  }
}

// The found files are opened in the directory the search read, by their own names. One it listed
// as a regular file is not looked at again: whatever has taken its place since gives no bytes (a
// directory, a FIFO, a link is not followed). One it gave through a link is still checked.
TEST(DirSearch, FilesReplacedAfterTheListingGiveNoBytes) {
  TempDir d;
  for (const char* name : {"DIR.ORB", "FIFO.ORB", "LINK.ORB", "KEPT.ORB"}) d.write(name, "data");
  std::filesystem::create_symlink("KEPT.ORB", d.path() / "TO.ORB");
  std::filesystem::create_symlink("KEPT.ORB", d.path() / "GONE.ORB");
  host::DirSearch search;
  std::map<std::string, host::FoundFile> found;
  std::string name;
  for (bool f = search.find_first(d.str() + "/*.ORB", name); f; f = search.find_next(name))
    found[name] = search.found();
  ASSERT_EQ(found.size(), 6u);
  EXPECT_TRUE(found["KEPT.ORB"].listed_regular);
  EXPECT_FALSE(found["TO.ORB"].listed_regular);

  std::filesystem::remove(d.path() / "DIR.ORB");
  std::filesystem::create_directory(d.path() / "DIR.ORB");
  std::filesystem::remove(d.path() / "FIFO.ORB");
  ASSERT_EQ(mkfifo(d.file("FIFO.ORB").c_str(), 0600), 0);
  std::filesystem::remove(d.path() / "LINK.ORB");
  std::filesystem::create_symlink("KEPT.ORB", d.path() / "LINK.ORB");
  std::filesystem::remove(d.path() / "GONE.ORB");
  std::filesystem::create_directory(d.path() / "GONE.ORB");

  for (const auto& [internal, file] : found) {
    host::OpenOptions options;
    options.native = true;
    options.directory = search.directory_fd();
    options.listed_regular = file.listed_regular;
    host::File f = host::File::open(file.name, "rb", options);
    char bytes[8] = {};
    const size_t got = f ? f.read(bytes, sizeof bytes) : 0;
    const bool readable = internal == "KEPT.ORB" || internal == "TO.ORB";
    EXPECT_EQ(std::string(bytes, got), readable ? "data" : "") << internal;
  }
}

TEST_F(Search, CollectsRegularMatchingFilesOnly) {
  dir.write("A.ORB", "x");
  dir.write("b.orb", "x");
  dir.write("C.TXT", "x");
  dir.write(".H.ORB", "x");  // hidden
  std::filesystem::create_directory(dir.path() / "D.ORB");
  std::filesystem::create_symlink("A.ORB", dir.path() / "L.ORB");  // a link to a file counts
  std::filesystem::create_symlink("D.ORB", dir.path() / "M.ORB");  // one to a directory not
  std::filesystem::create_symlink("gone", dir.path() / "N.ORB");   // nor one to nothing
  std::vector<std::string> names = found();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"A.ORB", "L.ORB", "b.orb"}));
  EXPECT_EQ(menu::collect_names(dir.file("nowhere") + "/*.ORB", names), 0);
  EXPECT_TRUE(names.empty());
}

TEST_F(Search, AppendsNewFilesInDirectoryOrder) {
  put("SONG.ORB", work({text_item(2, "Song")}));
  put("RAIN.ORB", work({text_item(2, "Rain"), text_item(22, "Ann")}));
  put("NITE.ORB", work({}, "\x1b[33m  Hello\r\n   world  \x86\xA3"));
  dir.write("SHORT.ORB", std::string(40, 'x'));  // shorter than a header: left out
  add_entry("OTHER/song.orb");                   // listed already, in another directory
  ms.table[0].mark = 1;
  ms.order[0] = 0;
  ms.mark_count = 1;

  EXPECT_EQ(menu::search_data_files(work_file()), 0);

  std::vector<std::string> expected;
  for (const std::string& n : found())
    if (n != "SONG.ORB" && n != "SHORT.ORB") expected.push_back(dir.str() + "/" + n);
  ASSERT_EQ(ms.entry_count, 3);
  EXPECT_STREQ(ms.table[0].path, "OTHER/song.orb");
  EXPECT_EQ(ms.table[0].mark, 1);
  EXPECT_EQ(ms.mark_count, 1);
  for (int i = 1; i < 3; ++i) {
    EXPECT_EQ(ms.table[i].path, expected[i - 1]);
    EXPECT_EQ(ms.table[i].mark, 0);
    EXPECT_STREQ(ms.table[i].name, "");
    std::string name = expected[i - 1].substr(dir.str().size() + 1);
    EXPECT_STREQ(ms.table[i].comment, name == "RAIN.ORB" ? "Rain By.Ann" : "Hello world ");
  }
  EXPECT_EQ(ms.dirty, 1);
  EXPECT_NE(dir.read("KMTTMP01").find("Rain By.Ann"), std::string::npos);
}

// A name on disk with characters that CP932 lacks is listed with a mark for each (of its width),
// and both the search and a later open by the listed path read that very file.
TEST_F(Search, NamesOutsideCp932ShowMarksAndStillOpen) {
  const std::string cafe = reinterpret_cast<const char*>(u8"caf\u00e9.ORB");
  const std::string smile = reinterpret_cast<const char*>(u8"\U0001F600\u6f22.ORB");
  put(cafe, work({text_item(2, "Cafe")}));
  put(smile, work({text_item(2, "Smile")}));
  put("cafe.ORB", work({text_item(2, "Plain")}));
  EXPECT_EQ(menu::search_data_files(work_file()), 0);
  ASSERT_EQ(ms.entry_count, 3);
  for (int i = 0; i < 3; ++i) {
    std::string name = std::string(ms.table[i].path).substr(dir.str().size() + 1);
    std::string want = name == "caf?.ORB"   ? "Cafe By."
                       : name == "？漢.ORB" ? "Smile By."
                       : name == "cafe.ORB" ? "Plain By."
                                            : "unexpected name " + u8(name);
    EXPECT_STREQ(ms.table[i].comment, want.c_str());
    menu::DataHeader h;
    ASSERT_EQ(menu::read_data_header(ms.table[i].path, h), 0) << u8(name);
    char out[menu::COMMENT_TEXT_BYTES];
    int score = 0;
    ASSERT_EQ(menu::make_comment(ms.table[i].path, out, h, score), 0);
    EXPECT_STREQ(out, want.c_str()) << u8(name);
  }
}

// Files are opened ahead of their turn: every entry still gets its own file's comment, also when
// a file found later turns out listed (the same name in other case, by an entry made meanwhile).
TEST_F(Search, EveryEntryReadsItsOwnFile) {
  for (int i = 0; i < 40; ++i) {
    const std::string n = std::to_string(100 + i);
    put("W" + n + ".ORB", work({text_item(2, "T" + n)}));
    if (i % 7 == 3) put("w" + n + ".orb", work({text_item(2, "lower" + n)}));
  }
  EXPECT_EQ(menu::search_data_files(work_file()), 0);
  ASSERT_EQ(ms.entry_count, 40);
  std::set<std::string> bases;
  for (int i = 0; i < ms.entry_count; ++i) {
    const std::string name = std::string(ms.table[i].path).substr(dir.str().size() + 1);
    const std::string n = name.substr(1, 3);
    bases.insert(n);
    const std::string want = (name[0] == 'W' ? "T" : "lower") + n + " By.";
    EXPECT_STREQ(ms.table[i].comment, want.c_str()) << name;
  }
  EXPECT_EQ(bases.size(), 40u) << "each name once, whichever case came first";
}

// A link in the directory searched is followed only where the kernel's protected_symlinks would
// let its owner follow it: a link of this user's, or of the directory's owner for a file that
// owner may read. So root, searching another user's directory, reads no root-only file through
// that user's link, nor through a third user's; and a link changed after the listing is checked
// again on the file it opens.
TEST_F(Search, ALinkIsFollowedOnlyWhereItsOwnerCould) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files and links to other users";
  constexpr unsigned kOwner = 65534, kThird = 65533;
  TempDir elsewhere;
  const struct {
    const char* file;
    mode_t mode;
    unsigned gid;
  } targets[] = {{"SECRET.ORB", 0600, 0}, {"OPEN.ORB", 0644, 0}, {"GROUP.ORB", 0640, kOwner}};
  for (const auto& t : targets) {
    elsewhere.write(t.file, orbgen::build_orb(work({text_item(2, t.file)})));
    ASSERT_EQ(chmod(elsewhere.file(t.file).c_str(), t.mode), 0);
    ASSERT_EQ(chown(elsewhere.file(t.file).c_str(), 0, t.gid), 0);
  }
  const struct {
    const char* link;
    const char* target;
    unsigned owner;
    const char* comment;  // nothing: not followed
  } links[] = {
      {"TO_SECRET.ORB", "SECRET.ORB", kOwner, nullptr},  // the owner may not read it
      {"TO_OPEN.ORB", "OPEN.ORB", kOwner, "OPEN.ORB By."},
      {"TO_GROUP.ORB", "GROUP.ORB", kOwner, "GROUP.ORB By."},  // through the link's group
      {"THIRD.ORB", "OPEN.ORB", kThird, nullptr},       // neither this user's nor the directory's
      {"MINE.ORB", "SECRET.ORB", 0, "SECRET.ORB By."},  // this user's own
  };
  for (const auto& l : links) {
    ASSERT_EQ(symlink(elsewhere.file(l.target).c_str(), dir.file(l.link).c_str()), 0);
    ASSERT_EQ(lchown(dir.file(l.link).c_str(), l.owner, l.owner), 0);
  }
  ASSERT_EQ(chown(dir.str().c_str(), kOwner, kOwner), 0);
  EXPECT_EQ(menu::search_data_files(work_file()), 0);
  std::map<std::string, std::string> listed;
  for (int i = 0; i < ms.entry_count; ++i)
    listed[std::string(ms.table[i].path).substr(dir.str().size() + 1)] = ms.table[i].comment;
  for (const auto& l : links) {
    SCOPED_TRACE(l.link);
    if (l.comment) EXPECT_EQ(listed[l.link], l.comment);
    else EXPECT_EQ(listed.count(l.link), 0u);
  }

  // Listed through the owner's link to a file the owner may read, then pointed elsewhere.
  host::DirSearch search;
  std::string name;
  std::optional<host::FoundFile> found;
  for (bool f = search.find_first(dir.str() + "/TO_OPEN.ORB", name); f; f = search.find_next(name))
    found = search.found();
  ASSERT_TRUE(found && found->reader);
  EXPECT_EQ(found->reader->uid, kOwner);
  std::filesystem::remove(dir.file("TO_OPEN.ORB"));
  ASSERT_EQ(symlink(elsewhere.file("SECRET.ORB").c_str(), dir.file("TO_OPEN.ORB").c_str()), 0);
  host::OpenOptions options;
  options.native = true;
  options.directory = search.directory_fd();
  options.reader = found->reader;
  host::File f = host::File::open(found->name, "rb", options);
  EXPECT_FALSE(f);
  EXPECT_EQ(f.error_code(), EACCES);
  ASSERT_EQ(chown(dir.str().c_str(), 0, 0), 0);
}

// The lock record is flushed while the files are read, and is on the disk before the work file
// that holds what was found, as when a save flushes it itself; an ending signal waits from the
// record's flush to the end of that save. With the submission ring and without it.
TEST_F(Search, TheRecordReachesTheDiskBeforeTheWorkFile) {
  host::console_reset();
  host::console_select(host::ConsoleSink::Display);
  for (int i = 0; i < 20; ++i) put("R" + std::to_string(i) + ".ORB", work({text_item(2, "r")}));
  const std::string expected = "sync+(" + work_file() + ".LCK) dirsync+(" + work_file() +
                               ".LCK) write+ sync+ rename+ dirsync+ release";
  for (bool ring : {true, false}) {
    menu::reset_state();  // a new run, which flushes its record again
    set_dir(dir.str());
    dir.write("KMTTMP01.LCK", "record");
    host::testing::use_submission_ring(ring);
    testsupport::FileStepLog log;
    EXPECT_EQ(menu::search_data_files(work_file()), 0);
    EXPECT_EQ(ms.entry_count, 20);
    EXPECT_EQ(log.take(work_file()), expected) << (ring ? "ring" : "call by call");
    // A second search of this run leaves the record alone.
    put("LATER.ORB", work({text_item(2, "later")}));
    EXPECT_EQ(menu::search_data_files(work_file()), 0);
    EXPECT_EQ(log.take(work_file()), "write+ sync+ rename+ dirsync+ release");
    std::filesystem::remove(dir.path() / "LATER.ORB");
    screen::close_all_windows();
  }
  host::testing::use_submission_ring(true);
}

// Of a file's bytes in the page cache, how many pages are not on the disk yet (dirty, or being
// written), or nothing where the system cannot tell (cachestat, Linux 6.5 and later).
std::optional<uint64_t> unwritten_pages(const std::string& path) {
  struct {
    uint64_t offset = 0, length = 0;  // the whole file
  } range;
  struct {
    uint64_t cached, dirty, writeback, evicted, recently_evicted;
  } stat = {};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  constexpr long CACHESTAT = 451;  // the same on every architecture
  const long r = syscall(CACHESTAT, fd, &range, &stat, 0);
  ::close(fd);
  if (r != 0) return std::nullopt;
  return stat.dirty + stat.writeback;
}

// The first save of the work file waits for the record's flush that the search began while it
// read the files: when the work file's bytes are written, the record is on the disk, as the page
// cache tells. A record of 16 MiB takes longer to flush than ten files take to read, so a save
// that did not wait would find it still being written. With the submission ring and without it.
TEST_F(Search, TheFirstSaveWaitsForTheRecordsFlush) {
  host::console_reset();
  host::console_select(host::ConsoleSink::Display);
  for (int i = 0; i < 10; ++i) put("R" + std::to_string(i) + ".ORB", work({text_item(2, "r")}));
  const std::string record = work_file() + ".LCK";
  for (bool ring : {true, false}) {
    SCOPED_TRACE(ring ? "ring" : "call by call");
    menu::reset_state();  // a new run, which flushes its record again
    set_dir(dir.str());
    dir.write("KMTTMP01.LCK", std::string(16 << 20, 'r'));
    const std::optional<uint64_t> before = unwritten_pages(record);
    if (!before) GTEST_SKIP() << "the system does not tell what is not on the disk yet";
    ASSERT_GT(*before, 0u) << "the record is not waiting for the disk";
    host::testing::use_submission_ring(ring);
    std::optional<uint64_t> at_write;
    host::testing::watch_file_steps([&](const host::testing::FileEvent& e) {
      if (e.step == host::testing::FileStep::Write && e.path == work_file())
        at_write = unwritten_pages(record);
    });
    EXPECT_EQ(menu::search_data_files(work_file()), 0);
    host::testing::watch_file_steps({});
    EXPECT_EQ(ms.entry_count, 10);
    EXPECT_EQ(at_write, std::optional<uint64_t>(0)) << "pages of the record not on the disk";
    screen::close_all_windows();
  }
  host::testing::use_submission_ring(true);
}

TEST_F(Search, StopsWhenTheTableIsFull) {
  for (int i = 0; i < 5; ++i) put("N" + std::to_string(i) + ".ORB", work({text_item(2, "new")}));
  for (int i = 0; i < 398; ++i) add_entry("OLD/E" + std::to_string(i) + ".ORB");
  menu::search_data_files(work_file());
  EXPECT_EQ(ms.entry_count, 400);
  std::vector<std::string> names = found();
  EXPECT_EQ(ms.table[398].path, dir.str() + "/" + names[0]);
  EXPECT_EQ(ms.table[399].path, dir.str() + "/" + names[1]);
  EXPECT_STREQ(ms.table[400].path, "");  // the spare record stays blank
}

TEST_F(Search, TrailingSeparatorMakesNoDifference) {
  put("A.ORB", work({text_item(2, "a")}));
  for (const std::string& d : {dir.str(), dir.str() + "/"}) {
    menu::reset_state();
    set_dir(d);
    menu::search_data_files(work_file());
    ASSERT_EQ(ms.entry_count, 1) << d;
    EXPECT_EQ(ms.table[0].path, dir.str() + "/A.ORB") << d;
  }
}

TEST_F(Search, CommentsFitOneLineOfTheList) {
  // Cut to 60 bytes before a character that does not fit; no line ends from a title.
  put("A.ORB", work({text_item(2, std::string(59, 'x') + "漢字")}));
  put("B.ORB", work({text_item(2, "two\r\nlines\x1a"), text_item(22, "me")}));
  put("BAD\nNAME.ORB", work({text_item(2, "no line can hold its path")}));
  menu::search_data_files(work_file());
  ASSERT_EQ(ms.entry_count, 2);
  for (int i = 0; i < 2; ++i) {
    std::string_view path = ms.table[i].path;
    if (path.ends_with("A.ORB")) EXPECT_EQ(std::string(ms.table[i].comment), std::string(59, 'x'));
    else EXPECT_STREQ(ms.table[i].comment, "twolines By.me");
  }
}

// A directory of any length: every file is listed by its whole path, shown by the field's
// start, and a second search knows it by the whole path's last component.
TEST_F(Search, FilesAreListedByTheirWholePaths) {
  std::string sub = dir.str() + "/";
  sub += std::string(120 - sub.size(), 'd');  // a data directory of 120 bytes
  std::filesystem::create_directory(sub);
  set_dir(sub);
  for (const char* n : {"A.ORB", "LONGER.ORB", "LONGEST.ORB"}) {
    const std::string bytes = orbgen::build_orb(work({text_item(2, n)}));
    std::FILE* f = std::fopen((sub + "/" + n).c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  host::testing::script_keys({});  // no key is waited for
  menu::search_data_files(work_file());
  ASSERT_EQ(ms.entry_count, 3);
  const std::string work = dir.read("KMTTMP01");
  for (int i = 0; i < 3; ++i) {
    const std::string whole(menu::whole_path(ms.table[i]));
    EXPECT_TRUE(whole.starts_with(sub + "/")) << whole;
    EXPECT_EQ(std::string(ms.table[i].path), whole.substr(0, menu::PATH_BYTES));
    EXPECT_NE(work.find(whole + "\r\n"), std::string::npos) << whole;
  }
  // The progress window showed the end of the last path.
  screen::activate_window(700);
  EXPECT_NE(host::row_text(13).find("..."), std::string::npos) << host::row_text(13);
  screen::hide_window(0);

  menu::derive_names();
  menu::search_data_files(work_file());  // nothing new
  EXPECT_EQ(ms.entry_count, 3);
}

TEST_F(Search, NothingAddedSaysWhyAndChangesNothing) {
  host::console_reset();
  host::console_select(host::ConsoleSink::Display);
  dir.write("FILE", "x");
  std::filesystem::create_directories(dir.path() / "empty");
  std::filesystem::create_directories(dir.path() / "listed");
  dir.write("listed/OLD.ORB", orbgen::build_orb(work({text_item(2, "old")})));
  std::filesystem::create_directories(dir.path() / "locked");
  std::filesystem::permissions(dir.path() / "locked", std::filesystem::perms::none);
  std::filesystem::create_directory_symlink(dir.path() / "loop", dir.path() / "loop");
  const bool can_lock = ::access((dir.str() + "/locked").c_str(), R_OK) != 0;  // not as root
  struct Case {
    std::string data_dir;
    const char* message;
  } cases[] = {
      {dir.file("nowhere"), "なんてディレクトリはないで(--;"},
      {dir.file("FILE"), "なんてディレクトリはないで(--;"},
      {dir.file("empty"), "にはデータファイルがないで(^^;"},
      {dir.file("listed"), "に新しいデータファイルはなかったで(^^;"},
      {dir.file("locked"), "が読めないで(--;"},
      {dir.file("loop"), "が読めないで(--;"},  // also as root
  };
  for (const Case& c : cases) {
    if (c.data_dir.ends_with("locked") && !can_lock) continue;
    menu::reset_state();
    add_entry("OLD/old.orb");
    set_dir(c.data_dir);
    menu::search_data_files(work_file());
    EXPECT_EQ(ms.entry_count, 1) << c.data_dir;
    EXPECT_EQ(ms.dirty, 0) << c.data_dir;  // nothing changed: no save question
    EXPECT_EQ(host::row_text(25).substr(0, c.data_dir.size() + std::strlen(u8(c.message).c_str())),
              c.data_dir + u8(c.message));
    EXPECT_EQ(host::vram().attrs[24 * 80] >> 5, 2) << c.data_dir;  // red
  }
  std::filesystem::permissions(dir.path() / "locked", std::filesystem::perms::owner_all);

  // A directory name longer than the row keeps its end.
  std::string deep = dir.str() + "/";
  deep += std::string(63 - deep.size() - 11, 'd') + "/" + std::string(10, 'e');  // 63 bytes
  std::filesystem::create_directories(deep);
  menu::reset_state();
  set_dir(deep);
  menu::search_data_files(work_file());
  std::string row = host::row_text(25);
  row.erase(row.find_last_not_of(' ') + 1);
  EXPECT_TRUE(row.starts_with("...")) << row;
  EXPECT_TRUE(row.ends_with("/" + std::string(10, 'e') + u8("にはデータファイルがないで(^^;")))
      << row;

  // A full table is the reason when there is no room.
  menu::reset_state();
  for (int i = 0; i < menu::MAX_ENTRIES; ++i) add_entry("F" + std::to_string(i) + ".ORB");
  set_dir(dir.str() + "/listed");
  dir.write("listed/NEW.ORB", orbgen::build_orb(work({text_item(2, "new")})));
  menu::search_data_files(work_file());
  EXPECT_TRUE(host::row_text(25).starts_with(u8("これ以上は登録できないの。ごめんね(^^)")));
  EXPECT_EQ(ms.dirty, 0);
}

TEST_F(Search, AddedEntriesMarkTheListChanged) {
  host::console_reset();
  host::console_select(host::ConsoleSink::Display);
  add_entry("OLD/X.ORB");
  set_dir(dir.file("nowhere"));
  menu::search_data_files(work_file());
  set_dir(dir.str());
  put("NEW.ORB", work({text_item(2, "new")}));
  menu::search_data_files(work_file());  // no key is waited for: nothing was skipped
  EXPECT_EQ(ms.entry_count, 2);
  EXPECT_EQ(ms.dirty, 1);
  EXPECT_EQ(host::row_text(25).find(u8("ないで")), std::string::npos);  // the last search's word
  EXPECT_EQ(ms.labels_shown, 1);
  EXPECT_NE(dir.read("KMTTMP01").find("NEW.ORB"), std::string::npos);
}

TEST_F(Search, ListedNamesCompareWithoutCaseAndExtension) {
  add_entry("A:\\DATA\\song.xyz");
  add_entry("long_file_name.orb");  // longer than a display name holds
  add_entry("a.b.orb");
  add_entry("\x82\x61.orb");  // a double-byte character whose trail byte is a letter's code
  struct Case {
    const char* found;
    int listed;
  } cases[] = {{"SONG.ORB", 1},      {"Song.orb", 1}, {"SONGS.ORB", 0}, {"LONG_FILE_NAME.ORB", 1},
               {"LONG_FILE.ORB", 0}, {"A.B.ORB", 1},  {"A.ORB", 0},     {"\x82\x61.ORB", 1},
               {"\x82\x41.ORB", 0}};
  for (auto& c : cases) EXPECT_EQ(menu::is_listed(c.found), c.listed) << c.found;
}

// An entry made by the search is compared by its path's last component like every other, also
// when the name on disk holds a backslash: "X\S1.ORB" lists s1.orb, found after it, as S1; an
// s1.orb found first is no reason to leave "X\S1.ORB" out (it is compared as "X\S1").
TEST_F(Search, AFoundNameHoldingABackslashIsComparedByItsLastPart) {
  for (int i = 0; i < 6; ++i) {
    put("X\\S" + std::to_string(i) + ".ORB", work({text_item(2, "backslash")}));
    put("s" + std::to_string(i) + ".orb", work({text_item(2, "plain")}));
  }
  const std::vector<std::string> names = found();
  std::set<std::string> seen;
  int expected = 0;
  for (const std::string& n : names) {
    const std::string number = n.substr(n.size() - 5, 1);
    if (n[0] == 'X' || !seen.count(number)) ++expected;
    seen.insert(number);
  }
  EXPECT_EQ(menu::search_data_files(work_file()), 0);
  EXPECT_EQ(ms.entry_count, expected);
}

TEST_F(Search, EntriesWithoutANameMatchNothingAndEndNoScan) {
  add_entry("");            // an empty path
  add_entry("A:\\DATA\\");  // a path ending in a separator
  add_entry("OLD/");
  add_entry("OLD/SONG.ORB");
  for (const char* found : {"SONG.ORB", "song.orb"}) EXPECT_EQ(menu::is_listed(found), 1) << found;
  EXPECT_EQ(menu::is_listed("DATA.ORB"), 0);
  EXPECT_EQ(menu::is_listed("OLD.ORB"), 0);

  put("SONG.ORB", work({text_item(2, "listed behind them")}));
  put("NEW.ORB", work({text_item(2, "new")}));
  menu::search_data_files(work_file());
  ASSERT_EQ(ms.entry_count, 5);
  EXPECT_EQ(ms.table[4].path, dir.str() + "/NEW.ORB");
}

TEST_F(Search, WindowsHaveTheirPlacesFramesAndTitles) {
  host::testing::script_terminal({"\r"});
  menu::ask_search_dir(ms.data_dir);
  menu::search_data_files(work_file());
  auto glyph = [](const char8_t* s) { return std::string(reinterpret_cast<const char*>(s)); };
  auto line = [&](int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += glyph(u8"─");
    return out;
  };
  auto attr = [](int col, int row) { return host::vram().attrs[(row - 1) * 80 + col - 1] & 0xFF; };
  struct Case {
    int id, left, top, right, bottom, frame_attr;
    std::string top_line;
  } cases[] = {
      // The prompt's title from the frame's second cell.
      {3, 1, 22, 66, 24, 0xA1,
       glyph(u8"╭") + u8("検索ディレクトリ名を入力　<CR>で終了  <HELP>で操作説明") + line(10) +
           glyph(u8"╮")},
      // The progress window's after 22 frame cells.
      {700, 8, 12, 73, 14, 0xA5,
       glyph(u8"╭") + line(22) + u8("データファイル検索中") + line(22) + glyph(u8"╮")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    host::vram_reset();
    ASSERT_NE(screen::activate_window(c.id), nullptr);
    int width = c.right - c.left + 1;
    const std::string bottom_line = glyph(u8"╰") + line(width - 2) + glyph(u8"╯");
    EXPECT_EQ(host::row_text(0, c.top, c.left, width), c.top_line);
    EXPECT_EQ(host::row_text(0, c.bottom, c.left, width), bottom_line);
    for (auto [col, row] : {std::pair{c.left, c.top}, {c.right, c.bottom}, {c.left, c.top + 1}})
      EXPECT_EQ(attr(col, row), c.frame_attr) << col << "," << row;
    EXPECT_EQ(attr(c.left + 1, c.top + 1), 0xE1);
    EXPECT_EQ(attr(c.right - 1, c.top + 1), 0xE1);
    EXPECT_EQ(host::row_text(0, c.top + 1, c.right + 1, 1), " ");  // nothing outside the frame
    screen::hide_window(0);
  }
}

TEST_F(Search, AskSearchDirEditsUntilReturn) {
  set_dir("/old");
  // Typed text, then a lone ESC brings the old text back; more typing and RETURN end it.
  host::testing::script_terminal({"xyz", "\x1b", "/d", "\r"});
  menu::ask_search_dir(ms.data_dir);
  EXPECT_EQ(ms.data_dir, "/old/d");
  EXPECT_EQ(screen::window_count(), 1);  // the prompt stays in existence, hidden

  // ^J opens the editing help (closed by the next key); the editing keys get their own
  // definitions back afterwards.
  host::KeyDefinition before, after;
  screen::get_key_definition(0x19, before);
  host::testing::script_terminal({"\n", "x", "\r"});
  menu::ask_search_dir(ms.data_dir);
  EXPECT_EQ(ms.data_dir, "/old/d");
  EXPECT_EQ(screen::window_count(), 2);  // the help window too, hidden
  screen::get_key_definition(0x19, after);
  EXPECT_EQ(before, after);

  // 64 bytes typed into the 64-cell field: data_dir keeps 63, cut before a character.
  set_dir("");
  std::string typed(62, 'p');
  host::testing::script_terminal({typed + reinterpret_cast<const char*>(u8"字"), "\r"});
  menu::ask_search_dir(ms.data_dir);
  EXPECT_EQ(ms.data_dir, typed);

  // A longer directory shows what fits; left as it is, it stays whole; changed, it is what was
  // typed.
  const std::string deep = "/" + std::string(119, 'q');
  set_dir(deep);
  host::testing::script_terminal({"\r"});
  menu::ask_search_dir(ms.data_dir);
  EXPECT_EQ(ms.data_dir, deep);
  host::testing::script_terminal({"\x7f", "\r"});  // the field's last byte rubbed out
  menu::ask_search_dir(ms.data_dir);
  EXPECT_EQ(ms.data_dir, deep.substr(0, 62));
}

TEST_F(Search, ASecondSearchStartsOnABlankRow) {
  put("A.ORB", work({text_item(2, "Night")}));
  menu::search_data_files(work_file());
  ASSERT_EQ(ms.entry_count, 1);
  menu::derive_names();                  // as the caller does
  menu::search_data_files(work_file());  // nothing new: only the heading is shown
  ASSERT_EQ(ms.entry_count, 1);
  screen::activate_window(700);
  EXPECT_EQ(host::row_text(0, 13, 9, 64),
            std::string(19, ' ') + u8("Ｏｒｂデータファイル検索中") + std::string(19, ' '));
}
