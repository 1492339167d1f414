// Editing the list: insert, delete, add, and changing a path or a comment; %NAME% references.
#pragma once

namespace menu {

// The editing sequence of every input window: the editing help on HELP and ^J, the editing keys
// installed, and edit_line again until RETURN ends it (ESC starts over).
void edit_until_return(char* buffer, int cells);

void edit_path(int index);
void edit_comment(int index);
int confirm_delete(int index);
int expand_env_paths();
const char* undefined_variable_message();

void insert_entry();
void delete_entry();
void add_entry();
void change_path();
void change_comment();

}  // namespace menu
