# What is installed beside the program. On Windows, a folder: the exe and
# the README beside it, as text; elsewhere the compressed manual page and,
# where a Debian package keeps them, the licence and the release notes.
if(WIN32)
  configure_file(README.md README.txt @ONLY NEWLINE_STYLE CRLF)
  install(TARGETS mirrorsort RUNTIME DESTINATION .)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt DESTINATION .)
else()
  # gzip -9n, as Debian compresses: no name or time inside, the same bytes
  # from every build.
  find_program(MIRRORSORT_GZIP gzip REQUIRED)
  add_custom_command(OUTPUT mirrorsort.1.gz
                     COMMAND ${MIRRORSORT_GZIP} -9nkf mirrorsort.1
                     DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/mirrorsort.1 VERBATIM)
  add_custom_command(OUTPUT changelog.gz
                     COMMAND awk -v "maintainer=${MIRRORSORT_MAINTAINER}" -v output=changelog
                             -f ${CMAKE_CURRENT_SOURCE_DIR}/cmake/changelog.awk
                             ${CMAKE_CURRENT_SOURCE_DIR}/NEWS.md
                     COMMAND ${MIRRORSORT_GZIP} -9nf changelog
                     DEPENDS NEWS.md cmake/changelog.awk VERBATIM)
  add_custom_target(documents ALL DEPENDS mirrorsort.1.gz changelog.gz)
  install(TARGETS mirrorsort RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/mirrorsort.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES doc/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
