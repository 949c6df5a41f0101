# What is installed beside the program. On Windows, a folder of text files a
# user opens with a double click; elsewhere the compressed manual page and,
# where a Debian package keeps them, the licence and the release notes.
if(WIN32)
  configure_file(doc/windows-readme.txt.in README.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(NEWS.md NEWS.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(LICENSE LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  set(windows_texts README.txt NEWS.txt LICENSE.txt)
  # No man there: the manual goes as the text man would show.
  find_program(MIRRORSORT_GROFF groff)
  if(MIRRORSORT_GROFF)
    execute_process(COMMAND ${MIRRORSORT_GROFF} -man -Tascii -P-cbou
                            ${CMAKE_CURRENT_BINARY_DIR}/mirrorsort.1
                    OUTPUT_VARIABLE manual COMMAND_ERROR_IS_FATAL ANY)
    string(REPLACE "\n" "\r\n" manual "${manual}")
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/MANUAL.txt "${manual}")
    list(APPEND windows_texts MANUAL.txt)
  else()
    message(STATUS "No groff (package groff-base): the .zip has no MANUAL.txt")
  endif()
  list(TRANSFORM windows_texts PREPEND ${CMAKE_CURRENT_BINARY_DIR}/)
  install(TARGETS mirrorsort RUNTIME DESTINATION .)
  install(FILES ${windows_texts} DESTINATION .)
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
