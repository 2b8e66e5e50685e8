# Cross build for 64-bit Windows with Debian's mingw-w64 (posix threads variant, for
# std::thread), run under Wine:
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The static libraries that scripts/setup builds for mingw-w64 (scripts/mingw-w64-libraries):
# mingw-w64-current names the prefix of the versions in use. cmake/dependencies.cmake makes
# their targets.
if(NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(velmora_mingw_w64_current $ENV{XDG_CACHE_HOME}/velmora/mingw-w64-current)
else()
    set(velmora_mingw_w64_current $ENV{HOME}/.cache/velmora/mingw-w64-current)
endif()
if(EXISTS ${velmora_mingw_w64_current})
    file(STRINGS ${velmora_mingw_w64_current} VELMORA_MINGW_W64_PREFIX LIMIT_COUNT 1)
endif()
if(NOT VELMORA_MINGW_W64_PREFIX OR NOT EXISTS ${VELMORA_MINGW_W64_PREFIX}/include/curl/curl.h)
    message(FATAL_ERROR "The Windows program's libraries are not built (${velmora_mingw_w64_current} "
                        "names no prefix): run scripts/setup")
endif()

# Self-contained programs: Wine finds no mingw runtime DLLs on its path.
# In C++23 mode g++ 12 emits std::type_info::operator== inline while the static
# libstdc++ also defines it (GCC bug 110572); both copies are the same code.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--allow-multiple-definition")

# ctest runs every test program through Wine, in a prefix private to the build folder.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run)
