# GoogleTest for a cross-build: Debian ships no MinGW build of it, but its sources
# (/usr/src/googletest, from libgtest-dev) build with the cross compiler. The targets get the names
# that find_package(GTest) gives a native build, so the tests' CMakeLists are the same for both.
set(LEDGRA_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for a cross-build")
if(NOT EXISTS ${LEDGRA_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${LEDGRA_GOOGLETEST_SOURCE}: install libgtest-dev "
                      "(scripts/install-windows-packages.sh) or set LEDGRA_GOOGLETEST_SOURCE")
endif()

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${LEDGRA_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

foreach(library gtest gtest_main gmock gmock_main)
  # Third-party code: built with its own warning flags, never with ours as errors.
  set_property(TARGET ${library} PROPERTY COMPILE_OPTIONS "")
  if(NOT TARGET GTest::${library})
    add_library(GTest::${library} ALIAS ${library})
  endif()
endforeach()
