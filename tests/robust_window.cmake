# Ways out of a running game in the window mode, under Xvfb. Normal builds only, as for the
# window session: under LeakSanitizer the GL and X libraries report leaks of their own.
if(NOT MORVEX_SANITIZE)
  find_program(MORVEX_XVFB Xvfb)
  find_program(MORVEX_XDOTOOL xdotool)
  find_program(MORVEX_XWD xwd)
  find_program(MORVEX_CONVERT convert)
  if(MORVEX_XVFB AND MORVEX_XDOTOOL AND MORVEX_XWD AND MORVEX_CONVERT)
    foreach(way sigterm sigint close kill dialog)
      add_test(NAME window_quit_${way}
               COMMAND ${CMAKE_SOURCE_DIR}/tools/window_quit_test.sh $<TARGET_FILE:morvex>
                       ${CMAKE_BINARY_DIR}/carts/robust_sram.bin ${way})
      # One Xvfb at a time.
      set_tests_properties(window_quit_${way} PROPERTIES RUN_SERIAL TRUE TIMEOUT 120)
    endforeach()
  endif()
endif()
