# The fonts the program registers from its resources. The families its forms and style sheets name
# (Futura, Futura PT, Corbel, Droid Sans Mono, Source Sans Pro) are commercial; free fonts from Debian
# packages stand in, chosen by their widths so that the forms' texts fit the boxes laid out for the
# named faces (tests/app/test_texts_fit.cpp checks every one): League Spartan, a geometric face of
# Futura's proportions, for the Futura families, and Carlito for Corbel. They are copied into the build
# folder and embedded at the resource paths the program loads; app/ResourceFonts.cpp maps the named
# families to them with QFont::insertSubstitutions.
# Included by cmake/Resources.cmake; appends its qrc to TAVREL_GENERATED_QRC.

# resource path under :/fonts | system file | Debian package that provides it
set(_font_standins
  "droid-sans/DroidSansMono.ttf|/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf|fonts-dejavu-core"
  "futura/futura-normal.ttf|/usr/share/fonts/opentype/league-spartan/LeagueSpartan-Regular.otf|fonts-league-spartan"
  "futura/FuturaPT-Book.otf|/usr/share/fonts/opentype/league-spartan/LeagueSpartan-Regular.otf|fonts-league-spartan"
  "futura/Futura-Bold.ttf|/usr/share/fonts/opentype/league-spartan/LeagueSpartan-Bold.otf|fonts-league-spartan"
  "corbel/corbel.ttf|/usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf|fonts-crosextra-carlito"
  "corbel/corbelb.ttf|/usr/share/fonts/truetype/crosextra/Carlito-Bold.ttf|fonts-crosextra-carlito"
  "source-sans-pro/SourceSansPro-Regular.otf|/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf|fonts-open-sans"
)

set(_font_dir ${CMAKE_BINARY_DIR}/generated/fonts)
set(_font_body "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/fonts\">\n")
set(_font_missing "")
foreach(_entry ${_font_standins})
  string(REPLACE "|" ";" _parts "${_entry}")
  list(GET _parts 0 _res)
  list(GET _parts 1 _src)
  list(GET _parts 2 _pkg)
  if(NOT EXISTS "${_src}")
    list(APPEND _font_missing "  ${_src} (Debian package ${_pkg}) for :/fonts/${_res}")
    continue()
  endif()
  # configure_file copies now and again whenever the system file changes.
  configure_file("${_src}" "${_font_dir}/${_res}" COPYONLY)
  # Stored uncompressed: the program registers the fonts from the resource bytes in place.
  string(APPEND _font_body "  <file alias=\"${_res}\" compression-algorithm=\"none\">${_font_dir}/${_res}</file>\n")
endforeach()
if(_font_missing)
  list(JOIN _font_missing "\n" _font_missing_text)
  message(FATAL_ERROR "Font files missing; install them with scripts/deps.sh:\n${_font_missing_text}")
endif()
string(APPEND _font_body "</qresource>\n</RCC>\n")

set(_font_qrc ${CMAKE_BINARY_DIR}/generated/fonts.qrc)
file(CONFIGURE OUTPUT ${_font_qrc} CONTENT "${_font_body}" @ONLY)

# Resources.cmake includes this file in its own scope.
list(APPEND TAVREL_GENERATED_QRC ${_font_qrc})
