// SPDX-License-Identifier: MIT
// The help, editing-help and selection-list windows.
#pragma once

namespace menu {

void show_help();
int show_edit_help();  // the line editor's call-out for action 20: returns 0
int show_selection();

}  // namespace menu
