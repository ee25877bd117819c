# The window mode under Xvfb, driven by xdotool and checked by screenshots. Normal builds
# only: under LeakSanitizer the GL and X libraries report leaks of their own.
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
  endif()
endif()
