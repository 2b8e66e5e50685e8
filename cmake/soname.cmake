# velmora_soname(<variable> <library>): the ABI name ("libcurl.so.4") of the shared
# library that the linker would take for -l<library>, for code that loads it itself.
function(velmora_soname variable library)
    find_library(velmora_soname_${library} NAMES ${library} REQUIRED)
    file(REAL_PATH "${velmora_soname_${library}}" real)
    get_filename_component(file "${real}" NAME)
    if(NOT file MATCHES "^(lib[^/]*\\.so\\.[0-9]+)")
        message(FATAL_ERROR "no ABI name in ${real}")
    endif()
    set(${variable} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

# velmora_library_package(<variable> <library>): the Debian package that holds the shared
# library the linker would take for -l<library>.
function(velmora_library_package variable library)
    find_library(velmora_soname_${library} NAMES ${library} REQUIRED)
    file(REAL_PATH "${velmora_soname_${library}}" real)
    execute_process(COMMAND dpkg-query -S "${real}" OUTPUT_VARIABLE owner RESULT_VARIABLE status
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT status EQUAL 0 OR NOT owner MATCHES "^([a-z0-9][a-z0-9+.-]*)(:[a-z0-9]+)?: ")
        message(FATAL_ERROR "no Debian package holds ${real}")
    endif()
    set(${variable} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()
