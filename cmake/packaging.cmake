# Install rules and the packages made from them.
#
#   cmake --install build --prefix DIR     bin/seqward2, bin/seqward2-tree,
#                                          share/man/man1/{seqward2,seqward2-tree}.1.gz,
#                                          share/doc/seqward2/{changelog.gz,copyright};
#                                          lib/libseqward2.so.2*, lib/python3/dist-packages/seqward2.py,
#                                          share/doc/libseqward2-2/...;
#                                          include/seqward2.h, lib/libseqward2.{a,so},
#                                          lib/pkgconfig/seqward2.pc, share/man/man3/libseqward2.3.gz,
#                                          share/doc/libseqward2-dev/...
#   cpack --config build/CPackConfig.cmake -G "TGZ;DEB"   (or: cd build && cpack)
#
# The .tar.gz holds every file; the .debs split them as Debian does, from the
# same install rules and nothing else: the tool (seqward2), the shared
# library with its Python binding (libseqward2-2, after its soname), and what
# programs are built with (libseqward2-dev). The documentation is installed
# as Debian lays it out: manual pages and the changelog gzipped, the licence
# as a machine-readable copyright file, in each package's own doc directory.
include(GNUInstallDirs)

# The packages, by install component.
set(SEQWARD2_TOOL_PACKAGE seqward2)
set(SEQWARD2_PYTHON_PACKAGE python3-seqward2)
set(SEQWARD2_LIBRARY_PACKAGE libseqward2-${PROJECT_VERSION_MAJOR})
set(SEQWARD2_DEV_PACKAGE libseqward2-dev)

