# tillora_boost: Boost's header-only Asio and Beast (Debian's libboost-dev), for the web page and
# its tests. A cross build for Windows takes the same headers through a folder that holds them
# alone: the host's other headers must stay out of a MinGW build.
add_library(tillora_boost INTERFACE)
if(CMAKE_CROSSCOMPILING AND WIN32)
  if(NOT EXISTS /usr/include/boost/beast.hpp)
    message(FATAL_ERROR "Boost.Beast not found in /usr/include/boost (Debian package libboost-dev)")
  endif()
  set(TILLORA_BOOST_HEADERS ${CMAKE_BINARY_DIR}/boost-headers)
  file(MAKE_DIRECTORY ${TILLORA_BOOST_HEADERS})
  file(CREATE_LINK /usr/include/boost ${TILLORA_BOOST_HEADERS}/boost SYMBOLIC)
  target_include_directories(tillora_boost SYSTEM INTERFACE ${TILLORA_BOOST_HEADERS})
else()
  find_package(Boost 1.74 REQUIRED)
  target_link_libraries(tillora_boost INTERFACE Boost::boost)
endif()
if(WIN32)
  # Windows 10 and later; Asio's sockets need Winsock.
  target_compile_definitions(tillora_boost INTERFACE _WIN32_WINNT=0x0A00)
  target_link_libraries(tillora_boost INTERFACE ws2_32 mswsock)
endif()
