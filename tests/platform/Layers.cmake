qv_add_test(test_layers
  SOURCES LayerLayoutTest.cpp LayerAnimationTest.cpp LayerRenderTest.cpp
  LIBS qv_layers)
