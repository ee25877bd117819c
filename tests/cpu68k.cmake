# The 68000 core against the reference vectors (every test not skipped must pass).
add_test(NAME m68k_vectors
  COMMAND morvex-m68k-vectors ${MORVEX_SHARED_DIR}/vectors/m68000)
