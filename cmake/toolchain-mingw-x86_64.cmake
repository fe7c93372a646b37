# Cross build for Windows with MinGW-w64 (x86_64), POSIX thread model. The C++
# runtime, libgcc and winpthread are linked statically so each .exe runs on a
# bare Windows. Tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MINGW_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
