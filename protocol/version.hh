// SPDX-License-Identifier: MIT
// The system's version: the menu's title shows it, and every program's --version prints it.
// The build reads it from here for the package's version.
#pragma once

#define KAMOT_VERSION "0.15"

// The lines after the first of every --version text.
#define KAMOT_COPYRIGHT                                                  \
  "Copyright (C) 2026 The KAMOT developers\n"                            \
  "License MIT: <https://opensource.org/licenses/MIT>\n"                 \
  "This is free software: you are free to change and redistribute it.\n" \
  "There is NO WARRANTY, to the extent permitted by law.\n"
