qv_add_test(test_layer_widgets
  SOURCES LayerWidgetsTest.cpp HelpersTest.cpp
  LIBS qv_support)
