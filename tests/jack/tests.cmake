# End to end over a real MIDI server: a JACK server with the dummy driver, a test peer named as the device,
# and a program that runs the port watcher and the connection manager on RtMidi's JACK back end.
add_executable(tavrel_test_peer ${CMAKE_CURRENT_LIST_DIR}/test_peer.cpp)
target_include_directories(tavrel_test_peer PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tavrel_test_peer PRIVATE PkgConfig::RTMIDI PkgConfig::JACK)

add_executable(jack_test_device_link ${CMAKE_CURRENT_LIST_DIR}/test_device_link.cpp)
target_link_libraries(jack_test_device_link PRIVATE tavrel_testsupport tavrel_common tavrel_presets tavrel_device Qt6::Test)
add_dependencies(jack_test_device_link tavrel_test_peer)

add_test(NAME jack_test_device_link
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_with_jack.sh --peer $<TARGET_FILE:tavrel_test_peer> --isolated
                 $<TARGET_FILE:jack_test_device_link>)
set_tests_properties(jack_test_device_link PROPERTIES LABELS jack TIMEOUT 300
  ENVIRONMENT "TAVREL_SOURCE_DIR=${CMAKE_SOURCE_DIR};TAVREL_BINARY_DIR=${CMAKE_BINARY_DIR}")

# The main window's setlist and settings sends, end to end to the test peer.
add_executable(jack_test_send_e2e ${CMAKE_CURRENT_LIST_DIR}/test_send_e2e.cpp)
target_link_libraries(jack_test_send_e2e PRIVATE tavrel_testsupport tavrel tavrel_resources Qt6::Test)
target_include_directories(jack_test_send_e2e PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../app)
add_dependencies(jack_test_send_e2e tavrel_test_peer)
add_test(NAME jack_test_send_e2e
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_with_jack.sh --peer $<TARGET_FILE:tavrel_test_peer> --isolated
                 $<TARGET_FILE:jack_test_send_e2e>)
set_tests_properties(jack_test_send_e2e PROPERTIES LABELS jack TIMEOUT 300
  ENVIRONMENT "TAVREL_SOURCE_DIR=${CMAKE_SOURCE_DIR};TAVREL_BINARY_DIR=${CMAKE_BINARY_DIR}")

# The simulated device as a JACK process (its protocol from tests/support/SimulatedDevice), and the
# identification and firmware update end to end against it.
add_executable(tavrel_sim_device ${CMAKE_CURRENT_LIST_DIR}/simulated_device_peer.cpp
               ${CMAKE_CURRENT_LIST_DIR}/../support/SimulatedDevice.cpp)
target_include_directories(tavrel_sim_device PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(tavrel_sim_device PRIVATE PkgConfig::RTMIDI Threads::Threads)

add_executable(jack_test_fw_update_e2e ${CMAKE_CURRENT_LIST_DIR}/test_fw_update_e2e.cpp)
target_link_libraries(jack_test_fw_update_e2e PRIVATE tavrel_testsupport tavrel_common tavrel_presets tavrel_device Qt6::Test)
add_dependencies(jack_test_fw_update_e2e tavrel_sim_device tavrel_test_peer)

# The test peer stands in for the device when it comes back after vanishing mid-update.
add_test(NAME jack_test_fw_update_e2e
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_with_jack.sh --peer $<TARGET_FILE:tavrel_test_peer> --isolated
                 env TAVREL_SIM_DEVICE=$<TARGET_FILE:tavrel_sim_device> $<TARGET_FILE:jack_test_fw_update_e2e>)
set_tests_properties(jack_test_fw_update_e2e PROPERTIES LABELS jack TIMEOUT 300
  ENVIRONMENT "TAVREL_SOURCE_DIR=${CMAKE_SOURCE_DIR};TAVREL_BINARY_DIR=${CMAKE_BINARY_DIR}")

# A started main window against the simulated device: the time from its ports appearing to "CONNECTED".
add_executable(jack_test_connect_time_e2e ${CMAKE_CURRENT_LIST_DIR}/test_connect_time_e2e.cpp)
target_link_libraries(jack_test_connect_time_e2e PRIVATE tavrel_testsupport tavrel tavrel_resources Qt6::Test)
target_include_directories(jack_test_connect_time_e2e PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../app)
add_dependencies(jack_test_connect_time_e2e tavrel_sim_device)
add_test(NAME jack_test_connect_time_e2e
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_with_jack.sh --isolated
                 env TAVREL_SIM_DEVICE=$<TARGET_FILE:tavrel_sim_device> $<TARGET_FILE:jack_test_connect_time_e2e>)
set_tests_properties(jack_test_connect_time_e2e PROPERTIES LABELS jack TIMEOUT 120
  ENVIRONMENT "TAVREL_SOURCE_DIR=${CMAKE_SOURCE_DIR};TAVREL_BINARY_DIR=${CMAKE_BINARY_DIR}")

# The end-to-end tests time real MIDI traffic: each runs alone, so a busy machine does not starve its
# JACK server and clients.
set_tests_properties(jack_test_device_link jack_test_send_e2e jack_test_fw_update_e2e jack_test_connect_time_e2e
                     PROPERTIES RUN_SERIAL TRUE)
