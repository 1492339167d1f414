// SPDX-License-Identifier: MIT
// The work information window.
#pragma once

#include "menu/datafile.hh"

namespace menu {

void show_work_info(const WorkInfo& info);

}  // namespace menu
