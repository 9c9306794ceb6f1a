# Read by cpack for each generator it runs (CPACK_PROJECT_CONFIG_FILE).
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(SEQWARD2_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(SEQWARD2_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    message(WARNING "dpkg-shlibdeps not found (package dpkg-dev): the .deb lists no library dependencies")
  endif()
endif()
