# Tests of the main window's own parts: AX generation, start-up and shut-down, the settings
# commands, the login, the small windows; the real program run unattended; the window seen
# from outside through the accessibility bus.
if(NOT TQ_FUZZ)
  tq_add_gtest(config_ax_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/modApplicationXtender_test.cpp
    LIBS tq::config LABELS config ax)
  set_property(TEST config_ax_test APPEND PROPERTY ENVIRONMENT QT_QPA_PLATFORM=offscreen)
endif()
