# End to end over a real MIDI server: a JACK server with the dummy driver, a test peer named as the device
# or the simulated device, and a test program on RtMidi's JACK back end.
add_executable(tavrel_test_peer ${CMAKE_CURRENT_LIST_DIR}/test_peer.cpp
               ${CMAKE_CURRENT_LIST_DIR}/../support/SimulatedDevice.cpp
               ${CMAKE_CURRENT_LIST_DIR}/../support/SimulatedDeviceLive.cpp)
target_include_directories(tavrel_test_peer PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(tavrel_test_peer PRIVATE PkgConfig::RTMIDI PkgConfig::JACK)

# The simulated device as a JACK process (its protocol from tests/support/SimulatedDevice).
add_executable(tavrel_sim_device ${CMAKE_CURRENT_LIST_DIR}/simulated_device_peer.cpp
               ${CMAKE_CURRENT_LIST_DIR}/../support/SimulatedDevice.cpp
               ${CMAKE_CURRENT_LIST_DIR}/../support/SimulatedDeviceLive.cpp)
target_include_directories(tavrel_sim_device PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(tavrel_sim_device PRIVATE PkgConfig::RTMIDI Threads::Threads)

# jack_e2e_test(<name> WINDOW|DEVICE [PEER] [SIM] [PRELOAD <library target>] TIMEOUT <s>): builds
# tests/jack/<name minus "jack_">.cpp and runs it against a private JACK server. WINDOW links the whole
# program (a started main window), DEVICE only the device link; PEER hands it the test peer, SIM the
# simulated device process; PRELOAD runs the test program (not the server) with that library in
# LD_PRELOAD. Each runs alone, so a busy machine does not starve its JACK server and clients.
function(jack_e2e_test name kind)
  cmake_parse_arguments(E "PEER;SIM" "TIMEOUT;PRELOAD" "" ${ARGN})
  string(REGEX REPLACE "^jack_" "" _src ${name})
  add_executable(${name} ${CMAKE_CURRENT_LIST_DIR}/${_src}.cpp)
  if(kind STREQUAL "WINDOW")
    target_link_libraries(${name} PRIVATE tavrel_testsupport tavrel tavrel_resources Qt6::Test)
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../app)
  else()
    target_link_libraries(${name} PRIVATE tavrel_testsupport tavrel_common tavrel_presets tavrel_device Qt6::Test)
  endif()
  set(_cmd ${CMAKE_CURRENT_LIST_DIR}/run_with_jack.sh)
  if(E_PEER)
    add_dependencies(${name} tavrel_test_peer)
    list(APPEND _cmd --peer $<TARGET_FILE:tavrel_test_peer>)
  endif()
  list(APPEND _cmd --isolated)
  if(E_SIM)
    add_dependencies(${name} tavrel_sim_device)
    list(APPEND _cmd env TAVREL_SIM_DEVICE=$<TARGET_FILE:tavrel_sim_device>)
  endif()
  if(E_PRELOAD)
    add_dependencies(${name} ${E_PRELOAD})
    list(APPEND _cmd env LD_PRELOAD=$<TARGET_FILE:${E_PRELOAD}>)
  endif()
  add_test(NAME ${name} COMMAND ${_cmd} $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES LABELS jack TIMEOUT ${E_TIMEOUT} RUN_SERIAL TRUE
    FIXTURES_REQUIRED jack_servers
    ENVIRONMENT "TAVREL_SOURCE_DIR=${CMAKE_SOURCE_DIR};TAVREL_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()

# run_with_jack.sh frees the registry slot of a server that a test killed and removes its files, and the
# check below names such a slot: servers killed, killed again after a restart, restarted, stopped; a
# private /dev/shm as root; a Ctrl-C while the program runs and while a slot is freed. About a minute at
# a load of 30 on 8 cores; a few processes per step, each slow to start on a loaded machine, so the
# time-out only guards against a hang.
add_test(NAME jack_registry_slots COMMAND ${CMAKE_CURRENT_LIST_DIR}/test_registry_slots.sh)
set_tests_properties(jack_registry_slots PROPERTIES LABELS jack TIMEOUT 600 RUN_SERIAL TRUE
  FIXTURES_REQUIRED jack_servers)

# tests/jack/stress_server_loss.sh as the README gives it, once and briefly, so that the script cannot break
# unseen: one run of jack_test_server_loss_e2e, its server killed, with a private /dev/shm (as
# root; skipped with the reason elsewhere). About 20 s.
add_test(NAME jack_stress_server_loss COMMAND ${CMAKE_CURRENT_LIST_DIR}/test_stress_server_loss.sh ${CMAKE_BINARY_DIR})
set_tests_properties(jack_stress_server_loss PROPERTIES LABELS jack TIMEOUT 300 RUN_SERIAL TRUE SKIP_RETURN_CODE 77
  FIXTURES_REQUIRED jack_servers)

# The same script's refusals, without a JACK server: a name that is no built test or is given twice, a build
# folder that is not there, numbers that make no runs, options after the test names taken as options. Its
# JACK programs are stand-ins that fail the test when called, so a command accepted by mistake starts no
# server; once more as a user who is not root (-p is refused then, and there is no private /dev/shm).
add_test(NAME jack_stress_server_loss_args COMMAND ${CMAKE_CURRENT_LIST_DIR}/test_stress_server_loss_args.sh)
add_test(NAME jack_stress_server_loss_args_other_user
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/../run_as_other_user.sh ${CMAKE_CURRENT_LIST_DIR}/test_stress_server_loss_args.sh)
set_tests_properties(jack_stress_server_loss_args jack_stress_server_loss_args_other_user PROPERTIES
  LABELS "jack;script" TIMEOUT 300 SKIP_RETURN_CODE 77)

# After the JACK tests (any of them, however few were picked): JACK's machine-wide server registry holds
# no slot of a test server that is gone. Such a slot stays until a server of its name starts again, and
# the machine has 8.
add_test(NAME jack_registry_clean COMMAND ${CMAKE_CURRENT_LIST_DIR}/jack_registry.sh check)
set_tests_properties(jack_registry_clean PROPERTIES LABELS jack FIXTURES_CLEANUP jack_servers TIMEOUT 60)

# Port watcher and connection manager against the test peer.
jack_e2e_test(jack_test_device_link DEVICE PEER TIMEOUT 300)
# The main window's setlist and settings sends, end to end to the test peer.
jack_e2e_test(jack_test_send_e2e WINDOW PEER TIMEOUT 300)
# Identification and firmware update against the simulated device; the test peer stands in for the device
# when it comes back after vanishing mid-update.
jack_e2e_test(jack_test_fw_update_e2e DEVICE PEER SIM TIMEOUT 300)
# The JACK server stops during a setlist send and during a firmware transfer, then comes back.
jack_e2e_test(jack_test_server_loss_e2e WINDOW PEER TIMEOUT 300)
# A started main window against the simulated device: the time from its ports appearing to "CONNECTED".
jack_e2e_test(jack_test_connect_time_e2e WINDOW SIM TIMEOUT 120)
# The calibration dialogs against the simulated device: CV record round trip, live NRPN latency, pedal
# readings and tether.
jack_e2e_test(jack_test_calibration_e2e WINDOW SIM TIMEOUT 180)
# The Settings tab over JACK against the simulated device: a slider change arrives as one settings record
# after the pause; a first-generation device gets full backlight, written and sent once.
jack_e2e_test(jack_test_settings_e2e WINDOW SIM TIMEOUT 180)
# The device is killed during setlist sends, at a different moment each time: never reported sent.
jack_e2e_test(jack_test_send_device_kill_e2e WINDOW PEER TIMEOUT 300)

# The editor as it runs, against the simulated device, ended by a window close, SIGTERM, SIGINT and SIGHUP:
# its JACK client is deactivated and closed, and the server never meets it dead; with the pedal calibration
# open, the device also leaves tether mode. A window close that waits on a stopped server ends at one
# SIGTERM. Under Xvfb, with the window closer and the input sender of tests/x11 (declared there under the
# same condition).
find_package(X11)
find_program(XVFB_PROGRAM Xvfb)
if(X11_FOUND AND XVFB_PROGRAM)
  add_test(NAME jack_test_exit_e2e
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_with_jack.sh ${CMAKE_CURRENT_LIST_DIR}/test_exit_e2e.sh
                   $<TARGET_FILE:tavrel-editor-console> $<TARGET_FILE:tavrel_jack_call_log>
                   $<TARGET_FILE:tavrel_close_window> $<TARGET_FILE:tavrel_sim_device> ${CMAKE_SOURCE_DIR}
                   $<TARGET_FILE:tavrel_send_input>)
  # About 3 minutes alone; at nice 10 beside 16 busy loops on 8 cores each of its 34 editor starts takes
  # about 25 s, so the time-out only guards against a hang.
  set_tests_properties(jack_test_exit_e2e PROPERTIES LABELS jack TIMEOUT 2400 RUN_SERIAL TRUE
    FIXTURES_REQUIRED jack_servers)
else()
  message(STATUS "Xlib or Xvfb missing: the JACK exit test is not built")
endif()

# The seam's JACK output against the test peer: no "Sent" without a port, closed outputs destroyed only
# after the server's cycles, a loop of output closes.
jack_e2e_test(jack_test_seam DEVICE PEER TIMEOUT 300)
# Its closes on a server whose cycles take 171 ms: the last bytes still leave, and what a close leaves is
# sent to no later connection.
add_test(NAME jack_test_seam_slow_cycles
         COMMAND env JACK_PERIOD=8192 ${CMAKE_CURRENT_LIST_DIR}/run_with_jack.sh --peer $<TARGET_FILE:tavrel_test_peer>
                 --isolated $<TARGET_FILE:jack_test_seam> aCloseWaitsForASlowServer aClosedOutputsBytesGoNowhere)
set_tests_properties(jack_test_seam_slow_cycles PROPERTIES LABELS jack TIMEOUT 120 RUN_SERIAL TRUE
  FIXTURES_REQUIRED jack_servers
  ENVIRONMENT "TAVREL_SOURCE_DIR=${CMAKE_SOURCE_DIR};TAVREL_BINARY_DIR=${CMAKE_BINARY_DIR}")

# Nothing but MIDI on JACK's process thread: a started main window under the process thread audit shim
# (below) against the simulated device, through recognition, a pedal NRPN stream and a SysEx in pieces.
jack_e2e_test(jack_test_process_thread_e2e WINDOW SIM PRELOAD tavrel_process_thread_audit TIMEOUT 180)
# Its failure report names the program's own functions in the first offending call stacks.
set_target_properties(jack_test_process_thread_e2e PROPERTIES ENABLE_EXPORTS ON)
# The audit itself: each kind of call made on the process thread is counted as what it is.
jack_e2e_test(jack_test_process_thread_audit DEVICE PRELOAD tavrel_process_thread_audit TIMEOUT 60)

# The end-to-end tests' own wait, on its own: no MIDI system, an ordinary unit test.
add_executable(jacksupport_test_wait ${CMAKE_CURRENT_LIST_DIR}/test_wait.cpp)
target_link_libraries(jacksupport_test_wait PRIVATE tavrel_testsupport tavrel_common tavrel_presets tavrel_device
                      Qt6::Test)
add_test(NAME jacksupport_test_wait COMMAND ${CMAKE_CURRENT_LIST_DIR}/../run_isolated.sh
         $<TARGET_FILE:jacksupport_test_wait>)

# A call log of the JACK client and port calls of a process (LD_PRELOAD), for the stress scripts.
add_library(tavrel_jack_call_log SHARED ${CMAKE_CURRENT_LIST_DIR}/jack_call_log.cpp)
target_link_libraries(tavrel_jack_call_log PRIVATE PkgConfig::JACK ${CMAKE_DL_LIBS})
set_target_properties(tavrel_jack_call_log PROPERTIES PREFIX "" OUTPUT_NAME jack_call_log)

# What runs on JACK's process thread (LD_PRELOAD): heap, lock, futex, write and stdio calls made while the
# program's process callback runs, for jack_test_process_thread_e2e and by hand. libjack is not linked: the
# shim takes the program's.
add_library(tavrel_process_thread_audit SHARED ${CMAKE_CURRENT_LIST_DIR}/process_thread_audit.cpp)
target_link_libraries(tavrel_process_thread_audit PRIVATE ${CMAKE_DL_LIBS})
target_include_directories(tavrel_process_thread_audit PRIVATE ${CMAKE_CURRENT_LIST_DIR}
  $<TARGET_PROPERTY:PkgConfig::JACK,INTERFACE_INCLUDE_DIRECTORIES>)
# No C++ exception tables: libjack ends its threads by cancelling them, and a thread's unwinding must pass
# the wrappers (declared noexcept, as glibc declares them) as it passes C code, not end in terminate().
target_compile_options(tavrel_process_thread_audit PRIVATE -fno-builtin -fno-exceptions)
set_target_properties(tavrel_process_thread_audit PROPERTIES PREFIX "" OUTPUT_NAME process_thread_audit)
