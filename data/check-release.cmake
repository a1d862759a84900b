# Checks that a release carries one version everywhere:
#   cmake -DVERSION=<x.y.z> -DMETAINFO=<file> -DCHANGELOG=<file> -DMANUAL=<file> -P check-release.cmake
set(failures)

# The latest release is the first one listed.
file(READ "${METAINFO}" metainfo)
if(NOT metainfo MATCHES "<release[^>]* version=\"([^\"]*)\"")
  list(APPEND failures "${METAINFO}: no release listed")
elseif(NOT CMAKE_MATCH_1 STREQUAL VERSION)
  list(APPEND failures "${METAINFO}: latest release ${CMAKE_MATCH_1}")
endif()

# The latest entry is the first line: "ostrivel (<version>-<revision>) <distribution>; ...".
file(STRINGS "${CHANGELOG}" changelog LIMIT_COUNT 1)
if(NOT changelog MATCHES "^ostrivel \\(([^)]*)-[0-9]+\\) ")
  list(APPEND failures "${CHANGELOG}: latest entry \"${changelog}\" has no Debian revision")
elseif(NOT CMAKE_MATCH_1 STREQUAL VERSION)
  list(APPEND failures "${CHANGELOG}: latest entry for version ${CMAKE_MATCH_1}")
endif()

file(STRINGS "${MANUAL}" title REGEX "^\\.TH ")
if(NOT title MATCHES "\"Ostrivel ([^\"]*)\"" OR NOT CMAKE_MATCH_1 STREQUAL VERSION)
  list(APPEND failures "${MANUAL}: title line \"${title}\"")
endif()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "Not version ${VERSION}:\n  ${text}")
endif()
message(STATUS "version ${VERSION} everywhere")
