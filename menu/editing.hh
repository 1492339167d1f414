// SPDX-License-Identifier: MIT
// Editing the list: insert, delete, add, and changing a path or a comment; %NAME% references.
#pragma once

#include <string_view>

namespace menu {

// The editing sequence of every input window: the editing help on HELP and ^J, the editing keys
// installed, and edit_line again until RETURN ends it (ESC starts over).
void edit_until_return(char* buffer, int cells);

void edit_path(int index);
void edit_comment(int index);
int confirm_delete(int index);
// Expands a leading %NAME% in every path (the whole path: the expansion may be longer than the
// field, and is kept whole). -4 when a variable is undefined (the run's start-up stops there);
// a value that holds control bytes (a line feed in it would split the list when saved) is
// refused with its message on row 25, and the path keeps its reference.
int expand_env_paths();
const char* undefined_variable_message();
// Why a path still begins with an unexpanded %NAME% reference (the message for row 25), or
// nullptr when it holds none: such a path is no file for the player.
const char* unexpanded_reference(std::string_view path);

void insert_entry();
void delete_entry();
void add_entry();
void change_path();
void change_comment();

void editing_reset();  // tests: the messages as at the start of a run

}  // namespace menu
