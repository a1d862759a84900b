# Run by CPack on the staged files just before the package is made. Every ELF file the install
# put there (programs wherever they live, shared libraries, plug-ins) is stripped as Debian's
# own tools strip them: no symbols beyond those needed for linking, and without the .comment
# and .note sections that a plain strip keeps.
if(NOT CPACK_OSTRIVEL_STRIP)
  message(FATAL_ERROR "no strip program: configure with a toolchain that has one")
endif()
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(file IN LISTS staged)
  if(IS_SYMLINK "${file}")
    continue()
  endif()
  file(READ "${file}" magic LIMIT 4 HEX)
  if(NOT magic STREQUAL "7f454c46")
    continue()
  endif()
  execute_process(
    COMMAND "${CPACK_OSTRIVEL_STRIP}" --strip-unneeded
            --remove-section=.comment --remove-section=.note "${file}"
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "cannot strip ${file}")
  endif()
endforeach()
