# Actors: bodies and actor definitions read from untrusted bytes, seeded
# with the example figures of lantern-actorgen.
foreach(reader IN ITEMS body:1 def:2)
    string(REPLACE ":" ";" pair ${reader})
    list(GET pair 0 name)
    list(GET pair 1 number)
    lantern_add_fuzzer(fuzz_actor_${name} ${CMAKE_CURRENT_LIST_DIR}/actor_fuzz.cpp)
    target_compile_definitions(fuzz_actor_${name} PRIVATE ACTOR_FUZZ_READER=${number})

    add_executable(fuzz_actor_${name}_seeds ${CMAKE_CURRENT_LIST_DIR}/actor_seeds.cpp)
    target_compile_definitions(fuzz_actor_${name}_seeds PRIVATE ACTOR_FUZZ_READER=${number})
    target_link_libraries(fuzz_actor_${name}_seeds PRIVATE lantern_actorgen)
    target_compile_options(fuzz_actor_${name}_seeds PRIVATE -fsanitize=address,undefined)
    target_link_options(fuzz_actor_${name}_seeds PRIVATE -fsanitize=address,undefined)
    set_target_properties(fuzz_actor_${name}_seeds PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    add_dependencies(fuzzers fuzz_actor_${name}_seeds)
endforeach()
