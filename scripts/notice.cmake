# Writes NOTICE.txt from its template: @version@ becomes the launcher's version and each
# @deb:PACKAGE@ the version of that Debian package as installed, the one the build links against.
# Run by the build: cmake -DIN=template -DOUT=file -DVERSION=x.y.z -P notice.cmake
file(READ "${IN}" text)
string(REPLACE "@version@" "${VERSION}" text "${text}")
string(REGEX MATCHALL "@deb:[a-z0-9.+-]+@" tokens "${text}")
list(REMOVE_DUPLICATES tokens)
foreach(token IN LISTS tokens)
  string(REGEX REPLACE "^@deb:(.*)@$" "\\1" package "${token}")
  execute_process(COMMAND dpkg-query -W -f=\${Version} ${package}
    OUTPUT_VARIABLE version RESULT_VARIABLE failed ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(failed OR version STREQUAL "")
    set(version "unknown (package not installed)")
  endif()
  string(REPLACE "${token}" "${version}" text "${text}")
endforeach()
file(WRITE "${OUT}.tmp" "${text}")
file(RENAME "${OUT}.tmp" "${OUT}")
