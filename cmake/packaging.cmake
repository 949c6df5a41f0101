# Packages of what `cmake --install` installs, made by `cpack --preset release`
# (a .deb and a .tar.gz) and `cpack --preset windows-x86` (a .zip); and the
# source package, made by `cpack --preset source`.
set(MIRRORSORT_MAINTAINER "the mirrorsort authors <mirrorsort@example.org>"
    CACHE STRING "Who answers for the packages, as Name <address>")
set(CPACK_PACKAGE_VENDOR "the mirrorsort authors")
set(CPACK_PACKAGE_CONTACT "${MIRRORSORT_MAINTAINER}")
set(CPACK_STRIP_FILES ON)

# A package's name says where it runs: mirrorsort-0.3.0-linux-x86_64.tar.gz.
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
else()
  set(CPACK_GENERATOR TGZ)
  string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" CPACK_SYSTEM_NAME)
  # The .tar.gz, unlike the .deb (whose licence is its copyright file), holds
  # README, NEWS and LICENSE at its top: cpack reads this file per generator.
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/package-generators.cmake)
  set(CPACK_MIRRORSORT_ARCHIVE_TEXTS ${CMAKE_CURRENT_BINARY_DIR}/archive-texts)
  foreach(text README.md NEWS.md LICENSE)
    configure_file(${text} ${CPACK_MIRRORSORT_ARCHIVE_TEXTS}/${text} COPYONLY)
  endforeach()
  # The .deb's dependencies are read from the binary by dpkg-shlibdeps: without
  # it a .deb would claim none, so none is made.
  find_program(MIRRORSORT_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(MIRRORSORT_DPKG_SHLIBDEPS)
    list(APPEND CPACK_GENERATOR DEB)
  else()
    message(STATUS "No dpkg-shlibdeps (package dpkg-dev): cpack makes no .deb")
  endif()
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_PACKAGE_DESCRIPTION
      "mirrorsort reads all of standard input as lines, sorts them in ascending\n\
unsigned byte order and writes them rearranged: output line i is sorted\n\
line i when i is even and sorted line n-1-i when i is odd.")
endif()

# The tree as committed: nothing a build, a benchmark or a fuzzer leaves.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME "${PROJECT_NAME}-${PROJECT_VERSION}")
# Patterns of whole paths, with no backslash, which CPackConfig.cmake would
# need doubled: a dot in the source folder's path stands for itself.
string(REGEX REPLACE "[.+*?()|$]" "[\\0]" source_root "${PROJECT_SOURCE_DIR}")
set(CPACK_SOURCE_IGNORE_FILES "^${source_root}/[.]git(/|$)" "^${source_root}/build(/|$)"
    "^${source_root}/bench/data(/|$)" "^${source_root}/CMakeUserPresets[.]json$"
    "/(crash|leak|timeout|oom|slow-unit)-[^/]*$")

include(CPack)
