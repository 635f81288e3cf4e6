# Run by "cmake --install": writes the desktop entry with the program's path
# as installed, so that a prefix given only at install time (--prefix) is the
# one its Exec line names. DESTDIR is no part of that path.
# In: KDA_DESKTOP_IN, KDA_DESKTOP_OUT, KDA_BINDIR (relative to the prefix, or
# absolute).
set(_bindir "${KDA_BINDIR}")
if(NOT IS_ABSOLUTE "${_bindir}")
  set(_bindir "${CMAKE_INSTALL_PREFIX}/${_bindir}")
endif()
set(_program "${_bindir}/KDAssistant")
if(_program MATCHES "[\n\r]")
  message(FATAL_ERROR "A desktop entry cannot name a program whose path has a line break: ${_program}")
endif()

# Exec's own rules: '%' is doubled; a path with a reserved character is
# quoted, with '"', '`', '$' and '\' escaped inside the quotes. The entry's
# string escaping then doubles every backslash.
string(REPLACE "%" "%%" _exec "${_program}")
if(_exec MATCHES "[ \t\"'\\\\><~|&;$*?#()`]")
  string(REPLACE "\\" "\\\\" _exec "${_exec}")
  string(REPLACE "\"" "\\\"" _exec "${_exec}")
  string(REPLACE "`" "\\`" _exec "${_exec}")
  string(REPLACE "$" "\\$" _exec "${_exec}")
  set(_exec "\"${_exec}\"")
endif()
string(REPLACE "\\" "\\\\" KDA_DESKTOP_EXEC "${_exec}")
configure_file("${KDA_DESKTOP_IN}" "${KDA_DESKTOP_OUT}" @ONLY)
