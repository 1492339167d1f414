// The system's version: the menu's title shows it, and every program's --version prints it.
// The build reads it from here for the package's version.
#pragma once

#define KAMOT_VERSION "0.15"
