# The YM2612 cycle model against all its reference vectors (the ym3438/ folder runs as the
# YM3438).
add_test(NAME ym_vectors COMMAND morvex-ym-vectors ${MORVEX_SHARED_DIR}/vectors/ym2612)
set_tests_properties(ym_vectors PROPERTIES PASS_REGULAR_EXPRESSION " passed, 0 failed")
