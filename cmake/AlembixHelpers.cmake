# alembix_add_test(NAME <name> LABEL <label> SOURCES <files...> LIBS <libs...> [WORKDIR <dir>] [ENV <k=v...>])
# Registers one test executable with ctest, on the offscreen platform, with the
# sanitizer options of the test build.
function(alembix_add_test)
    cmake_parse_arguments(T "" "NAME;LABEL;WORKDIR;TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS})
    if(NOT T_WORKDIR)
        set(T_WORKDIR "${CMAKE_CURRENT_BINARY_DIR}")
    endif()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME} WORKING_DIRECTORY "${T_WORKDIR}")
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set_tests_properties(${T_NAME} PROPERTIES
        LABELS "${T_LABEL}"
        TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software;ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;ALEMBIX_SOURCE_DIR=${PROJECT_SOURCE_DIR};ALEMBIX_DATA_DIR=${PROJECT_SOURCE_DIR}/data;${T_ENV}")
endfunction()

# alembix_add_test_variant(NAME <name> OF <test> ENV <k=v...>)
# Runs the executable of an alembix_add_test test once more, under another
# name, with its environment plus ENV (e.g. the threaded 1-Wire bus).
function(alembix_add_test_variant)
    cmake_parse_arguments(V "" "NAME;OF" "ENV" ${ARGN})
    get_test_property(${V_OF} WORKING_DIRECTORY workdir)
    get_test_property(${V_OF} LABELS labels)
    get_test_property(${V_OF} TIMEOUT timeout)
    get_test_property(${V_OF} ENVIRONMENT environment)
    add_test(NAME ${V_NAME} COMMAND ${V_OF} WORKING_DIRECTORY "${workdir}")
    set_tests_properties(${V_NAME} PROPERTIES LABELS "${labels}" TIMEOUT ${timeout}
        ENVIRONMENT "${environment};${V_ENV}")
endfunction()

# alembix_add_library(<name> SOURCES <files...>) builds the listed files into
# one static library target; headers are included as "folder/file.h". Every
# file is named, so a renamed or missing one stops the configure step.
function(alembix_add_library name)
    cmake_parse_arguments(L "" "" "SOURCES" ${ARGN})
    if(NOT L_SOURCES)
        message(FATAL_ERROR "alembix_add_library(${name}): no SOURCES")
    endif()
    add_library(${name} STATIC ${L_SOURCES})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
endfunction()
