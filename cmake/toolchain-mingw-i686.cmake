# Cross build for Windows with MinGW-w64 (i686), POSIX thread model. The C++
# runtime, libgcc and winpthread are linked statically so each .exe runs on a
# bare Windows. Tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(MINGW_PREFIX i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
# Floating point in SSE2 registers, as on 64-bit: x87's wider intermediates
# would round number texts, keys and timestamps differently from the other
# builds. Every processor since the Pentium 4 has SSE2.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
