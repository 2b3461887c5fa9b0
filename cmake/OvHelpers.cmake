# Shared CMake helpers. Each area keeps its own CMakeLists; these keep them short.

# Adds every immediate subfolder of the current folder that has a CMakeLists.txt.
function(ov_add_cmake_subdirs)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# One GoogleTest executable per test source in DIR (default: tests/), each
# linked with LIBS and the common test main (offscreen Qt, temporary settings
# and XDG folders, Czech locale). Test names get PREFIX. DEPENDS names programs
# and modules the tests start or load, so that building the tests builds them.
function(ov_add_test_dir)
  cmake_parse_arguments(T "" "DIR;PREFIX;TIMEOUT" "LIBS;DEPENDS" ${ARGN})
  if(NOT OV_BUILD_TESTS)
    return()
  endif()
  if(NOT T_DIR)
    set(T_DIR ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${T_DIR}/test_*.cpp)
  foreach(src ${sources})
    get_filename_component(base ${src} NAME_WE)
    set(target ${T_PREFIX}_${base})
    add_executable(${target} ${src})
    target_link_libraries(${target} PRIVATE ${T_LIBS} ov_testmain)
    target_include_directories(${target} PRIVATE ${T_DIR})
    if(T_DEPENDS)
      add_dependencies(${target} ${T_DEPENDS})
    endif()
    gtest_discover_tests(${target}
      TEST_PREFIX "${T_PREFIX}."
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT ${T_TIMEOUT}
                 ENVIRONMENT "QT_QPA_PLATFORM=offscreen;OV_SOURCE_DIR=${PROJECT_SOURCE_DIR};OV_BINARY_DIR=${PROJECT_BINARY_DIR}")
  endforeach()
endfunction()

# A fuzz target: a source defining LLVMFuzzerTestOneInput. With OV_FUZZ (clang)
# it becomes a libFuzzer program NAME; otherwise a replay program NAME_replay
# that runs the target over every file of CORPUS, registered as a test so CI
# runs the corpus as a smoke test.
function(ov_add_fuzz_target NAME)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(OV_FUZZ)
    add_executable(${NAME} ${F_SOURCES})
    target_link_libraries(${NAME} PRIVATE ${F_LIBS})
    target_compile_options(${NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
  elseif(OV_BUILD_TESTS)
    add_executable(${NAME}_replay ${F_SOURCES} ${PROJECT_SOURCE_DIR}/tests/common/OvFuzzReplay.cpp)
    target_link_libraries(${NAME}_replay PRIVATE ${F_LIBS})
    add_test(NAME fuzz.${NAME}.corpus COMMAND ${NAME}_replay ${F_CORPUS})
    set_tests_properties(fuzz.${NAME}.corpus PROPERTIES TIMEOUT 300 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
endfunction()

# Programs and the modules they load share one output folder (build/bin), the
# way they sit side by side once installed: a module named by a setting is
# found beside the program.
set(OV_OUTPUT_DIR ${PROJECT_BINARY_DIR}/bin)
function(ov_program NAME)
  add_dependencies(${NAME} ov_messages)
  set_target_properties(${NAME} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${OV_OUTPUT_DIR}
    LIBRARY_OUTPUT_DIRECTORY ${OV_OUTPUT_DIR})
endfunction()

# A program that may load the storage module (the "StorageDLL" setting's
# default names it beside the program): building the program builds it.
function(ov_uses_storage_module TARGET)
  add_dependencies(${TARGET} ReRor10)
endfunction()
