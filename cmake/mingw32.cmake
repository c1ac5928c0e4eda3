# Cross-compiling for 32-bit Windows with MinGW-w64, the posix thread model: only the COM emulator
# DLL is built so (TILLORA_EMULATOR_ONLY), the 32-bit driver that the 64-bit server reaches
# through the system's DLL surrogate.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(TILLORA_MINGW_TRIPLE i686-w64-mingw32)

set(CMAKE_C_COMPILER ${TILLORA_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TILLORA_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TILLORA_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TILLORA_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