install(TARGETS seqward2 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
if(TARGET seqward2shared)
  install(TARGETS seqward2shared
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT development)
  # The Python binding loads the shared library: it is installed with it,
  # where Debian's python3 finds modules, and packaged on its own as Debian
  # packages Python modules.
  set(SEQWARD2_PYTHON_DIR ${CMAKE_INSTALL_LIBDIR}/python3/dist-packages)
  install(FILES ${PROJECT_SOURCE_DIR}/python/seqward2.py DESTINATION ${SEQWARD2_PYTHON_DIR} COMPONENT python)
endif()
install(TARGETS seqward2static ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/include/seqward2.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
# pkg-config --cflags --libs seqward2 (--static for the static library, with
# the C++ runtime it needs). Its paths are relative to its own place, so it
# is the same file for every architecture: it goes in share/pkgconfig.
set(SEQWARD2_PC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/pkgconfig)
file(RELATIVE_PATH SEQWARD2_PC_TO_PREFIX /prefix/${SEQWARD2_PC_DIR} /prefix)
configure_file(${PROJECT_SOURCE_DIR}/packaging/seqward2.pc.in ${CMAKE_CURRENT_BINARY_DIR}/seqward2.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/seqward2.pc DESTINATION ${SEQWARD2_PC_DIR}
        COMPONENT development)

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

# Every manual page of commands in man/ (section 1): a page added there is
# installed and packaged with the tool with no change here. The library's
# page (section 3) goes with what programs are built with.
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
install(FILES ${SEQWARD2_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)
file(GLOB SEQWARD2_MAN3_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/*.3)
foreach(source IN LISTS SEQWARD2_MAN3_SOURCES)
  get_filename_component(name ${source} NAME)
  set(page ${CMAKE_CURRENT_BINARY_DIR}/man/${name}.gz)
  seqward2_gzip(${source} ${page})
  list(APPEND SEQWARD2_MAN_PAGES ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT development)
endforeach()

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
# Each package has its own copy, as Debian wants (share/doc/PACKAGE).
install(FILES ${SEQWARD2_DOC_BUILD_DIR}/changelog.gz ${SEQWARD2_DOC_BUILD_DIR}/copyright
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${SEQWARD2_TOOL_PACKAGE} COMPONENT tool)
if(TARGET seqward2shared)
  install(FILES ${SEQWARD2_DOC_BUILD_DIR}/changelog.gz ${SEQWARD2_DOC_BUILD_DIR}/copyright
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${SEQWARD2_LIBRARY_PACKAGE} COMPONENT library)
  install(FILES ${SEQWARD2_DOC_BUILD_DIR}/changelog.gz ${SEQWARD2_DOC_BUILD_DIR}/copyright
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${SEQWARD2_PYTHON_PACKAGE} COMPONENT python)
endif()
install(FILES ${SEQWARD2_DOC_BUILD_DIR}/changelog.gz ${SEQWARD2_DOC_BUILD_DIR}/copyright
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${SEQWARD2_DEV_PACKAGE} COMPONENT development)

# The package's maintainer. The project has no mail box of its own: the
# address is one that takes no mail, and a packager who takes the package
# into an archive sets their own.
set(SEQWARD2_PACKAGE_MAINTAINER "seqward2 project <noreply@seqward2.invalid>"
    CACHE STRING "Maintainer of the packages: \"Name <address>\"")

# The tree check, a POSIX shell script that runs seqward2 over many files
# (with GNU parallel, else xargs). Not for Windows builds: it needs sh, find
# and perl.
if(NOT WIN32)
  install(PROGRAMS ${PROJECT_SOURCE_DIR}/tools/seqward2-tree DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
  # It runs without GNU parallel (through xargs), but with it by default.
  set(CPACK_DEBIAN_TOOL_PACKAGE_RECOMMENDS parallel)
endif()

# The project's home page, where a build is given one: the tree check's SARIF
# logs name it as the tool's informationUri (it reads share/seqward2/home-page
# beside its bin/). Empty by default: no address is made up.
set(SEQWARD2_HOME_PAGE "" CACHE STRING "The project's home page, named in the tree check's SARIF logs (none when empty)")
if(NOT WIN32 AND NOT SEQWARD2_HOME_PAGE STREQUAL "")
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/home-page "${SEQWARD2_HOME_PAGE}\n")
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/home-page DESTINATION ${CMAKE_INSTALL_DATADIR}/seqward2 COMPONENT tool)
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
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# One .deb for each component; the archives hold everything.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_TOOL_PACKAGE_NAME ${SEQWARD2_TOOL_PACKAGE})
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME ${SEQWARD2_LIBRARY_PACKAGE})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${SEQWARD2_DEV_PACKAGE})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME ${SEQWARD2_PYTHON_PACKAGE})
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3, ${SEQWARD2_LIBRARY_PACKAGE} (>= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS library)
# The library's shlibs file (programs built against it depend on this
# version or later) and the ldconfig trigger, as Debian's own tools write
# them.
set(SEQWARD2_CONTROL_DIR ${CMAKE_CURRENT_BINARY_DIR}/debian-library)
file(WRITE ${SEQWARD2_CONTROL_DIR}/shlibs
     "libseqward2 ${PROJECT_VERSION_MAJOR} ${SEQWARD2_LIBRARY_PACKAGE} (>= ${PROJECT_VERSION})\n")
file(WRITE ${SEQWARD2_CONTROL_DIR}/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${SEQWARD2_CONTROL_DIR}/shlibs ${SEQWARD2_CONTROL_DIR}/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Each package's synopsis and its long description.
# (packaging-config.cmake keeps cpack from putting the package's summary
# before each: every description here begins with its own.)
string(CONCAT CPACK_DEBIAN_TOOL_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\n" "${CPACK_PACKAGE_DESCRIPTION}")
string(CONCAT CPACK_DEBIAN_LIBRARY_DESCRIPTION
    "library of the seqward2 escape sequence readings\n"
    "libseqward2 reads text in pieces of any size and calls back with each\n"
    "escape sequence, key reassignment and terminal string it finds, with\n"
    "its position, severity and decoded text, as seqward2's JSON report\n"
    "gives them, and renders outside bytes safely for a terminal.")
string(CONCAT CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
    "development files of the seqward2 escape sequence readings\n"
    "The C header, the static library, the pkg-config file and the manual\n"
    "page libseqward2(3), for programs that use libseqward2 to find escape\n"
    "sequences and key reassignments in text before it is shown.")
string(CONCAT CPACK_DEBIAN_PYTHON_DESCRIPTION
    "Python 3 module of the seqward2 escape sequence readings\n"
    "The module seqward2 gives the findings of libseqward2 (escape\n"
    "sequences, key reassignments, terminal strings) as dicts with the\n"
    "field names of seqward2's JSON report, scanning bytes whole or in\n"
    "pieces, and the safe rendering of outside bytes.")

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
