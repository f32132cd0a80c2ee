# cmake -DINPUT=file -DOUTPUT=header -DNAME=identifier -DNAMESPACE=ns [-DREPLACE_FROM=x -DREPLACE_TO=y] -P embed_text.cmake
# Writes the file's text as a string_view constant. The text is written as a byte array, so no
# content of the file can end the literal early.
file(READ "${INPUT}" _text)
if(DEFINED REPLACE_FROM)
  string(REPLACE "${REPLACE_FROM}" "${REPLACE_TO}" _text "${_text}")
endif()
file(WRITE "${OUTPUT}.tmp.txt" "${_text}")
file(READ "${OUTPUT}.tmp.txt" _hex HEX)
file(REMOVE "${OUTPUT}.tmp.txt")
string(LENGTH "${_hex}" _len)
math(EXPR _bytes "${_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," _arr "${_hex}")
file(WRITE "${OUTPUT}" "#pragma once\n// Generated from ${INPUT}.\n#include <string_view>\nnamespace ${NAMESPACE} {\ninline constexpr char ${NAME}_DATA[] = {${_arr} '\\0'};\ninline constexpr std::string_view ${NAME}{${NAME}_DATA, ${_bytes}};\n}\n")
