# A start of the program as a user with a desktop meets it: under Xvfb, with a window manager that focuses
# a window as soon as it maps it (a stand-in built here from Xlib).
find_package(X11)
find_program(XVFB_PROGRAM Xvfb)
if(X11_FOUND AND XVFB_PROGRAM)
  add_executable(tavrel_focus_on_map_wm ${CMAKE_CURRENT_LIST_DIR}/focus_on_map_wm.cpp)
  target_include_directories(tavrel_focus_on_map_wm PRIVATE ${X11_INCLUDE_DIR})
  target_link_libraries(tavrel_focus_on_map_wm PRIVATE ${X11_LIBRARIES})
  add_test(NAME x11_start_under_focus_on_map_wm
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/start_under_wm.sh $<TARGET_FILE:tavrel_focus_on_map_wm>
                   $<TARGET_FILE:tavrel-editor-console> ${CMAKE_SOURCE_DIR} 3)
  # Labelled: it starts the program itself (no test program of its name), like the end-to-end tests.
  set_tests_properties(x11_start_under_focus_on_map_wm PROPERTIES LABELS x11 TIMEOUT 180)
  # Closes a window as its title bar's close button does (the JACK exit test uses it).
  add_executable(tavrel_close_window ${CMAKE_CURRENT_LIST_DIR}/close_window.cpp)
  target_include_directories(tavrel_close_window PRIVATE ${X11_INCLUDE_DIR})
  target_link_libraries(tavrel_close_window PRIVATE ${X11_LIBRARIES})
  # Clicks and keys as synthetic events, to open a menu entry of the running program (the JACK exit test).
  add_executable(tavrel_send_input ${CMAKE_CURRENT_LIST_DIR}/send_input.cpp)
  target_include_directories(tavrel_send_input PRIVATE ${X11_INCLUDE_DIR})
  target_link_libraries(tavrel_send_input PRIVATE ${X11_LIBRARIES})
else()
  message(STATUS "Xlib or Xvfb missing: the start-up test under a window manager is not built")
endif()
