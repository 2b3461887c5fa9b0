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
#
# ov_program(NAME [DESCRIPTION "one line"] [COMPONENT suite|server|common] [DESKTOP])
# With a DESCRIPTION the target is installed: a program into bin/ with a
# manual page made from its --help, a loadable module into lib/orvex/. DESKTOP
# adds the program's desktop entry, icon and AppStream metadata from
# packaging/ (named after the program). Without a DESCRIPTION it is a helper
# of the build and the tests only.
include(GNUInstallDirs)
set(OV_OUTPUT_DIR ${PROJECT_BINARY_DIR}/bin)
set(OV_INSTALL_MODULEDIR lib/orvex)
set(OV_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/orvex)
set(OV_DESKTOP_PREFIX cz.keltra.)
set(OV_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
find_program(OV_HELP2MAN help2man)
if(NOT OV_HELP2MAN)
  message(STATUS "help2man not found: no manual pages (scripts/install-deps.sh installs it)")
endif()

function(ov_program NAME)
  cmake_parse_arguments(P "DESKTOP" "DESCRIPTION;COMPONENT" "" ${ARGN})
  add_dependencies(${NAME} ov_messages)
  set_target_properties(${NAME} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${OV_OUTPUT_DIR}
    LIBRARY_OUTPUT_DIRECTORY ${OV_OUTPUT_DIR})
  if(NOT P_DESCRIPTION)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY OV_INSTALLED_PROGRAMS ${NAME})
  get_target_property(type ${NAME} TYPE)
  if(type STREQUAL "MODULE_LIBRARY")
    if(NOT P_COMPONENT)
      set(P_COMPONENT common)
    endif()
    install(TARGETS ${NAME} LIBRARY DESTINATION ${OV_INSTALL_MODULEDIR} COMPONENT ${P_COMPONENT})
    return()
  endif()
  if(NOT P_COMPONENT)
    set(P_COMPONENT suite)
  endif()
  install(TARGETS ${NAME} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${P_COMPONENT})
  if(OV_HELP2MAN)
    ov_manual_page(${NAME} "${P_DESCRIPTION}" ${P_COMPONENT})
  endif()
  if(P_DESKTOP)
    set(id ${OV_DESKTOP_PREFIX}${NAME})
    install(FILES ${OV_PACKAGING_DIR}/desktop/${id}.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT ${P_COMPONENT})
    install(FILES ${OV_PACKAGING_DIR}/metainfo/${id}.metainfo.xml
            DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT ${P_COMPONENT})
    install(FILES ${OV_PACKAGING_DIR}/icons/${id}.svg
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT ${P_COMPONENT})
  endif()
endfunction()

# The manual page of a program, made at build time from its --help and
# --version (a desktop program answers them without a display).
function(ov_manual_page NAME DESCRIPTION COMPONENT)
  set(page ${PROJECT_BINARY_DIR}/man/${NAME}.1)
  add_custom_command(
    OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
            ${OV_HELP2MAN} --no-info --section=1 --name=${DESCRIPTION} --source=Orvex
            --manual=Orvex --output=${page} $<TARGET_FILE:${NAME}>
    COMMAND gzip -9nf ${page}
    DEPENDS ${NAME}
    VERBATIM)
  add_custom_target(${NAME}_man ALL DEPENDS ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${COMPONENT})
endfunction()

# A program that may load the storage module (the "StorageDLL" setting's
# default names it beside the program): building the program builds it.
function(ov_uses_storage_module TARGET)
  add_dependencies(${TARGET} ReRor10)
endfunction()
