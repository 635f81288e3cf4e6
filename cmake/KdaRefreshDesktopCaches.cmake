# Run last by "cmake --install": desktops read MIME types, their handlers and
# icons through caches, refreshed here when installing in place. A tree staged
# under DESTDIR is left alone: its package refreshes them where it lands.
# In: KDA_DATADIR (relative to the prefix, or absolute).
if(NOT "$ENV{DESTDIR}" STREQUAL "")
  return()
endif()
set(_data "${KDA_DATADIR}")
if(NOT IS_ABSOLUTE "${_data}")
  set(_data "${CMAKE_INSTALL_PREFIX}/${_data}")
endif()

function(_kda_refresh tool)
  find_program(_tool_path ${tool})
  if(NOT _tool_path)
    message(STATUS "Not refreshed (no ${tool}): ${ARGN}")
    return()
  endif()
  execute_process(COMMAND "${_tool_path}" ${ARGN} RESULT_VARIABLE _result)
  if(NOT _result EQUAL 0)
    message(WARNING "${tool} ${ARGN} failed (${_result}); the desktop may not know the new files until it runs")
  endif()
  unset(_tool_path CACHE)
endfunction()

_kda_refresh(update-mime-database "${_data}/mime")
_kda_refresh(update-desktop-database -q "${_data}/applications")
# Without a cache the icon folders are read directly; a stale one would hide
# the new icon.
if(EXISTS "${_data}/icons/hicolor/icon-theme.cache")
  _kda_refresh(gtk-update-icon-cache -q -t -f "${_data}/icons/hicolor")
endif()
