# End to end on the ALSA sequencer, which exists here only inside the test machine: scripts/test_alsa.sh
# boots it once and runs `ctest --test-dir <build>/alsa-tests` there. These tests are kept out of the
# build's own CTest list on purpose: ordinary ctest must never reach the ALSA sequencer of the machine it
# runs on. They are the end-to-end programs of tests/jack (which run on the MIDI system they are told to
# use, with their peers) and the ALSA-only programs of this folder.
add_executable(alsa_test_seam ${CMAKE_CURRENT_LIST_DIR}/test_alsa_seam.cpp)
target_link_libraries(alsa_test_seam PRIVATE tavrel_testsupport tavrel_common tavrel_presets tavrel_device Qt6::Test)
target_include_directories(alsa_test_seam PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../jack)
add_dependencies(alsa_test_seam tavrel_test_peer)

set(_alsa_ctest "")
# alsa_e2e_test(<test name> <program target> [PEER] [SIM] TIMEOUT <s>): one test of the guest's list.
# PEER hands the program the test peer, SIM the simulated device process.
macro(alsa_e2e_test name target)
  cmake_parse_arguments(A "PEER;SIM" "TIMEOUT" "" ${ARGN})
  set(_cmd "\"${CMAKE_CURRENT_LIST_DIR}/run_with_alsa.sh\"")
  if(A_PEER)
    string(APPEND _cmd " \"--peer\" \"$<TARGET_FILE:tavrel_test_peer>\"")
  endif()
  if(A_SIM)
    string(APPEND _cmd " \"env\" \"TAVREL_SIM_DEVICE=$<TARGET_FILE:tavrel_sim_device>\"")
  endif()
  string(APPEND _cmd " \"$<TARGET_FILE:${target}>\"")
  string(APPEND _alsa_ctest "add_test(${name} ${_cmd})\n"
    "set_tests_properties(${name} PROPERTIES LABELS \"alsa\" TIMEOUT \"${A_TIMEOUT}\" ENVIRONMENT "
    "\"TAVREL_SOURCE_DIR=${CMAKE_SOURCE_DIR};TAVREL_BINARY_DIR=${CMAKE_BINARY_DIR}\")\n")
endmacro()

# The seam: warnings that are not failures, sends the sequencer cannot take, recovery after a failure.
alsa_e2e_test(alsa_seam alsa_test_seam PEER TIMEOUT 300)
# Port watcher and connection manager: the device's names, a paced stream byte for byte, messages from the
# device, a flood, the device vanishing mid-stream and coming back, a MIDI loop.
alsa_e2e_test(alsa_device_link jack_test_device_link PEER TIMEOUT 600)
# A started main window: a full 64-slot setlist and the settings, byte for byte.
alsa_e2e_test(alsa_send jack_test_send_e2e PEER TIMEOUT 600)
# Recognition and the firmware update against the simulated device: the image byte for byte.
alsa_e2e_test(alsa_fw_update jack_test_fw_update_e2e PEER SIM TIMEOUT 900)
# The calibration dialogs against the simulated device: its 270-byte answer arrives in paced pieces.
alsa_e2e_test(alsa_calibration jack_test_calibration_e2e SIM TIMEOUT 600)
# The Settings tab: a change reaches the simulated device as one settings message, byte for byte.
alsa_e2e_test(alsa_settings jack_test_settings_e2e SIM TIMEOUT 600)

file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/alsa-tests/CTestTestfile.cmake CONTENT "${_alsa_ctest}")
