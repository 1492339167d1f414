// SPDX-License-Identifier: MIT
#include "host/charset.hh"

#include <langinfo.h>
#include <locale.h>

#include <array>
#include <cstdlib>
#include <memory>

#include "host/cp932.hh"
#include "host/sjis.hh"

namespace host {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The name with case, dashes and underscores left out: "EUC-JP", "eucJP" and "euc_jp" are one.
std::string folded(std::string_view name) {
  std::string s;
  for (char c : name) {
    if (c != '-' && c != '_') s += lower(c);
  }
  return s;
}

// A JIS X 0208 code: rows 1-8 and 16-84 are the standard's (the NEC and IBM rows of CP932 are
// not in the sets a terminal reads).
bool jis_x0208(uint16_t jis) {
  const unsigned row = jis >> 8, col = jis & 0xFF;
  if (col < 0x21 || col > 0x7E) return false;
  return (row >= 0x21 && row <= 0x28) || (row >= 0x30 && row <= 0x74);
}

constexpr char GETA_EUC[] = "\xA2\xAE";  // 〓, the usual mark of a character not to be had
constexpr char GETA_SJIS[] = "\x81\xAC";

// One Shift-JIS character that is not ASCII (a half-width kana, or a lead byte and its trail
// byte) in EUC-JP or Shift_JIS; false, appending nothing, where the set has no such character
// (the NEC and IBM rows, user-defined characters).
bool append_sjis_char(std::string_view sj, TerminalCharset cs, std::string& out) {
  const auto b0 = static_cast<uint8_t>(sj[0]);
  if (sj.size() == 1) {
    if (b0 < 0xA1 || b0 > 0xDF) return false;
    if (cs == TerminalCharset::EucJp) out += '\x8E';
    out += sj;
    return true;
  }
  const uint16_t jis = sjis_to_jis(b0, static_cast<uint8_t>(sj[1]));
  if (!jis_x0208(jis)) return false;
  if (cs == TerminalCharset::ShiftJis) {
    out += sj;
  } else {
    out += static_cast<char>((jis >> 8) | 0x80);
    out += static_cast<char>((jis & 0xFF) | 0x80);
  }
  return true;
}

// cp in the set, from its Shift-JIS bytes (CP932, which the glyph tables come from).
bool encode(char32_t cp, TerminalCharset cs, std::string& out) {
  if (cs == TerminalCharset::Utf8 || cs == TerminalCharset::Other) {
    append_utf8(cp, out);
    return true;
  }
  if (cp < 0x80) {
    out += static_cast<char>(cp);
    return true;
  }
  std::string utf8, sj;
  append_utf8(cp, utf8);
  // (A yen sign or the like made ASCII is not the same character: refused.)
  if (!utf8_to_sjis(utf8, sj) || sj.empty() || sj.size() > 2) return false;
  return append_sjis_char(sj, cs, out);
}

// What the two Japanese sets make of each code point of the basic plane, worked out once each
// (by the converter, which is slow for one character at a time): bit 31 set once known, the
// length in bits 24-25 (0: none), the bytes below.
using EncodingCache = std::array<uint32_t, 0x10000>;
std::unique_ptr<EncodingCache> g_cache[2];

TerminalCharset g_charset = TerminalCharset::Other;
bool g_charset_known = false;

}  // namespace

TerminalCharset charset_of_codeset(std::string_view codeset) {
  const std::string n = folded(codeset);
  if (n == "utf8") return TerminalCharset::Utf8;
  if (n == "eucjp" || n == "ujis" || n == "eucjpms" || n == "cp51932")
    return TerminalCharset::EucJp;
  if (n == "shiftjis" || n == "sjis" || n == "cp932" || n == "windows31j" || n == "mskanji")
    return TerminalCharset::ShiftJis;
  return TerminalCharset::Other;
}

// The name of the locale that sets the character type, as the C library picks it.
std::string_view ctype_locale_name() {
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(var);
    if (v != nullptr && *v != '\0') return v;
  }
  return "C";
}

TerminalCharset locale_charset() {
  // A name that says its set (ja_JP.eucJP, C.UTF-8) is taken at its word: a program linked
  // statically cannot load the locale's own data for it.
  const std::string_view name = ctype_locale_name();
  if (const size_t dot = name.find('.'); dot != std::string_view::npos) {
    const size_t at = name.find('@', dot);
    const std::string_view codeset =
        name.substr(dot + 1, at == std::string_view::npos ? std::string_view::npos : at - dot - 1);
    if (!codeset.empty()) return charset_of_codeset(codeset);
  }
  locale_t l = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (l == static_cast<locale_t>(0)) return TerminalCharset::Other;
  TerminalCharset cs = charset_of_codeset(::nl_langinfo_l(CODESET, l));
  ::freelocale(l);
  return cs;
}

