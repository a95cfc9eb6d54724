# Cross build for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64-posix). The
# programs run on Linux under wine (Debian's wine64), which is how CTest runs the tests.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TIRK_MINGW_TRIPLET x86_64-w64-mingw32)
# The posix flavour: its threads back std::thread, which GoogleTest uses.
set(CMAKE_C_COMPILER ${TIRK_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TIRK_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TIRK_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TIRK_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C++ runtime, libgcc and the thread library linked in: tirk.exe needs no DLL beside it,
# only those every Windows has.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# GCC does not align the stack to 32 bytes for AVX values it spills on 64-bit Windows; aligned
# moves there could fault. The assembler makes every vector move an unaligned one, which is as
# fast on aligned data and changes no result.
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")

# Each build folder has a wine prefix of its own, made on first use.
set(CMAKE_CROSSCOMPILING_EMULATOR
  ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${CMAKE_BINARY_DIR}/wine-prefix)
