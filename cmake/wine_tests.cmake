# Windows tests of a cross-build run under Wine, each in a prefix of a given kind under
# ${CMAKE_BINARY_DIR}/wine/<kind> (see cmake/wine_run.sh.in):
#   plain           no "Excel.Application" registered (every test program's default)
#   standin-inproc  the Excel stand-in registered as an in-process DLL server
#   standin-local   the Excel stand-in registered as a local server EXE
# The standin-* prefixes register ${CMAKE_BINARY_DIR}/excel-standin-<inproc|local>.reg.
find_program(LEDGRA_WINE wine REQUIRED)
find_program(LEDGRA_WINESERVER wineserver REQUIRED)
find_program(LEDGRA_FLOCK flock REQUIRED)

set(LEDGRA_WINE_ROOT ${CMAKE_BINARY_DIR}/wine)
# The prefixes are 32-bit for a 32-bit build (cmake/mingw-w64-i686.cmake): COM registrations and
# the programs then share one registry view, as on 32-bit Windows.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(LEDGRA_WINE_ARCH win32)
else()
  set(LEDGRA_WINE_ARCH win64)
endif()

# The wrapper that runs a program in the prefix of `kind`; made once per kind.
function(ledgra_wine_runner kind out_var)
  set(known_kinds plain standin-inproc standin-local)
  if(NOT kind IN_LIST known_kinds)
    message(FATAL_ERROR "Unknown Wine prefix kind '${kind}' (known: ${known_kinds})")
  endif()
  set(LEDGRA_WINE_KIND ${kind})
  if(kind MATCHES "^standin-(.*)$")
    set(LEDGRA_WINE_REGISTRATION ${CMAKE_BINARY_DIR}/excel-standin-${CMAKE_MATCH_1}.reg)
  else()
    set(LEDGRA_WINE_REGISTRATION "")
  endif()
  set(runner ${CMAKE_BINARY_DIR}/wine-run-${kind}.sh)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/wine_run.sh.in ${runner} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
  set(${out_var} ${runner} PARENT_SCOPE)
endfunction()

# Runs `target` (its tests, and gtest_discover_tests' listing) in the prefix of `kind`. Call it
# before gtest_discover_tests, which reads the target's emulator when it is called.
function(ledgra_use_wine_prefix target kind)
  ledgra_wine_runner(${kind} runner)
  set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR ${runner})
endfunction()

# Every test program made from here on runs in the plain prefix unless told otherwise.
ledgra_wine_runner(plain ledgra_plain_wine_runner)
set(CMAKE_CROSSCOMPILING_EMULATOR ${ledgra_plain_wine_runner})

# Test programs are listed when CTest starts, not after each link: building never starts Wine
# (nor leaves a wineserver behind), and a prefix is made only for a test run.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
