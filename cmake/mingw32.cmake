# Cross-compiling for 32-bit Windows with MinGW-w64: only the COM emulator DLL is built so
# (TILLORA_EMULATOR_ONLY), the 32-bit driver that the 64-bit server reaches through the system's
# DLL surrogate.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(TILLORA_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
