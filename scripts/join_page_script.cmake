# cmake -DPARTS=a.js;b.js -DOUT=page.js -P join_page_script.cmake
#
# Joins the page script's sections, in the order given, into the one script the shell injects.
# Each section is a single statement of its own (a function scope called at once), so the join
# only has to keep one section from running into the next.

foreach(_var IN ITEMS PARTS OUT)
  if(NOT DEFINED ${_var} OR "${${_var}}" STREQUAL "")
    message(FATAL_ERROR "join_page_script: ${_var} is not set")
  endif()
endforeach()

set(_script "")
foreach(_part IN LISTS PARTS)
  if(NOT EXISTS "${_part}")
    message(FATAL_ERROR "join_page_script: ${_part} does not exist")
  endif()
  file(READ "${_part}" _text)
  # A section that does not end its statement would let the next section's opening parenthesis
  # call whatever the section's last expression gave; one that ends in a comment would hide the
  # next section's first line.
  string(STRIP "${_text}" _stripped)
  if(NOT _stripped MATCHES ";$")
    message(FATAL_ERROR "join_page_script: ${_part} does not end with a semicolon")
  endif()
  if(NOT _text MATCHES "\n$")
    string(APPEND _text "\n")
  endif()
  string(APPEND _script "${_text}")
endforeach()

file(WRITE "${OUT}" "${_script}")
