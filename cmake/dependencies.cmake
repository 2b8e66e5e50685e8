# Every library of the build, found once; the modules link the targets made here.
set(CMAKE_FIND_PACKAGE_TARGETS_GLOBAL ON)

find_package(Threads REQUIRED)
# Header-only; the Windows cross build takes them from the host (cmake/host-headers.cmake).
find_package(nlohmann_json 3 REQUIRED)
find_package(Boost 1.81 REQUIRED)

if(WIN32)
    # The cross sysroot may hold libzip; without it the hand-over reads stored entries itself.
    find_path(velmora_zip_include zip.h)
    find_library(velmora_zip_library zip)
    return()
endif()

find_package(PkgConfig REQUIRED)
pkg_check_modules(velmora_sodium REQUIRED IMPORTED_TARGET GLOBAL libsodium)
pkg_check_modules(velmora_brotlidec REQUIRED IMPORTED_TARGET GLOBAL libbrotlidec)
pkg_check_modules(velmora_brotlienc REQUIRED IMPORTED_TARGET GLOBAL libbrotlienc)
pkg_check_modules(velmora_gtk_webkit REQUIRED IMPORTED_TARGET GLOBAL gtk+-3.0 gtk+-x11-3.0 x11 webkit2gtk-4.1)
# Headers only: the HTTP client and the hand-over load libcurl and libzip when first used.
pkg_check_modules(velmora_libzip REQUIRED libzip)
find_package(CURL REQUIRED)
find_package(ICU 72 REQUIRED COMPONENTS uc)
find_package(PNG REQUIRED)
find_package(X11 REQUIRED)
