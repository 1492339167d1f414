// SPDX-License-Identifier: MIT
#include "menu/workinfo.hh"

#include <cstring>

#include "host/sjis.hh"
#include "screen/keys.hh"
#include "screen/text.hh"
#include "screen/windows.hh"

namespace menu {

namespace {

using namespace screen;

// Shows one WorkInfo as twenty labelled rows and holds them on the screen until a key is pressed.
// show_work_info opens the window and writes the labels only when activate_window fails, but it
// writes the values on each call. For each row value_of gives either a text field of the record or
// a code turned into a word by one of the tables, and a bounded copy of that text is what gets
// drawn.
constexpr int INFO_WINDOW = 800;
// Each label fills 14 cells, half-width characters counting one and the others two, so the values
// begin in the next column.
constexpr int VALUE_COLUMN = 15;
constexpr int VALUE_CELLS = 42;

// The order is tied to the cases of value_of: label k stands beside row k + 1, so LABELS[5]
// belongs to case 6. A field moved in one must move in the other.
constexpr const char* LABELS[20] = {
    "タイトル(短)：", "タイトル　　：", "サブタイトル：", "作品形態　　：", "ジャンル　　：",
    "完成日　　　：", "改変許可　　：", "転載許可　　：", "合作希望　　：", "対応音源　　：",
    "画像ﾌｫｰﾏｯﾄ　：", "メモ　　　　：", "作曲者　　　：", "編曲者　　　：", "作詞者　　　：",
    "作画者　　　：", "著述者　　　：", "効果担当　　：", "製作者　　　：", "協力者　　　：",
};

// Code tables: the word for value n is row n - 1; an empty word (or a value past the table)
// shows nothing.
// clang-format off
constexpr const char* WORK_FORMS[] = {"音楽", "画像", "文芸", "Joy系", "", "", "", "", "その他"};
constexpr const char* GENRES[] = {
    "邦楽ポップス・ロック", "洋楽ポップス・ロック", "ジャズ・フュージョン", "演歌", "クラシック",
    "アニメ音楽", "ゲームミュージック", "", "その他"};
constexpr const char* MODIFY[] = {"改変不可", "許可を得れば可", "改変自由", "", "", "", "", "",
                                  "その他"};
constexpr const char* REPRINT[] = {"転載不可", "許可を得れば可", "転載自由", "", "", "", "", "",
                                   "その他"};
constexpr const char* COLLABORATION[] = {"望まない", "条件によっては希望", "積極的に希望", "", "",
                                         "", "", "", "その他"};
constexpr const char* SOUND_SOURCES[] = {
    "Beep", "PC9801-26K(互換)", "PC9801-86", "Sound Blaster", "Other FM", "PCM",
    "MT32系", "CM-64系", "GS系", "その他"};
constexpr const char* PICTURE_FORMATS[] = {
    "PC9801ノーマル", "VGA相当", "SVGA 16色", "SVGA 256色", "SVGA 32000色", "SVGA 64000色",
    "SVGA True-Color", "", "その他"};
// clang-format on

template <size_t N>
const char* word(const char* const (&table)[N], uint16_t value) {
  // N comes from the array itself, so SOUND_SOURCES takes 1 to 10 and the other tables 1 to 9. The
  // lower test keeps 0 from reading before the table.
  return value >= 1 && value <= N ? table[value - 1] : "";
}

// The value of row `row` (1-based) of the window.
const char* value_of(const WorkInfo& info, int row) {
  // clang-format off
  switch (row) {
    case 1: return info.short_title;
    case 2: return info.title;
    case 3: return info.subtitle;
    case 4: return word(WORK_FORMS, info.work_form);
    case 5: return word(GENRES, info.genre);
    case 6: return info.completed;
    case 7: return word(MODIFY, info.modify_permission);
    case 8: return word(REPRINT, info.reprint_permission);
    case 9: return word(COLLABORATION, info.collaboration);
    case 10: return word(SOUND_SOURCES, info.sound_source);
    case 11: return word(PICTURE_FORMATS, info.picture_format);
    case 12: return info.memo;
    case 13: return info.composer;
    case 14: return info.arranger;
    case 15: return info.lyricist;
    case 16: return info.illustrator;
    case 17: return info.writer;
    case 18: return info.effects;
    case 19: return info.producer;
    default: return info.cooperator;
  }
  // clang-format on
}

}  // namespace

void show_work_info(const WorkInfo& info) {
  static constexpr WindowGeometry geometry{0, 20, 3, 78, 24};
  if (!activate_window(INFO_WINDOW)) {
    open_window(INFO_WINDOW, geometry, 0xE1, 0xA1, SINGLE_FRAME,
                "\xFD\x0D"
                "［作品情報］\n\xFD\x0A"
                "<<Hit any Key !!>>");
    for (int k = 0; k < 20; ++k) {
      put_text(LABELS[k]);
      // No newline follows the last label, so the cursor is not sent past row 20.
      if (k < 19) put_text("\n");
    }
  }
  for (int row = 1; row <= 20; ++row) {
    // A field cannot be trusted to end inside its width; the text buffer is 256 bytes.
    char buffer[256] = {};
    const char* value = value_of(info, row);
    // strnlen looks at no more than 255 bytes, and cut_at_char keeps a character from being split
    // at that limit. The zeroed buffer supplies the NUL after the copy.
    size_t n = host::cut_at_char(std::string_view(value, strnlen(value, sizeof buffer - 1)),
                                 sizeof buffer - 1);
    std::memcpy(buffer, value, n);
    locate(VALUE_COLUMN, row);
    // An empty value is drawn too, so no row is skipped when the window is used again for another
    // work.
    put_field(buffer, VALUE_CELLS, static_cast<uint8_t>(scr().cur_attr));
  }
  wait_key();
  hide_window(0);
}

}  // namespace menu
