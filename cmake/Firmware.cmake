# The two device images the editor carries: the firmware and the bootloader installer, embedded at
# ":/resources/firmware/...". With TAVREL_FIRMWARE_DIR set, the real images are taken from that folder;
# otherwise scripts/gen_firmware_standins.py writes stand-ins (right size and framing, marked payload)
# into the build folder. Included by cmake/Resources.cmake; appends its qrc to TAVREL_GENERATED_QRC.

set(TAVREL_CARRIED_FIRMWARE_VERSION "1.0.7")
set(_fw_names
  "Tavrel_Firmware_v${TAVREL_CARRIED_FIRMWARE_VERSION}.syx"
  "Tavrel99-TrojanBootloader.syx")
set(_fw_dir ${CMAKE_BINARY_DIR}/generated/firmware)
file(MAKE_DIRECTORY ${_fw_dir})

if(TAVREL_FIRMWARE_DIR)
  foreach(_n ${_fw_names})
    if(NOT EXISTS "${TAVREL_FIRMWARE_DIR}/${_n}")
      message(FATAL_ERROR "TAVREL_FIRMWARE_DIR=${TAVREL_FIRMWARE_DIR} lacks the image ${_n}")
    endif()
    configure_file("${TAVREL_FIRMWARE_DIR}/${_n}" "${_fw_dir}/${_n}" COPYONLY)
  endforeach()
  message(STATUS "Firmware: real device images from ${TAVREL_FIRMWARE_DIR}")
else()
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(_fw_script ${CMAKE_SOURCE_DIR}/scripts/gen_firmware_standins.py)
  # Generated while configuring (the images must exist before the resource compiler lists the qrc);
  # a change of the script re-runs the configure step on the next build.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_fw_script})
  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${_fw_script} ${_fw_dir} --firmware-version ${TAVREL_CARRIED_FIRMWARE_VERSION}
    RESULT_VARIABLE _fw_rc)
  if(NOT _fw_rc EQUAL 0)
    message(FATAL_ERROR "Could not generate the stand-in firmware images (${_fw_script})")
  endif()
  message(STATUS "Firmware: STAND-IN images (not for a device); set TAVREL_FIRMWARE_DIR to embed the real ones")
endif()

set(_fw_qrc ${CMAKE_BINARY_DIR}/generated/firmware.qrc)
set(_fw_body "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/resources/firmware\">\n")
foreach(_n ${_fw_names})
  # Stored uncompressed: the program takes the images in place, without a copy in memory.
  string(APPEND _fw_body "  <file alias=\"${_n}\" compression-algorithm=\"none\">${_fw_dir}/${_n}</file>\n")
endforeach()
string(APPEND _fw_body "</qresource>\n</RCC>\n")
file(CONFIGURE OUTPUT ${_fw_qrc} CONTENT "${_fw_body}" @ONLY)

# Resources.cmake includes this file in its own scope.
list(APPEND TAVREL_GENERATED_QRC ${_fw_qrc})
