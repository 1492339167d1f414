// SPDX-License-Identifier: MIT
// The start-up probe: what the display asks the terminal in one write, and what its answers
// mean. Nothing waits for them: they are read among the keys whenever they come.
//
// Asked at once, in this order:
// - how far a test text moves the cursor (a cursor-position request after it): in UTF-8, a
//   neutral glyph and one of ambiguous width (column 3 narrow, 4 wide, anything else a terminal
//   that is not in UTF-8); in a Japanese character set, one double-byte glyph (column 2 narrow,
//   3 wide);
// - the kitty keyboard protocol, by its own query (CSI ? u);
// - the colour of the palette's entry 0 (OSC 4), which a theme may make other than black (the
//   xterm.js default is dark grey), except of st, which logs the question;
// - the primary device attributes, which every terminal answers, after the others: a protocol
//   not reported before that answer is one the terminal does not have.
// Then, of a terminal that has the kitty protocol or calls itself a VT220 or later, whether it
// has synchronized output (mode 2026), by DECRQM, ended by the device attributes again. A
// terminal is asked only what it can be expected to know: kitty logs every query it does not,
// st every one (a DECRQM among them).
//
// xterm's modifyOtherKeys is for a terminal of VT220 class or later without the kitty protocol
// (xterm, mlterm, VTE): its own query is answered by xterm alone (mlterm has the mode but not
// the query), and kitty logs both the query and the mode as errors.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "host/charset.hh"
#include "host/terminal.hh"

namespace host {

class TerminalProbe {
 public:
  // The row the test text is written on (1-based), which the first frame then paints over.
  static constexpr int ROW = 2;

  // What is asked first, with the test text in `charset`; `colour0`: the colour question too.
  static std::string query(TerminalCharset charset, bool colour0 = true);
  // Whether the colour question is for a terminal of type `term` (null: unknown).
  static bool asks_colour0(const char* term);
  // What is to be asked next, once (empty: nothing); the caller writes it.
  std::string take_follow_up() { return std::exchange(follow_up_, {}); }

  // A cursor-position report: true when it is the probe's (taken), false for anything else
  // (CSI 1;m R is also F3 with modifiers).
  bool take_position(int row, int col);
  // A reply with a private marker (CSI ? ... or CSI > ...) and its final byte: true when it
  // belongs to the probe.
  bool take_reply(std::string_view params, char final);

  // The position answer has come; `columns` is how far the test text moved the cursor.
  bool position_known() const { return columns_ >= 0; }
  int columns() const { return columns_; }
  // The device attributes have come: every answer the terminal gives is in.
  bool done() const { return done_; }
  // What the terminal said it has (all false until done()).
  TerminalFeatures features() const { return features_; }
  // The terminal's colour 0 was reported, and is not black.
  bool colour0_not_black() const { return colour0_not_black_; }

 private:
  int columns_ = -1;
  bool done_ = false;
  bool asked_modes_ = false;
  bool colour0_not_black_ = false;
  std::string follow_up_;
  TerminalFeatures features_;
};

}  // namespace host
