// SPDX-License-Identifier: MIT
#include "pc98/key_decoder.hh"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using host::KeyDecoder;
using host::KeyEvent;

// Bytes that come `after_ms` after the bytes before them.
struct Read {
  long after_ms;
  std::string bytes;
};

// A key as the decoder hands it out: its KeyCode, and whether it came in a paste.
struct Out {
  uint16_t code;
  bool pasted = false;
  bool operator==(const Out&) const = default;
};

void PrintTo(const Out& o, std::ostream* os) {
  *os << std::hex << o.code << (o.pasted ? " pasted" : "");
}

// Drives the decoder as the reader does, on a clock of its own: before bytes that come at time
// t, every deadline up to t is expired at its time; after the last read, the ones still to come
// (nobody types any more). A deadline that does not move on after its expiry would make the
// reader spin: that fails the test.
std::vector<Out> decode(const std::vector<Read>& reads) {
  KeyDecoder d;
  std::vector<Out> out;
  auto take = [&] {
    for (const KeyEvent& e : d.take_events()) {
      if (e.kind == KeyEvent::Kind::Key) out.push_back({e.key.code, e.key.paste != 0});
    }
  };
  auto expire_until = [&](long t) {
    for (long due; (due = d.deadline()) != KeyDecoder::NO_DEADLINE && due <= t;) {
      d.expire(due);
      take();
      const long next = d.deadline();
      if (next != KeyDecoder::NO_DEADLINE && next <= due) {
        ADD_FAILURE() << "the deadline " << due << " stays after its expiry";
        return;
      }
    }
  };
  long now = 1000;
  for (const Read& r : reads) {
    now += r.after_ms;
    expire_until(now);
    d.feed(r.bytes, now);
    take();
  }
  expire_until(now + 1000000);
  return out;
}

// Some keys are told only by what does not follow, and when: each row is the reads with the
// pauses before them, and the keys that must come of them.
TEST(KeyDecoder, PausesDecideWhatTheBytesAre) {
  struct Row {
    const char* what;
    std::vector<Read> reads;
    std::vector<Out> keys;
  };
  const Row rows[] = {
      {"a lone Esc, once its timeout has passed", {{0, "\x1b"}}, {{0x001B}}},
      {"an Esc whose sequence follows within the timeout", {{0, "\x1b"}, {49, "[A"}}, {{0x3A00}}},
      {"an Esc whose rest comes too late",
       {{0, "\x1b"}, {50, "[A"}},
       {{0x001B}, {0x1B5B}, {0x1D41}}},
      {"a sequence split by a short pause", {{0, "\x1b[1;2"}, {40, "A"}}, {{0x3A00}}},
      {"a sequence cut off by a long pause: dropped", {{0, "\x1b[1;2"}, {60, "A"}}, {{0x1D41}}},
      {"Alt+Esc, and Esc Esc with a pause",
       {{0, "\x1b\x1b"}, {60, "\x1b\x1b"}, {10, "[B"}},
       {{0x001B}, {0x3D00}}},
      {"a paste ends at its end marker, split over reads",
       {{0, "\x1b[200~a"}, {140, "b\x1b[2"}, {140, "01~\r"}},
       {{0x1D61, true}, {0x2D62, true}, {0x1C0D}}},
      {"a paste without its end ends at a silence: RETURN acts again",
       {{0, "\x1b[200~ab\r"}, {150, "\r"}},
       {{0x1D61, true}, {0x2D62, true}, {0x1C0D}}},
      {"a shorter pause does not end a paste",
       {{0, "\x1b[200~a"}, {149, "\rb"}},
       {{0x1D61, true}, {0x2D62, true}}},
      {"half an end marker, then a silence: the paste is over, the half dropped",
       {{0, "\x1b[200~a\x1b[20"}, {400, "x"}},
       {{0x1D61, true}, {0x2A78}}},
      {"a terminal's string without its end ends at a silence",
       {{0, "\x1b]11;rgb:0000/00"}, {150, "q"}},
       {{0x1071}}},
      {"a terminal's string split by shorter pauses",
       {{0, "\x1b]11;rgb:00"}, {100, "00\x1b"}, {100, "\\q"}},
       {{0x1071}}},
      {"ESC ] with nothing after it was Alt+]", {{0, "\x1b]"}, {150, "g"}}, {{0x285D}, {0x2167}}},
      {"a terminal's string of any length is swallowed whole",
       {{0, "\x1b]52;c;" + std::string(70000, 'A') + "\ry"}, {0, "\a"}, {0, "z"}},
       {{0x297A}}},
  };
  for (const Row& r : rows) EXPECT_EQ(decode(r.reads), r.keys) << r.what;
}

