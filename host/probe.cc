// SPDX-License-Identifier: MIT
#include "host/probe.hh"

#include <algorithm>
#include <charconv>

namespace host {

namespace {

// The number at the start of s, or -1.
int leading_number(std::string_view s) {
  int v = -1;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() ? v : -1;
}

}  // namespace

bool TerminalProbe::asks_colour0(const char* term) {
  return !term || !(std::string_view(term) == "st" || std::string_view(term).starts_with("st-"));
}

std::string TerminalProbe::query(TerminalCharset charset, bool colour0) {
  std::string q = "\x1b[" + std::to_string(ROW) + "H";
  switch (charset) {
    case TerminalCharset::EucJp:
      q += "\xA6\xC1";  // α
      break;
    case TerminalCharset::ShiftJis:
      q += "\x83\xBF";
      break;
    default:
      q += "\xC2\xA9\xCE\xB1";  // ©α
      break;
  }
  q += "\x1b[6n";                        // where the cursor went
  q += "\x1b[?u";                        // the kitty keyboard protocol's flags
  if (colour0) q += "\x1b]4;0;?\x1b\\";  // the colour of entry 0
  q += "\x1b[c";                         // the primary device attributes, answered last
  return q;
}

bool TerminalProbe::take_position(int row, int col) {
  if (done_ || columns_ >= 0 || row != ROW) return false;
  columns_ = col - 1;
  return true;
}

namespace {

// One component of an X colour "rgb:R/G/B" (1 to 4 hex digits), as a share of its largest.
double component(std::string_view hex) {
  if (hex.empty() || hex.size() > 4) return -1;
  unsigned v = 0;
  auto r = std::from_chars(hex.data(), hex.data() + hex.size(), v, 16);
  if (r.ec != std::errc() || r.ptr != hex.data() + hex.size()) return -1;
  return v / double((1u << (4 * hex.size())) - 1);
}

}  // namespace

bool TerminalProbe::take_reply(std::string_view params, char final) {
  if (done_) return false;
  if (final == ']') {
    if (!params.starts_with("4;0;rgb:")) return false;
    std::string_view rgb = params.substr(8);
    double most = 0;
    for (int i = 0; i < 3; ++i) {
      const size_t slash = rgb.find('/');
      const double c = component(rgb.substr(0, slash));
      if (c < 0 || (i < 2) != (slash != std::string_view::npos)) return true;
      most = std::max(most, c);
      rgb.remove_prefix(slash == std::string_view::npos ? rgb.size() : slash + 1);
    }
    colour0_not_black_ = most > 0.05;  // more than a trace of light
    return true;
  }
  if (final == 'y' && params.starts_with("?2026;") && params.back() == '$') {
    // DECRPM: 1 set, 2 reset, 3 set for good; 0 not recognised, 4 reset for good.
    const int state = leading_number(params.substr(6));
    features_.sync_output = state >= 1 && state <= 3;
    return true;
  }
  if (final == 'u' && params.starts_with("?")) {
    features_.kitty_keys = leading_number(params.substr(1)) >= 0;
    return true;
  }
  if (final == 'c' && params.starts_with("?")) {
    // The first parameter is the terminal's class: 62 and up a VT220 or later.
    if (!asked_modes_ && (features_.kitty_keys || leading_number(params.substr(1)) >= 62)) {
      asked_modes_ = true;
      features_.modify_other_keys = !features_.kitty_keys;
      follow_up_ = "\x1b[?2026$p\x1b[c";
      return true;
    }
    done_ = true;
    return true;
  }
  return false;
}

}  // namespace host
