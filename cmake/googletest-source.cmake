# GoogleTest and GoogleMock for a cross build, from the sources that Debian's libgtest-dev ships,
# under the names that find_package(GTest) gives on the host (GoogleTest defines them itself).
set(TILLORA_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's source folder")
if(NOT EXISTS ${TILLORA_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest's source is not at ${TILLORA_GOOGLETEST_SOURCE} (Debian package libgtest-dev)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
add_subdirectory(${TILLORA_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
