# The Windows cross build takes the header-only libraries (nlohmann/json, Boost) from the
# host. Only their own folders are exposed, never the host's /usr/include, and small
# package files let the modules' find_package calls find them as usual.
set(velmora_host_headers ${CMAKE_BINARY_DIR}/host-headers)
set(velmora_host_packages ${CMAKE_BINARY_DIR}/host-packages)
file(MAKE_DIRECTORY ${velmora_host_headers})

# velmora_host_package(NAME HEADER_FOLDER HOST_VERSION_FILE TARGET)
function(velmora_host_package name folder version_file target)
    find_path(header_root ${folder} PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH NO_CACHE)
    if(NOT header_root OR NOT EXISTS ${version_file})
        message(FATAL_ERROR "${name} headers not found on the host (${folder}, ${version_file})")
    endif()
    file(CREATE_LINK ${header_root}/${folder} ${velmora_host_headers}/${folder} SYMBOLIC)
    set(dir ${velmora_host_packages}/${name})
    file(WRITE ${dir}/${name}Config.cmake
        "if(NOT TARGET ${target})\n"
        "    add_library(${target} INTERFACE IMPORTED)\n"
        "    set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES \"${velmora_host_headers}\")\n"
        "endif()\n")
    file(WRITE ${dir}/${name}ConfigVersion.cmake "include(\"${version_file}\")\n")
    set(${name}_DIR ${dir} CACHE PATH "host headers of ${name}" FORCE)
endfunction()

velmora_host_package(nlohmann_json nlohmann /usr/share/cmake/nlohmann_json/nlohmann_jsonConfigVersion.cmake
                     nlohmann_json::nlohmann_json)
file(GLOB boost_version_file /usr/lib/*/cmake/Boost-*/BoostConfigVersion.cmake)
velmora_host_package(Boost boost "${boost_version_file}" Boost::headers)
