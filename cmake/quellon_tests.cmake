# How a folder registers its tests (included before any folder when QUELLON_TESTS
# is on; each folder adds its own tests, beside the code they test):
#  - quellon_native_test(name sources...): a native test program (Linux, g++,
#    optionally with sanitizers) for code that needs no Windows API, with what
#    the native tests share (tests/native_support);
#  - quellon_wine_test(name sources...): a Windows test program, built by both
#    Windows cross builds and run by ctest under Wine: the 64-bit build's under
#    wine64, the 32-bit product's under 32-bit Wine where the kernel runs it
#    (scripts/test.sh starts Xvfb and one wineserver around each run).
# Both do nothing in the builds they do not belong to.

# Which Wine runs this build's programs in the script tests (scripts/wine-env.sh).
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(QUELLON_WINE_ARCH win64)
else()
  set(QUELLON_WINE_ARCH win32)
endif()

function(quellon_native_test name)
  if(NOT WIN32)
    add_executable(${name} ${ARGN})
    target_link_libraries(${name} PRIVATE quellon_portable quellon_native_test_support GTest::gtest GTest::gtest_main)
    add_test(NAME ${name} COMMAND ${name})
  endif()
endfunction()

function(quellon_wine_test name)
  if(WIN32)
    add_executable(${name} ${ARGN})
    target_link_libraries(${name} PRIVATE quellon_test_support GTest::gtest GTest::gtest_main)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 600)
  endif()
endfunction()
