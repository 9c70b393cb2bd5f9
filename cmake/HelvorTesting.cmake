# helvor_add_test(NAME <name> SOURCES <files...> [LIBS <targets...>] [GUI])
#
# One test executable per module. GUI tests get a main that starts a headless
# QApplication; the others use GoogleTest's own main.
set(HELVOR_TEST_OUTPUT_DIR ${CMAKE_BINARY_DIR}/test-output)
set(HELVOR_SHARED_DIR ${CMAKE_SOURCE_DIR}/../shared)
file(MAKE_DIRECTORY ${HELVOR_TEST_OUTPUT_DIR})

function(helvor_add_test)
  cmake_parse_arguments(T "GUI" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  helvor_target_warnings(${T_NAME})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_definitions(${T_NAME} PRIVATE
    HELVOR_TEST_OUTPUT_DIR="${HELVOR_TEST_OUTPUT_DIR}"
    HELVOR_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    HELVOR_BIN_DIR="${HELVOR_BIN_DIR}"
    HELVOR_SHARED_DIR="${HELVOR_SHARED_DIR}")
  target_include_directories(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  if(T_GUI)
    target_sources(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/gui_main.cpp)
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  else()
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gmock)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT ${T_TIMEOUT}
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen;HELVOR_TEST_OUTPUT_DIR=${HELVOR_TEST_OUTPUT_DIR}")
endfunction()
