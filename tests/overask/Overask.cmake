qv_add_test(test_overask
  SOURCES OveraskAppDelegateTest.cpp OveraskTruncationTest.cpp OveraskProgramTest.cpp
  LIBS qv_overask)
# The program test starts the real binary from bin/.
add_dependencies(test_overask overask)
