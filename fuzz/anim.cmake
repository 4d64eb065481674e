# Animation data: motions, paths and key lists, event lists and string
# blocks, each read from untrusted bytes in either form.
foreach(reader IN ITEMS motion:1 path:2 events:3 strblock:4)
    string(REPLACE ":" ";" pair ${reader})
    list(GET pair 0 name)
    list(GET pair 1 number)
    lantern_add_fuzzer(fuzz_anim_${name} ${CMAKE_CURRENT_LIST_DIR}/anim_fuzz.cpp)
    target_compile_definitions(fuzz_anim_${name} PRIVATE ANIM_FUZZ_READER=${number})

    add_executable(fuzz_anim_${name}_seeds ${CMAKE_CURRENT_LIST_DIR}/anim_seeds.cpp)
    target_compile_definitions(fuzz_anim_${name}_seeds PRIVATE ANIM_FUZZ_READER=${number})
    target_include_directories(fuzz_anim_${name}_seeds PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(fuzz_anim_${name}_seeds PRIVATE lantern)
    target_compile_options(fuzz_anim_${name}_seeds PRIVATE -fsanitize=address,undefined)
    target_link_options(fuzz_anim_${name}_seeds PRIVATE -fsanitize=address,undefined)
    set_target_properties(fuzz_anim_${name}_seeds PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    add_dependencies(fuzzers fuzz_anim_${name}_seeds)
endforeach()
