# kda_add_library(<name> [DEPS <targets>...] [QT])
# Builds libs/<name> from the sources found in source/ (and source/linux/),
# with public/ (and public/linux/) as its public include folders.
function(kda_add_library name)
  cmake_parse_arguments(ARG "QT" "" "DEPS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/source/*.cpp"
       "${CMAKE_CURRENT_SOURCE_DIR}/source/linux/*.cpp")
  file(GLOB _headers CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/public/*.h"
       "${CMAKE_CURRENT_SOURCE_DIR}/public/linux/*.h"
       "${CMAKE_CURRENT_SOURCE_DIR}/source/*.h"
       "${CMAKE_CURRENT_SOURCE_DIR}/source/linux/*.h")
  set(_includes "${CMAKE_CURRENT_SOURCE_DIR}/public")
  if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/public/linux")
    list(APPEND _includes "${CMAKE_CURRENT_SOURCE_DIR}/public/linux")
  endif()
  if(_sources)
    add_library(${name} STATIC ${_sources} ${_headers})
    target_include_directories(${name} PUBLIC ${_includes}
      PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/source")
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    if(ARG_QT)
      set_target_properties(${name} PROPERTIES AUTOMOC ON AUTORCC ON)
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${_includes})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# kda_add_test(<name> DEPS <targets>... [SERIAL <regex>])
# One test program per folder under tests/, from every *Test.cpp in it.
# SERIAL: the tests whose names match run alone. For tests that need the
# keyboard focus: every test program shares one X server, and a window shown
# by another program at the same time can take the focus away.
function(kda_add_test name)
  cmake_parse_arguments(ARG "" "SERIAL" "DEPS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp")
  if(NOT _sources)
    return()
  endif()
  add_executable(${name} ${_sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} TestSupport TestMain)
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    TEST_LIST ${name}_TESTS
    PROPERTIES TIMEOUT 120)
  # The discovery script splits every list it is given, so the environment
  # (several variables) is set by a script of our own that ctest reads after
  # the discovered tests.
  set(_env_script "${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake")
  file(WRITE "${_env_script}"
    "if(${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT \"${KDA_TEST_ENVIRONMENT}\")\n"
    "endif()\n")
  if(ARG_SERIAL)
    file(APPEND "${_env_script}"
      "foreach(_test IN LISTS ${name}_TESTS)\n"
      "  if(_test MATCHES \"${ARG_SERIAL}\")\n"
      "    set_tests_properties(\${_test} PROPERTIES RUN_SERIAL TRUE)\n"
      "  endif()\n"
      "endforeach()\n")
  endif()
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_env_script}")
endfunction()
