# Cross-compiling for 64-bit Windows with MinGW-w64. Used for Qt itself and for Tillora.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TILLORA_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
