# Install rules and the packages made from them.
#
#   cmake --install build --prefix DIR     bin/seqward2, bin/seqward2-tree,
#                                          share/man/man1/{seqward2,seqward2-tree}.1.gz,
#                                          share/doc/seqward2/{changelog.gz,copyright}
#   cpack --config build/CPackConfig.cmake -G "TGZ;DEB"   (or: cd build && cpack)
#
# The .tar.gz and the .deb hold the same files: the packages are made from
# these install rules and nothing else. The documentation is installed as
# Debian lays it out: manual pages and the changelog gzipped, the licence as
# a machine-readable copyright file.
include(GNUInstallDirs)

install(TARGETS seqward2 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# gzip -n leaves the file's name and time out of the gzip header, so the same
# text always gives the same bytes; -9 is what Debian's own tools use.
find_program(SEQWARD2_GZIP gzip HINTS "$ENV{ProgramFiles}/Git/usr/bin")
if(NOT SEQWARD2_GZIP)
  message(FATAL_ERROR "gzip not found: the manual pages and the changelog are installed gzipped")
endif()

# seqward2_gzip(SOURCE OUTPUT): OUTPUT (a path in the build tree ending in
# .gz) is SOURCE gzipped, remade when SOURCE changes.
function(seqward2_gzip source output)
  string(REGEX REPLACE "\\.gz$" "" plain ${output})
  get_filename_component(dir ${output} DIRECTORY)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${plain}
    COMMAND ${SEQWARD2_GZIP} -9nf ${plain}
    DEPENDS ${source}
    COMMENT "Compressing ${output}"
    VERBATIM)
endfunction()

# Every manual page in man/, whatever command it documents: a page added
# there is installed and packaged with no change here.
file(GLOB SEQWARD2_MAN_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/*.1)
# The tree check is not installed on Windows (see below), nor its page.
if(WIN32)
  list(FILTER SEQWARD2_MAN_SOURCES EXCLUDE REGEX "/seqward2-tree\\.1$")
endif()
set(SEQWARD2_MAN_PAGES "")
foreach(source IN LISTS SEQWARD2_MAN_SOURCES)
  get_filename_component(name ${source} NAME)
  set(page ${CMAKE_CURRENT_BINARY_DIR}/man/${name}.gz)
  seqward2_gzip(${source} ${page})
  list(APPEND SEQWARD2_MAN_PAGES ${page})
endforeach()
install(FILES ${SEQWARD2_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The release notes, in the format of a Debian changelog. The newest entry
# must be for the version being built.
set(SEQWARD2_CHANGELOG ${PROJECT_SOURCE_DIR}/packaging/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${SEQWARD2_CHANGELOG})
file(STRINGS ${SEQWARD2_CHANGELOG} SEQWARD2_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT SEQWARD2_CHANGELOG_TOP MATCHES "^seqward2 \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog: the newest entry is not for version ${PROJECT_VERSION}: ${SEQWARD2_CHANGELOG_TOP}")
endif()
set(SEQWARD2_DOC_BUILD_DIR ${CMAKE_CURRENT_BINARY_DIR}/doc)
seqward2_gzip(${SEQWARD2_CHANGELOG} ${SEQWARD2_DOC_BUILD_DIR}/changelog.gz)

# The licence as Debian's copyright file, made from LICENSE.
add_custom_command(
  OUTPUT ${SEQWARD2_DOC_BUILD_DIR}/copyright
  COMMAND ${CMAKE_COMMAND} -DLICENSE=${PROJECT_SOURCE_DIR}/LICENSE
          -DOUTPUT=${SEQWARD2_DOC_BUILD_DIR}/copyright -P ${CMAKE_CURRENT_LIST_DIR}/debian-copyright.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE ${CMAKE_CURRENT_LIST_DIR}/debian-copyright.cmake
  COMMENT "Writing ${SEQWARD2_DOC_BUILD_DIR}/copyright"
  VERBATIM)

add_custom_target(seqward2_docs ALL DEPENDS
  ${SEQWARD2_MAN_PAGES} ${SEQWARD2_DOC_BUILD_DIR}/changelog.gz ${SEQWARD2_DOC_BUILD_DIR}/copyright)
install(FILES ${SEQWARD2_DOC_BUILD_DIR}/changelog.gz ${SEQWARD2_DOC_BUILD_DIR}/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The package's maintainer. The project has no mail box of its own: the
# address is one that takes no mail, and a packager who takes the package
# into an archive sets their own.
set(SEQWARD2_PACKAGE_MAINTAINER "seqward2 project <noreply@seqward2.invalid>"
    CACHE STRING "Maintainer of the packages: \"Name <address>\"")

# The tree check, a POSIX shell script that runs seqward2 over many files
# (with GNU parallel, else xargs). Not for Windows builds: it needs sh, find
# and perl.
if(NOT WIN32)
  install(PROGRAMS ${PROJECT_SOURCE_DIR}/tools/seqward2-tree DESTINATION ${CMAKE_INSTALL_BINDIR})
  # It runs without GNU parallel (through xargs), but with it by default.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS parallel)
endif()

set(CPACK_PACKAGE_NAME seqward2)
set(CPACK_PACKAGE_VENDOR "the seqward2 project")
set(CPACK_PACKAGE_CONTACT ${SEQWARD2_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The package's synopsis (under 80 characters) and its long description,
# wrapped as a Debian control file wants it: cpack puts a blank before each
# line and writes an empty line as " .".
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "reports the ANSI escape sequences and key reassignments in a file")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "seqward2 inspects a text or display file for ANSI escape sequences\n"
    "before it is shown on a console. It reports every sequence in plain\n"
    "words, decodes each keyboard key reassignment into the key and the text\n"
    "it would type, prints totals and ends with a status a script can test:\n"
    "0 clean, 3 escape sequences, 4 key reassignments.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR "TGZ;DEB")
endif()

set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${SEQWARD2_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The package's library dependencies are worked out by dpkg-shlibdeps when
# cpack runs (see packaging-config.cmake), as dpkg-dev may be installed only
# after the build was configured.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/packaging-config.cmake)
# packaging-config.cmake takes the packages' time stamp from this tree's
# commit; reproducible-packages.cmake writes the .tar.gz and the .deb again
# so that nothing else of the build machine is in them.
set(CPACK_SEQWARD2_SOURCE_DIR ${PROJECT_SOURCE_DIR})
if(NOT WIN32)
  set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/reproducible-packages.cmake)
endif()

include(CPack)
