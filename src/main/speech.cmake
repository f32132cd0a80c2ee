# The speech commands' module. Included by src/main/CMakeLists.txt.
add_library(velun_speech STATIC ${CMAKE_CURRENT_LIST_DIR}/speech.cpp)
target_include_directories(velun_speech PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(velun_speech PUBLIC velun_child_process PRIVATE shared_signin)
