# SPDX-License-Identifier: MIT
# Read by cpack for each generator: the binary package installs under /usr, while the source
# tarball holds the tree at its top. The binary package also holds the lintian component (the
# overrides of a static build, when there are any), which cmake --install leaves out.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  list(GET CPACK_INSTALL_CMAKE_PROJECTS 0 kamot_build_dir)
  list(APPEND CPACK_INSTALL_CMAKE_PROJECTS ${kamot_build_dir} kamot lintian /)
else()
  set(CPACK_PACKAGING_INSTALL_PREFIX "")
endif()
