# The script runner and the internal actions, run under ruby and python3 from the staged resources.
qv_add_test(test_runner SOURCES RunnerTest.cpp LIBS qv_platform)
add_dependencies(test_runner qv_resources)
