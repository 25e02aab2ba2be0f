# Editor tests that need the whole program: the tabs inside a started main window, on the wiring the
# program itself makes. One program per tests/editor/window/test_*.cpp.
file(GLOB _editor_window_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/window/test_*.cpp)
foreach(t ${_editor_window_tests})
  get_filename_component(_name ${t} NAME_WE)
  set(_target editor_window_${_name})
  add_executable(${_target} ${t})
  target_link_libraries(${_target} PRIVATE tavrel_testsupport tavrel tavrel_resources Qt6::Test)
  target_include_directories(${_target} PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_SOURCE_DIR}/tests/app)
  add_test(NAME ${_target} COMMAND ${CMAKE_SOURCE_DIR}/tests/run_isolated.sh $<TARGET_FILE:${_target}>)
  set_tests_properties(${_target} PROPERTIES
    ENVIRONMENT "TAVREL_SOURCE_DIR=${CMAKE_SOURCE_DIR};TAVREL_BINARY_DIR=${CMAKE_BINARY_DIR}")
endforeach()
