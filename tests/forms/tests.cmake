# The generated forms are committed: each generator, run again, writes its form byte for byte.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
add_test(NAME forms_generators_reproduce_forms
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/check_generated_forms.sh ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR})
# A script, not a test program of its own (the sanitizer stage builds and runs those only).
set_tests_properties(forms_generators_reproduce_forms PROPERTIES LABELS script)