TEST(KeyDecoder, DeadlinesCountFromTheLastByte) {
  KeyDecoder d;
  EXPECT_EQ(d.deadline(), KeyDecoder::NO_DEADLINE);
  d.feed("\x1b", 100);
  EXPECT_EQ(d.settle_deadline(), 150);
  EXPECT_EQ(d.silence_deadline(), KeyDecoder::NO_DEADLINE);
  d.expire(149);
  EXPECT_TRUE(d.take_events().empty()) << "too early";
  d.expire(150);
  ASSERT_EQ(d.take_events().size(), 1u);
  EXPECT_EQ(d.deadline(), KeyDecoder::NO_DEADLINE);

  d.feed("\x1b[200~ab", 200);
  EXPECT_EQ(d.settle_deadline(), KeyDecoder::NO_DEADLINE) << "nothing held back";
  EXPECT_EQ(d.silence_deadline(), 350);
  d.feed("c\x1b[2", 300);
  EXPECT_EQ(d.deadline(), 350) << "half an end marker";
  d.expire(350);
  EXPECT_EQ(d.deadline(), 450) << "it waits for the silence now";
  d.feed("01~", 400);
  EXPECT_EQ(d.deadline(), KeyDecoder::NO_DEADLINE) << "the paste has ended";
  EXPECT_EQ(d.take_events().size(), 3u);
}

// However long a paste, none of it becomes a key: past its first 64 KiB the rest is dropped up
// to its end marker, or up to the silence when the marker never comes.
TEST(KeyDecoder, ALongPasteNeverTurnsIntoKeys) {
  const std::string paste = std::string(70000 - 2, 'a') + "\ry";
  for (const char* end : {"\x1b[201~", ""}) {
    std::vector<Read> reads;
    reads.push_back({0, "\x1b[200~"});
    for (size_t at = 0; at < paste.size(); at += 512) reads.push_back({0, paste.substr(at, 512)});
    reads.push_back({0, end});
    reads.push_back({200, "n"});
    const std::vector<Out> keys = decode(reads);
    size_t pasted = 0;
    std::vector<Out> typed;
    for (const Out& k : keys) {
      if (k.pasted) {
        ++pasted;
      } else {
        typed.push_back(k);
      }
    }
    const char* how = *end ? "with its end marker" : "without it";
    EXPECT_EQ(typed, std::vector<Out>{{0x2E6E}}) << how << ": only the n typed after it";
    EXPECT_EQ(pasted, KeyDecoder::MAX_PASTE) << how;
  }
}

TEST(KeyDecoder, KeysOfTheBytesInOrderWithTheBellAndCursorReports) {
  KeyDecoder d;
  d.feed(
      "a"
      "\xF0\x9F\x98\x80"
      "\x1b[200~\xF0\x9F\x98\x80\x1b[201~"
      "\x1b[2;4R\x1b[1;2R",
      0);
  const std::vector<KeyEvent> events = d.take_events();
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[0].key.code, 0x1D61);
  EXPECT_EQ(events[1].kind, KeyEvent::Kind::Bell);
  EXPECT_EQ(events[1].key.paste, 0u) << "typed";
  EXPECT_EQ(events[2].kind, KeyEvent::Kind::Bell);
  EXPECT_EQ(events[2].key.paste, 1u) << "in the first paste";
  EXPECT_EQ(events[3].kind, KeyEvent::Kind::CursorReport);
  EXPECT_EQ(events[3].row, 2);
  EXPECT_EQ(events[3].col, 4);
  EXPECT_EQ(events[3].key.code, 0) << "no key but an answer";
  EXPECT_EQ(events[4].kind, KeyEvent::Kind::CursorReport);
  EXPECT_EQ(events[4].key.code, 0x6400) << "row 1: Shift+F3 too";
  EXPECT_TRUE(events[4].key.shift);
  EXPECT_TRUE(d.take_events().empty());
}

// A colour report (OSC, ended by ST or BEL) is a reply with its text; one cut off by a silence,
// or too long for a reply, is swallowed as any other string. None is a key.
TEST(KeyDecoder, ColourReportsAreReplies) {
  KeyDecoder d;
  d.feed("\x1b]4;0;rgb:2e2e/3434/3636\x1b\\x\x1b]4;0;rgb:0/0/0\a\x1b]" + std::string(100, '1') +
             "\x1b\\y\x1b]4;0;rgb",
         0);
  d.expire(KeyDecoder::SILENCE_MS + 1);
  const std::vector<KeyEvent> events = d.take_events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].kind, KeyEvent::Kind::Reply);
  EXPECT_EQ(events[0].reply, "4;0;rgb:2e2e/3434/3636");
  EXPECT_EQ(events[0].reply_final, ']');
  EXPECT_EQ(events[1].key.code & 0xFF, 'x');
  EXPECT_EQ(events[2].reply, "4;0;rgb:0/0/0");
  EXPECT_EQ(events[3].key.code & 0xFF, 'y');
}

}  // namespace
