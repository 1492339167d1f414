// SPDX-License-Identifier: MIT
// The one-line editor: edits Shift-JIS text in place in a field of the current window, reading
// console bytes; control keys map to numbered actions through a 32-entry table.
#pragma once

#include <cstdint>

#include "pc98/keyboard.hh"

namespace screen {

using EditCallback = int (*)();

uint8_t edit_line(char* buffer, int length, uint8_t attr);
void set_edit_key(int code, int action);
void set_edit_key_table(const uint8_t table[32]);  // set_edit_key with a code of 20h and above
EditCallback set_edit_callback(int action, EditCallback routine);

using host::KeyDefinition;
void get_key_definition(int key_number, KeyDefinition& area);
void set_key_definition(int key_number, const KeyDefinition& area);

// The code strings of the eleven editing keys (key numbers 15h..1Fh) while a line is edited.
extern const KeyDefinition EDIT_KEY_TABLE[11];
constexpr int FIRST_EDIT_KEY = 0x15;
constexpr int EDIT_KEY_COUNT = 11;

// The callers' editing sequence: saves the eleven key definitions and installs the
// EditKeyTable; the destructor puts the saved ones back.
class EditKeysInstalled {
 public:
  EditKeysInstalled();
  ~EditKeysInstalled();
  EditKeysInstalled(const EditKeysInstalled&) = delete;
  EditKeysInstalled& operator=(const EditKeysInstalled&) = delete;

 private:
  KeyDefinition saved_[EDIT_KEY_COUNT];
};

void editor_reset();  // tests: insert mode, start key table, no call-outs

}  // namespace screen
