# Read by cpack once per generator, with the variables of its config file.
# The source package's config lists the source tree as its one directory.
if(CPACK_GENERATOR STREQUAL "TGZ" AND NOT CPACK_INSTALLED_DIRECTORIES)
  set(CPACK_INSTALLED_DIRECTORIES "${CPACK_MIRRORSORT_ARCHIVE_TEXTS};.")
endif()
