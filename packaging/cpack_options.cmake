# SPDX-License-Identifier: MIT
# Read by cpack for each generator: the binary package installs under /usr, while the source
# tarball holds the tree at its top.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
else()
  set(CPACK_PACKAGING_INSTALL_PREFIX "")
endif()
