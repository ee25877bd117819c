# The 68000 core against the reference vectors, compared strictly (address errors included);
# the runner lists the rules it applies to the unverified files and counts them.
add_test(NAME m68k_vectors
  COMMAND morvex-m68k-vectors ${MORVEX_SHARED_DIR}/vectors/m68000)
