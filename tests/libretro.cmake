# The libretro core: the test host needs the core built, a command-line host runs it for
# benchmarks, RetroArch itself runs it under Xvfb, and the install step puts it in place.
if(NOT TARGET morvex_libretro)
  return()
endif()
add_dependencies(morvex_tests_libretro morvex_libretro demo)

# The host writes its sound as WAV through the front end's writer, without the rest of the front end.
add_executable(morvex-retro-host ${CMAKE_CURRENT_SOURCE_DIR}/libretro/host/main.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/libretro/retro_host.cpp ${CMAKE_SOURCE_DIR}/frontend/wav_writer.cpp)
target_include_directories(morvex-retro-host PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${MORVEX_LIBRETRO_INCLUDE})
target_include_directories(morvex_tests_libretro PRIVATE ${MORVEX_LIBRETRO_INCLUDE})
target_link_libraries(morvex-retro-host PRIVATE morvex_machine ${CMAKE_DL_LIBS})
add_dependencies(morvex-retro-host morvex_libretro)

# A RetroArch built without the sanitizers cannot load a core built with them.
if(NOT MORVEX_SANITIZE)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME libretro_retroarch
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/libretro/retroarch_test.py
            ${CMAKE_BINARY_DIR} 300)
  set_tests_properties(libretro_retroarch PROPERTIES TIMEOUT 180)
endif()

add_test(NAME libretro_install
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/libretro/install_test.sh ${CMAKE_BINARY_DIR})
