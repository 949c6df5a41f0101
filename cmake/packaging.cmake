# Packages of what `cmake --install` installs, made by `cpack --preset release`
# (a .deb and a .tar.gz) and `cpack --preset windows-x86` (a .zip).
set(CPACK_PACKAGE_VENDOR "mirrorsort developers")
set(CPACK_PACKAGE_CONTACT "mirrorsort developers <mirrorsort@example.org>")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
else()
  set(CPACK_GENERATOR TGZ)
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

include(CPack)
