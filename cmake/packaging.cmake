# Install rules and the packages made from them.
#
#   cmake --install build --prefix DIR     bin/seqward2, bin/seqward2-tree,
#                                          share/man/man1/seqward2.1, seqward2-tree.1
#   cpack --config build/CPackConfig.cmake -G "TGZ;DEB"   (or: cd build && cpack)
#
# The .tar.gz and the .deb hold the same files: the packages are made from
# these install rules and nothing else.
include(GNUInstallDirs)

install(TARGETS seqward2 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/man/seqward2.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The tree check, a POSIX shell script that runs seqward2 over many files
# (with GNU parallel, else xargs). Not for Windows builds: it needs sh, find
# and perl.
if(NOT WIN32)
  install(PROGRAMS ${PROJECT_SOURCE_DIR}/tools/seqward2-tree DESTINATION ${CMAKE_INSTALL_BINDIR})
  # It runs without GNU parallel (through xargs), but with it by default.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS parallel)
endif()

# The tree check's manual page.
if(NOT WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/man/seqward2-tree.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

set(CPACK_PACKAGE_NAME seqward2)
set(CPACK_PACKAGE_VENDOR "the seqward2 project")
set(CPACK_PACKAGE_CONTACT "seqward2 project")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "reports the ANSI escape sequences and key reassignments in a file")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "seqward2 inspects a text or display file for ANSI escape sequences before it is shown on a console. "
    "It reports every sequence in plain words, decodes each keyboard key reassignment into the key and the "
    "text it would type, prints totals and ends with a status a script can test: 0 clean, 3 escape "
    "sequences, 4 key reassignments.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR "TGZ;DEB")
endif()

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "seqward2 project")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The package's library dependencies are worked out by dpkg-shlibdeps when
# cpack runs (see packaging-config.cmake), as dpkg-dev may be installed only
# after the build was configured.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/packaging-config.cmake)

include(CPack)
