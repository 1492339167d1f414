// Editing the list: insert, delete, add, and changing a path or a comment; %NAME% references.
#pragma once

namespace menu {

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
