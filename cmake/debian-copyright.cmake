# Writes the licence in Debian's machine-readable copyright format, from the
# LICENSE file of the source tree, so that the two never disagree.
#
#   cmake -DLICENSE=LICENSE -DOUTPUT=copyright -P debian-copyright.cmake
#
# LICENSE is the MIT licence (Debian's name for this text is "Expat"): a
# title line, the "Copyright (c) YEAR HOLDER" line, then the licence text.
if(NOT DEFINED LICENSE OR NOT DEFINED OUTPUT)
  message(FATAL_ERROR "usage: cmake -DLICENSE=FILE -DOUTPUT=FILE -P debian-copyright.cmake")
endif()

file(STRINGS ${LICENSE} lines)
set(holder "")
set(text "")
foreach(line IN LISTS lines)
  if(holder STREQUAL "")
    if(line MATCHES "^Copyright \\(c\\) (.+)$")
      set(holder ${CMAKE_MATCH_1})
    endif()
  elseif(line STREQUAL "")
    # A blank line of the text is a line holding one full stop in the field.
    if(NOT text STREQUAL "")
      string(APPEND text " .\n")
    endif()
  else()
    string(APPEND text " ${line}\n")
  endif()
endforeach()
if(holder STREQUAL "" OR text STREQUAL "")
  message(FATAL_ERROR "${LICENSE}: no \"Copyright (c) ...\" line followed by the licence text")
endif()

file(WRITE ${OUTPUT}.tmp
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: seqward2\n"
  "\n"
  "Files: *\n"
  "Copyright: ${holder}\n"
  "License: Expat\n"
  "${text}")
# Replaced only when it changed, so that an unchanged LICENSE leaves the file,
# and what is made from it, as it was.
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