TerminalCharset terminal_charset() {
  if (!g_charset_known) {
    g_charset = locale_charset();
    g_charset_known = true;
  }
  return g_charset;
}

void set_terminal_charset(TerminalCharset cs) {
  g_charset = cs;
  g_charset_known = true;
}

bool append_encoded(char32_t cp, TerminalCharset cs, std::string& out) {
  if (cs == TerminalCharset::Utf8 || cs == TerminalCharset::Other || cp < 0x80)
    return encode(cp, cs, out);
  if (cp > 0xFFFF) return false;  // nothing beyond the basic plane is in either set
  auto& cache = g_cache[cs == TerminalCharset::EucJp ? 0 : 1];
  if (!cache) cache = std::make_unique<EncodingCache>();
  uint32_t& e = (*cache)[cp];
  if (e == 0) {
    std::string bytes;
    e = 1u << 31;
    if (encode(cp, cs, bytes)) {
      e |= static_cast<uint32_t>(bytes.size()) << 24;
      for (size_t k = 0; k < bytes.size(); ++k)
        e |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[k])) << (8 * (bytes.size() - 1 - k));
    }
  }
  const unsigned len = (e >> 24) & 3;
  for (unsigned k = len; k > 0; --k) out += static_cast<char>((e >> (8 * (k - 1))) & 0xFF);
  return len != 0;
}

std::string sjis_to_terminal(std::string_view sjis, TerminalCharset cs) {
  if (cs == TerminalCharset::Utf8 || cs == TerminalCharset::Other) return sjis_to_utf8(sjis);
  std::string out;
  for (size_t i = 0; i < sjis.size();) {
    const size_t n = char_length(sjis, i);
    if (n == 1 && static_cast<uint8_t>(sjis[i]) < 0x80) {
      out += sjis[i];
    } else if (!append_sjis_char(sjis.substr(i, n), cs, out)) {
      out += n == 1 ? "?" : cs == TerminalCharset::EucJp ? GETA_EUC : GETA_SJIS;
    }
    i += n;
  }
  return out;
}

size_t decode_terminal_char(std::string_view s, size_t i, TerminalCharset cs, char32_t& cp) {
  cp = 0;
  const auto b = static_cast<uint8_t>(s[i]);
  const size_t left = s.size() - i;
  auto byte = [&](size_t k) { return static_cast<uint8_t>(s[i + k]); };
  if (cs == TerminalCharset::Utf8 || cs == TerminalCharset::Other) {
    const size_t n = utf8_length(b);
    if (n == 0) return 1;
    if (n > left) return 0;
    const size_t got = decode_utf8(s, i, cp);
    if (got == 0) cp = 0;
    return got == 0 ? 1 : got;
  }
  uint8_t sj[2];
  size_t used;
  if (cs == TerminalCharset::EucJp) {
    if (b == 0x8E || b == 0x8F || (b >= 0xA1 && b <= 0xFE)) {
      const size_t n = b == 0x8F ? 3 : 2;
      if (left < n) return 0;
      if (b == 0x8F) return 3;  // JIS X 0212: not in Shift-JIS
      if (b == 0x8E) {
        if (byte(1) >= 0xA1 && byte(1) <= 0xDF) cp = 0xFF61 + (byte(1) - 0xA1);
        return 2;
      }
      if (byte(1) < 0xA1 || byte(1) > 0xFE) return 1;
      const uint16_t sjis = jis_to_sjis(static_cast<uint16_t>((b & 0x7F) << 8 | (byte(1) & 0x7F)));
      sj[0] = static_cast<uint8_t>(sjis >> 8);
      sj[1] = static_cast<uint8_t>(sjis & 0xFF);
      used = 2;
    } else {
      return 1;
    }
  } else {
    if (b >= 0xA1 && b <= 0xDF) {
      cp = 0xFF61 + (b - 0xA1);
      return 1;
    }
    if (!is_lead(b)) return 1;
    if (left < 2) return 0;
    if (byte(1) < 0x40 || byte(1) > 0xFC || byte(1) == 0x7F) return 1;
    sj[0] = b;
    sj[1] = byte(1);
    used = 2;
  }
  if (cp932_decode(std::string_view(reinterpret_cast<char*>(sj), 2), 0, cp) != 2) cp = 0;
  return used;
}

}  // namespace host
