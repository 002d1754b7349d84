# GoogleTest from Debian's googletest sources, built as part of the project so the
# same sources serve the native build and the mingw-w64 cross build.
set(QUELLON_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
if(NOT TARGET gtest)
  # The sources are outside the tree; their warnings are not ours to fix.
  set(_quellon_saved_options "${CMAKE_CXX_FLAGS}")
  add_subdirectory(${QUELLON_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()
