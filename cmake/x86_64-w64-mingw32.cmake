# Cross-building for 64-bit Windows with the mingw-w64 toolchain of the host.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_velmora_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_velmora_triple}-gcc)
set(CMAKE_CXX_COMPILER ${_velmora_triple}-g++)
set(CMAKE_RC_COMPILER ${_velmora_triple}-windres)

# Debian's mingw-w64 sysroot; host libraries and headers are never picked up.
set(CMAKE_FIND_ROOT_PATH /usr/${_velmora_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# What CMake itself runs of the result (try_run) goes through Wine. The cross build registers
# no tests: the Windows stage runs the backend's test programs under Wine itself.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
