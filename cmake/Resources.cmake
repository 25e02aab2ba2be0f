# The resource tree: every *.qrc under resources/ plus what the build generates (fonts, firmware stand-ins).
file(GLOB_RECURSE _qrc CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/*.qrc)
set(TAVREL_GENERATED_QRC "")
include(${CMAKE_SOURCE_DIR}/cmake/Fonts.cmake OPTIONAL)
include(${CMAKE_SOURCE_DIR}/cmake/Firmware.cmake OPTIONAL)
add_library(tavrel_resources OBJECT ${_qrc} ${TAVREL_GENERATED_QRC})
target_link_libraries(tavrel_resources PUBLIC tavrel_deps)
