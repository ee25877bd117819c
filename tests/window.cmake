# The window mode under Xvfb, driven by xdotool and checked by screenshots: a whole session,
# and each way out of a running game. Normal builds only: under LeakSanitizer the X libraries
# report leaks of their own.
if(NOT MORVEX_SANITIZE)
  find_program(MORVEX_XVFB Xvfb)
  find_program(MORVEX_XDOTOOL xdotool)
  find_program(MORVEX_XWD xwd)
  find_program(MORVEX_CONVERT convert)
  if(MORVEX_XVFB AND MORVEX_XDOTOOL AND MORVEX_XWD AND MORVEX_CONVERT)
    add_test(NAME window_session
             COMMAND ${CMAKE_SOURCE_DIR}/tools/window_test.sh $<TARGET_FILE:morvex>
                     ${CMAKE_BINARY_DIR}/carts/frontend_window.bin)
    # One Xvfb at a time.
    set_tests_properties(window_session PROPERTIES RUN_SERIAL TRUE TIMEOUT 180)
    foreach(way sigterm sigint sighup sigkill close kill dialog)
      add_test(NAME window_quit_${way}
               COMMAND ${CMAKE_SOURCE_DIR}/tools/window_quit_test.sh $<TARGET_FILE:morvex>
                       ${CMAKE_BINARY_DIR}/carts/robust_sram.bin ${way})
      set_tests_properties(window_quit_${way} PROPERTIES RUN_SERIAL TRUE TIMEOUT 120)
    endforeach()
    # Saves to a read-only file, a read-only folder and through links; 77 where a read-only
    # mount cannot be made.
    foreach(way rofile rofolder links)
      add_test(NAME window_save_${way}
               COMMAND ${CMAKE_SOURCE_DIR}/tools/window_save_test.sh $<TARGET_FILE:morvex>
                       ${CMAKE_BINARY_DIR}/carts/robust_sram.bin ${way})
      set_tests_properties(window_save_${way} PROPERTIES RUN_SERIAL TRUE TIMEOUT 120
                           SKIP_RETURN_CODE 77)
    endforeach()
    # A GDB session in the window: stopped by the client, then ended from either side.
    foreach(way close kill)
      add_test(NAME window_gdb_${way}
               COMMAND ${CMAKE_SOURCE_DIR}/tools/window_gdb_test.sh $<TARGET_FILE:morvex>
                       ${CMAKE_BINARY_DIR}/carts/robust_sram.bin ${way})
      set_tests_properties(window_gdb_${way} PROPERTIES RUN_SERIAL TRUE TIMEOUT 120)
    endforeach()
  endif()
endif()
