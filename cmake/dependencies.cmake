# Every library of the build, found once; the modules link the targets made here.
set(CMAKE_FIND_PACKAGE_TARGETS_GLOBAL ON)

find_package(Threads REQUIRED)
# Header-only; the Windows cross build takes them from the host (cmake/host-headers.cmake).
find_package(nlohmann_json 3 REQUIRED)
find_package(Boost 1.81 REQUIRED)

if(WIN32)
    # Static libraries for mingw-w64, built by scripts/setup from Debian's source packages into
    # VELMORA_MINGW_W64_PREFIX (cmake/mingw-w64.cmake), under the names the modules link on
    # Debian too. A changed prefix reconfigures the build.
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${velmora_mingw_w64_current})
    # The import library's twin would make velmora.exe need zlib1.dll.
    find_library(velmora_zlib_static NAMES libz.a REQUIRED)

    # velmora_static_library(TARGET ARCHIVE [DEFINES ...] [LINKS ...])
    function(velmora_static_library target archive)
        cmake_parse_arguments(arg "" "" "DEFINES;LINKS" ${ARGN})
        set(path ${VELMORA_MINGW_W64_PREFIX}/lib/${archive})
        if(NOT EXISTS ${path})
            message(FATAL_ERROR "${path} is missing: run scripts/setup")
        endif()
        add_library(${target} STATIC IMPORTED GLOBAL)
        set_target_properties(${target} PROPERTIES
            IMPORTED_LOCATION ${path}
            INTERFACE_INCLUDE_DIRECTORIES ${VELMORA_MINGW_W64_PREFIX}/include
            INTERFACE_COMPILE_DEFINITIONS "${arg_DEFINES}"
            INTERFACE_LINK_LIBRARIES "${arg_LINKS}")
    endfunction()

    # Schannel's TLS; it loads secur32 itself.
    velmora_static_library(CURL::libcurl libcurl.a DEFINES CURL_STATICLIB
                           LINKS ${velmora_zlib_static} ws2_32 crypt32 bcrypt advapi32)
    velmora_static_library(PkgConfig::velmora_sodium libsodium.a DEFINES SODIUM_STATIC LINKS advapi32 Threads::Threads)
    velmora_static_library(velmora_brotlicommon libbrotlicommon.a)
    velmora_static_library(PkgConfig::velmora_brotlidec libbrotlidec.a LINKS velmora_brotlicommon)
    # Its zipconf.h says ZIP_STATIC.
    velmora_static_library(velmora_libzip libzip.a LINKS ${velmora_zlib_static} advapi32)
    return()
endif()

find_package(PkgConfig REQUIRED)
pkg_check_modules(velmora_sodium REQUIRED IMPORTED_TARGET GLOBAL libsodium)
pkg_check_modules(velmora_brotlidec REQUIRED IMPORTED_TARGET GLOBAL libbrotlidec)
pkg_check_modules(velmora_brotlienc REQUIRED IMPORTED_TARGET GLOBAL libbrotlienc)
pkg_check_modules(velmora_gtk_webkit REQUIRED IMPORTED_TARGET GLOBAL gtk+-3.0 gtk+-x11-3.0 x11 webkit2gtk-4.1)
# Headers only: the HTTP client and the hand-over load libcurl and libzip when first used.
pkg_check_modules(velmora_libzip_headers REQUIRED libzip)
add_library(velmora_libzip INTERFACE)
target_include_directories(velmora_libzip INTERFACE ${velmora_libzip_headers_INCLUDE_DIRS})
find_package(CURL REQUIRED)
find_package(ICU 72 REQUIRED COMPONENTS uc)
find_package(PNG REQUIRED)
find_package(X11 REQUIRED)
