# Checks the documents as installed under PREFIX: each compressed one is a gzip stream made with
# -n (no file name, no time stamp), as Debian asks so that a rebuild gives the same bytes.
#   cmake -DPREFIX=<folder> -DFILES=<path under PREFIX>|... -P check-compressed.cmake
string(REPLACE "|" ";" files "${FILES}")
foreach(name IN LISTS files)
  set(file "${PREFIX}/${name}")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "${name}: not installed")
  endif()
  file(READ "${file}" header LIMIT 8 HEX)
  string(SUBSTRING "${header}" 0 6 magic)     # 1f 8b, then 08 (deflate)
  string(SUBSTRING "${header}" 6 2 flags)     # bit 3: the original file name follows
  string(SUBSTRING "${header}" 8 8 mtime)
  if(NOT magic STREQUAL "1f8b08")
    message(FATAL_ERROR "${name}: not gzip data")
  endif()
  math(EXPR has_name "0x${flags} & 8")
  if(has_name OR NOT mtime STREQUAL "00000000")
    message(FATAL_ERROR "${name}: carries a file name or time stamp (compress with gzip -9n)")
  endif()
endforeach()
message(STATUS "${FILES}: gzip -n streams")
