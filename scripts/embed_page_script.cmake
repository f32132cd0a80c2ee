# cmake -DIN=page.js -DOUT=page_script.h -DPLATFORM_DOMAIN=example.org -P embed_page_script.cmake
#
# Writes the page script as a C++ raw string literal with the platform domain filled in.
# Fails instead of writing a header that would not compile or would carry the wrong text.

foreach(_var IN ITEMS IN OUT PLATFORM_DOMAIN)
  if(NOT DEFINED ${_var} OR "${${_var}}" STREQUAL "")
    message(FATAL_ERROR "embed_page_script: ${_var} is not set")
  endif()
endforeach()

# The domain lands inside a JavaScript string literal: allow host-name characters only.
if(NOT PLATFORM_DOMAIN MATCHES "^[a-z0-9]([a-z0-9.-]*[a-z0-9])?$")
  message(FATAL_ERROR "embed_page_script: unusable platform domain '${PLATFORM_DOMAIN}'")
endif()

set(_placeholder "@VELUN_PLATFORM_DOMAIN@")
set(_delimiter "VLPAGE")

file(READ "${IN}" _script)
string(FIND "${_script}" "${_placeholder}" _at)
if(_at EQUAL -1)
  message(FATAL_ERROR "embed_page_script: ${IN} has no ${_placeholder} placeholder")
endif()
string(REPLACE "${_placeholder}" "${PLATFORM_DOMAIN}" _script "${_script}")

string(FIND "${_script}" ")${_delimiter}\"" _at)
if(NOT _at EQUAL -1)
  message(FATAL_ERROR
    "embed_page_script: ${IN} contains the raw-string terminator )${_delimiter}\"; "
    "choose another delimiter in embed_page_script.cmake")
endif()

set(_header "#pragma once
// Generated from the joined page script by scripts/embed_page_script.cmake. Do not edit.

#include <string_view>

namespace velun::scripts {

// The page script injected into every main-frame document at document start.
inline constexpr std::string_view PAGE_SCRIPT = R\"${_delimiter}(${_script})${_delimiter}\";

}  // namespace velun::scripts
")

file(WRITE "${OUT}" "${_header}")
