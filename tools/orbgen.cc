// SPDX-License-Identifier: MIT
// orbgen: writes a data file (*.ORB) from a small text description.
//
//   orbgen DESCRIPTION OUTPUT      orbgen --help | -h | --version
//
// The description is UTF-8, one instruction a line. Empty lines and lines that begin with '#'
// are ignored. A line is a keyword, one blank, and a value: everything after that blank up to
// the end of the line, kept as it is (leading and trailing blanks included; a CR before the
// line end is dropped).
//
//   block1 N            block 1 is N filler bytes (0 to 65535; default 0)
//   block2 N            the same for block 2
//   text VALUE          appends VALUE and CR LF to the text block
//   text_part VALUE     appends VALUE alone
//   TAG VALUE           appends an information item. TAG is a number or one of the names
//                         short_title title subtitle work_form genre completed
//                         modify_permission reprint_permission collaboration sound_source
//                         picture_format memo extra_number extra_text composer arranger
//                         lyricist illustrator writer effects producer cooperator
//                       The tag chooses the kind: work_form, genre, the permissions,
//                       collaboration, sound_source, picture_format and extra_number (tags 4,
//                       5, 7-11, 13) are numbers, everything else text.
//   TAG:KIND VALUE      the kind given: text (converted to Shift-JIS, with its NUL), number
//                       (a 16-bit little-endian word), raw (hex bytes as stored: "41 42")
//   items N             the item count written, instead of the number of items; an items line
//                       alone makes an information block with no items
//   info_length N       the header's info_length, instead of the block's size
//   text_length N       the header's text_length, instead of the text block's size
//
// Numbers are decimal or 0x hex. In text values \e is ESC, \n LF, \r CR, \t TAB, \\ a
// backslash and \xHH the byte HH as it is (for codes UTF-8 cannot name, such as the PC-98
// ruled-line pieces \x86\xA3). A file without item and items lines has no information block
// (info_length 0).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "host/streams.hh"
#include "protocol/version.hh"
#include "tools/orbwriter.hh"

namespace {

constexpr const char* HELP =
    "Usage: orbgen DESCRIPTION OUTPUT\n"
    "Writes a data file (*.ORB) from a UTF-8 text description, one instruction a line:\n"
    "  block1 N, block2 N        filler blocks of N bytes\n"
    "  text VALUE, text_part VALUE   a line of the text block (with CR LF), or a piece of one\n"
    "  TAG VALUE, TAG:KIND VALUE     an information item (tag by name or number; kind text,\n"
    "                                number or raw)\n"
    "  items N, info_length N, text_length N   header counts written instead of the real ones\n"
    "Empty lines and lines beginning with # are ignored.\n"
    "\n"
    "  -h, --help   show this help and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "The manual, with the tag names and escapes: man orbgen\n";

}  // namespace

int main(int argc, char** argv) {
  // The options, only before the first argument; --help and --version only alone. Anything else
  // gives the usage line.
  const host::CommandLine line =
      host::read_options(argc, argv, "orbgen", host::OptionsGo::First, true);
  const int operands = argc - line.first_operand;
  if (line.asked == host::Asked::Help && operands == 0) return host::print_out(HELP);
  if (line.asked == host::Asked::Version && operands == 0)
    return host::print_out("orbgen " KAMOT_VERSION "\n" KAMOT_COPYRIGHT);
  if (line.asked != host::Asked::Run || operands != 2) {
    std::fprintf(stderr, "Usage: orbgen DESCRIPTION OUTPUT\n");
    return 2;
  }
  const char* description_file = argv[line.first_operand];
  const char* output_file = argv[line.first_operand + 1];
  std::ifstream in(description_file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "orbgen: cannot read %s\n", description_file);
    return 1;
  }
  std::string description((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  orbgen::OrbDescription desc;
  std::string error;
  if (!orbgen::parse_orb_description(description, desc, error)) {
    std::fprintf(stderr, "orbgen: %s: %s\n", description_file, error.c_str());
    return 1;
  }
  std::string bytes = orbgen::build_orb(desc);
  std::ofstream out(output_file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "orbgen: cannot write %s\n", output_file);
    return 1;
  }
  return 0;
}
