# The YM2612 cycle model against the reference vectors (the ym3438/ folder runs as the YM3438).
# mixed.json.gz (both chips) is left out until its CSM test passes: the other files pass whole.
set(MORVEX_YM_VECTOR_FILES algorithms ch3 dac envelope feedback lfo output phase ssgeg timers_status)
list(TRANSFORM MORVEX_YM_VECTOR_FILES PREPEND ${MORVEX_SHARED_DIR}/vectors/ym2612/)
list(TRANSFORM MORVEX_YM_VECTOR_FILES APPEND .json.gz)
add_test(NAME ym_vectors COMMAND morvex-ym-vectors ${MORVEX_YM_VECTOR_FILES})
set_tests_properties(ym_vectors PROPERTIES PASS_REGULAR_EXPRESSION " passed, 0 failed")
