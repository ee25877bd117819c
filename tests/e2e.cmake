# End-to-end regression: each case of tests/e2e/goldens.json runs the cartridge headless
# and compares its frame hashes and audio hash (tools/e2e.py; --update NAME regenerates one).
# The scene cartridges are pinned by tests/video/scene_test.cpp instead.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
file(READ ${CMAKE_SOURCE_DIR}/tests/e2e/goldens.json e2e_json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/goldens.json)
string(JSON e2e_count LENGTH "${e2e_json}" cases)
if(e2e_count GREATER 0)
  math(EXPR e2e_last "${e2e_count} - 1")
  foreach(i RANGE ${e2e_last})
    string(JSON e2e_name GET "${e2e_json}" cases ${i} name)
    add_test(NAME e2e_${e2e_name}
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/e2e.py --build ${CMAKE_BINARY_DIR} --case ${e2e_name})
    set_tests_properties(e2e_${e2e_name} PROPERTIES ENVIRONMENT "SDL_AUDIODRIVER=dummy")
  endforeach()
endif()
