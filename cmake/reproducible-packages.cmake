# Run by cpack after it made each package (CPACK_POST_BUILD_SCRIPTS): packs
# the .tar.gz and the .deb again so that the same sources give the same
# bytes, whatever file system the build tree is on.
#
# cpack stamps every entry with SOURCE_DATE_EPOCH and makes root the owner,
# but three things of its output still come from the build machine:
# - the .tar.gz lists each directory's entries in the order the file system
#   returns them, which differs between file systems (hash order, creation
#   order);
# - the .deb's Installed-Size adds up the sizes of the directories too, which
#   are 4096 bytes on one file system and a few dozen on another;
# - the directories it makes take the builder's umask (rwx------ under
#   umask 077, which would also make /usr/share/man unreadable to users).
# So the .tar.gz is written again with GNU tar, sorted by name, with the
# usual modes (directories and programs rwxr-xr-x, other files rw-r--r--),
# and the .deb again with dpkg-deb, which sorts by name and clamps times to
# SOURCE_DATE_EPOCH, after its directories are made rwxr-xr-x and
# Installed-Size is worked out from the files alone.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is not set (packaging-config.cmake sets it from the commit time)")
endif()
set(epoch $ENV{SOURCE_DATE_EPOCH})

# run(COMMAND...): runs the command, stops cpack if it fails.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " shown "${ARGN}")
    message(FATAL_ERROR "${shown}: ${status}")
  endif()
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  set(work ${package}.repack)
  file(REMOVE_RECURSE ${work})
  file(MAKE_DIRECTORY ${work})

  if(package MATCHES "\\.tar\\.gz$")
    find_program(SEQWARD2_TAR NAMES gtar tar)
    find_program(SEQWARD2_GZIP gzip)
    if(NOT SEQWARD2_TAR OR NOT SEQWARD2_GZIP)
      message(FATAL_ERROR "GNU tar and gzip are needed to write ${package}")
    endif()
    run(${SEQWARD2_TAR} -xzf ${package} -C ${work})
    file(GLOB tops RELATIVE ${work} ${work}/*)
    list(SORT tops)
    # gzip -n: no name or time in the gzip header.
    execute_process(
      COMMAND ${SEQWARD2_TAR} -C ${work} --sort=name --format=gnu --mtime=@${epoch}
              --owner=0 --group=0 --numeric-owner --mode=u+rwX,go+rX,go-w -cf - -- ${tops}
      COMMAND ${SEQWARD2_GZIP} -9n
      OUTPUT_FILE ${package}
      RESULTS_VARIABLE statuses)
    if(NOT statuses STREQUAL "0;0")
      message(FATAL_ERROR "writing ${package}: tar and gzip ended with ${statuses}")
    endif()

  elseif(package MATCHES "\\.deb$")
    find_program(SEQWARD2_DPKG_DEB dpkg-deb)
    if(NOT SEQWARD2_DPKG_DEB)
      message(FATAL_ERROR "dpkg-deb (package dpkg) is needed to write ${package}")
    endif()
    set(tree ${work}/tree)
    run(${SEQWARD2_DPKG_DEB} --raw-extract ${package} ${tree})

    # Installed-Size in KiB, as dpkg-gencontrol reckons it: each file rounded
    # up to a KiB, and a KiB for each directory (the top one too) and link.
    set(dir_mode OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    file(CHMOD ${tree} PERMISSIONS ${dir_mode})
    file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE ${tree} ${tree}/*)
    set(kib 1)
    foreach(entry IN LISTS entries)
      if(IS_DIRECTORY ${tree}/${entry} AND NOT IS_SYMLINK ${tree}/${entry})
        file(CHMOD ${tree}/${entry} PERMISSIONS ${dir_mode})
      endif()
      if(entry MATCHES "^DEBIAN(/|$)")
        continue()
      elseif(IS_SYMLINK ${tree}/${entry} OR IS_DIRECTORY ${tree}/${entry})
        math(EXPR kib "${kib} + 1")
      else()
        file(SIZE ${tree}/${entry} bytes)
        math(EXPR kib "${kib} + (${bytes} + 1023) / 1024")
      endif()
    endforeach()
    # A package with a triggers file lets dpkg run ldconfig once, as Debian
    # does: the maintainer scripts cpack writes only to call it go.
    if(EXISTS ${tree}/DEBIAN/triggers)
      foreach(script postinst postrm)
        if(EXISTS ${tree}/DEBIAN/${script})
          file(READ ${tree}/DEBIAN/${script} text)
          string(REGEX REPLACE "[ \t\n]+" " " text "${text}")
          if(text MATCHES "^#!/bin/sh set -e if \\[ \"\\$1\" = \"[a-z]+\" \\]; then ldconfig fi ?$")
            file(REMOVE ${tree}/DEBIAN/${script})
          else()
            message(FATAL_ERROR "${package}: ${script} does more than call ldconfig: ${text}")
          endif()
        endif()
      endforeach()
    endif()
    file(READ ${tree}/DEBIAN/control control)
    string(REGEX REPLACE "\nInstalled-Size: [0-9]+\n" "\nInstalled-Size: ${kib}\n" sized "${control}")
    if(sized STREQUAL control AND NOT control MATCHES "\nInstalled-Size: ${kib}\n")
      message(FATAL_ERROR "${package}: no Installed-Size line in its control file")
    endif()
    file(WRITE ${tree}/DEBIAN/control "${sized}")

    file(REMOVE ${package})
    run(${SEQWARD2_DPKG_DEB} --root-owner-group -Zgzip -z9 --build ${tree} ${package})
  endif()

  file(REMOVE_RECURSE ${work})
endforeach()
