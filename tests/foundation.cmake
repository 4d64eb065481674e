# Error log, memory, pools, driver discovery and the driver walk.

# Fake driver libraries, one per behaviour the engine must cope with.
set(FAKE_DRIVER_DIR ${CMAKE_CURRENT_BINARY_DIR}/fakedrivers)
function(fake_driver name)
    add_library(${name} MODULE drivers/FakeDriver.c)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_definitions(${name} PRIVATE ${ARGN})
    set_target_properties(${name} PROPERTIES
        PREFIX "" SUFFIX ".so"
        LIBRARY_OUTPUT_DIRECTORY ${FAKE_DRIVER_DIR}
        C_VISIBILITY_PRESET hidden)
    list(APPEND FAKE_DRIVERS ${name})
    set(FAKE_DRIVERS ${FAKE_DRIVERS} PARENT_SCOPE)
endfunction()

fake_driver(fake_good)
fake_driver(fake_nohook FAKE_NO_HOOK)
fake_driver(fake_hookfails FAKE_HOOK_FAILS)
fake_driver(fake_nulllisting FAKE_NULL_LISTING)
fake_driver(fake_v100_2 FAKE_VERSION_MINOR=2)
fake_driver(fake_v101_3 FAKE_VERSION_MAJOR=101)
fake_driver(fake_six FAKE_SUBDRIVERS=6 FAKE_MODES=2 "FAKE_NAME=\"Six\"")
fake_driver(fake_forty FAKE_MODES=40 FAKE_NO_WINDOW_MODE)
fake_driver(fake_longnames FAKE_LONG_NAMES)
fake_driver(fake_failmodes FAKE_SUBDRIVERS=3 FAKE_FAIL_MODES_OF=1)
fake_driver(fake_nomodes FAKE_MODES=0 FAKE_NO_WINDOW_MODE)

lantern_add_test(support_test Support_test.cpp)
lantern_add_test(engine_test Engine_test.cpp TestDrivers.cpp)
target_compile_definitions(engine_test PRIVATE FAKE_DRIVER_DIR="${FAKE_DRIVER_DIR}")
add_dependencies(engine_test ${FAKE_DRIVERS})

# An outside project builds against the installed package.
add_test(NAME install_consumer
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/consumer/run.sh ${PROJECT_BINARY_DIR})
set_tests_properties(install_consumer PROPERTIES PASS_REGULAR_EXPRESSION "drivers: 0")

add_test(NAME lantern_info
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/lantern-info.sh $<TARGET_FILE:lantern-info> ${FAKE_DRIVER_DIR})

# The file readers' fuzz targets, 20 seconds each; tools/fuzz.sh builds them
# with clang first, which on a fresh machine takes as long as the runs.
if(EXISTS ${PROJECT_SOURCE_DIR}/fuzz AND NOT LANTERN_FUZZ)
    add_test(NAME fuzz_short COMMAND sh ${PROJECT_SOURCE_DIR}/tools/fuzz.sh 20)
    set_tests_properties(fuzz_short PROPERTIES TIMEOUT 1800 RUN_SERIAL TRUE)
endif()
