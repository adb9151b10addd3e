# fuzz_ax: random sequences of automation calls and administration against one installation.
tq_add_fuzzer(fuzz_ax SOURCES ${CMAKE_CURRENT_LIST_DIR}/ax/fuzz_ax.cpp LIBS tq::platform SECONDS 20)
