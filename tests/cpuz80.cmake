# The Z80 interpreter against the reference vectors, and the CP/M self-check program.
add_test(NAME z80_vectors
  COMMAND morvex-z80-vectors ${MORVEX_SHARED_DIR}/vectors/z80/)
set_tests_properties(z80_vectors PROPERTIES PASS_REGULAR_EXPRESSION " 0 failed, 0 skipped")
add_test(NAME z80_cpm_crc_check
  COMMAND morvex-z80-cpm ${CMAKE_BINARY_DIR}/z80_cpm/crc_check.com)
set_tests_properties(z80_cpm_crc_check PROPERTIES
  PASS_REGULAR_EXPRESSION "crc32 ok\r?\ncrc16 ok\r?\nbcd add ok\r?\nbcd sub ok\r?\nblock move ok\r?\ndone"
  FAIL_REGULAR_EXPRESSION "FAIL")
# The interpreter tests run the CP/M and vector runners as programs.
if(TARGET morvex_tests_cpuz80)
  add_dependencies(morvex_tests_cpuz80 morvex-z80-cpm morvex-z80-vectors)
endif()
