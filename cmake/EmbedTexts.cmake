# Turns a numbered-text table (id TAB text, UTF-8, one per line, '#' comments)
# into a C++ source that registers the table with the runtime at start-up.
# Escapes in the text column: \t, \n and \\. An optional third column (after
# another TAB) is a note for the table's readers, such as "ours" marking a
# text we wrote ourselves; it is not compiled in.
file(STRINGS ${IN} lines ENCODING UTF-8)
set(body "")
foreach(line IN LISTS lines)
  if(line MATCHES "^#" OR line STREQUAL "")
    continue()
  endif()
  if(NOT line MATCHES "^([0-9]+)\t([^\t]*)(\t[^\t]*)?$")
    message(FATAL_ERROR "${IN}: malformed line: ${line}")
  endif()
  set(id ${CMAKE_MATCH_1})
  set(text "${CMAKE_MATCH_2}")
  # Emit the text as hex bytes so no escaping of the C++ literal can go wrong;
  # the table's own escapes are resolved by the runtime loader.
  string(HEX "${text}" hex)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  string(APPEND body "  {${id}, \"${escaped}\"},\n")
endforeach()
file(WRITE ${OUT}.tmp "// Generated from ${IN}; do not edit.\n#include \"rtl/texts.h\"\nnamespace {\nconst rtl::TextEntry entries[] = {\n${body}};\nconst rtl::TextTableRegistration reg(\"${STEM}\", entries, sizeof entries / sizeof entries[0]);\n}\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
