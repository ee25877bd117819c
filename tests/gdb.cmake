# The real client: Debian's gdb-multiarch in batch mode against `morvex --headless --gdb`, on
# the gdb_target cartridge's ELF (tools/gdb_client_test.py).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(MORVEX_GDB gdb-multiarch REQUIRED)
add_test(NAME gdb_client
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/gdb_client_test.py
                 --build ${CMAKE_BINARY_DIR} --gdb ${MORVEX_GDB})
set_tests_properties(gdb_client PROPERTIES TIMEOUT 180 ENVIRONMENT "SDL_AUDIODRIVER=dummy")
