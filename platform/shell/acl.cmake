# The page-command authority; included by platform/shell/CMakeLists.txt (or context/ when absent).
find_package(nlohmann_json 3 REQUIRED)
add_library(velmora_acl STATIC ${CMAKE_CURRENT_LIST_DIR}/access_authority.cpp)
target_link_libraries(velmora_acl PUBLIC velmora_base nlohmann_json::nlohmann_json)
