# Read by cpack for each generator it runs (CPACK_PROJECT_CONFIG_FILE).

# The packages are stamped with SOURCE_DATE_EPOCH (every file's time, and the
# .deb's own members), so that the same commit gives the same bytes. Unless
# the caller set it, it is the time of the commit the sources are at.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  find_program(SEQWARD2_GIT git)
  if(SEQWARD2_GIT)
    execute_process(
      COMMAND ${SEQWARD2_GIT} -C ${CPACK_SEQWARD2_SOURCE_DIR} log -1 --format=%ct
      OUTPUT_VARIABLE SEQWARD2_COMMIT_TIME
      OUTPUT_STRIP_TRAILING_WHITESPACE
      ERROR_QUIET)
  endif()
  if(SEQWARD2_COMMIT_TIME MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} ${SEQWARD2_COMMIT_TIME})
  else()
    string(TIMESTAMP SEQWARD2_NOW "%s" UTC)
    set(ENV{SOURCE_DATE_EPOCH} ${SEQWARD2_NOW})
    message(WARNING "${CPACK_SEQWARD2_SOURCE_DIR} is not a git checkout and SOURCE_DATE_EPOCH is not set: "
                    "the packages are stamped with the current time")
  endif()
endif()

if(CPACK_GENERATOR STREQUAL "DEB")
  # Each .deb's description begins with its own synopsis (packaging.cmake):
  # cpack would put the package's summary before it.
  unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
  find_program(SEQWARD2_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(SEQWARD2_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    message(WARNING "dpkg-shlibdeps not found (package dpkg-dev): the .deb lists no library dependencies")
  endif()
endif()
