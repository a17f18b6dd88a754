# bw_test_dtmf: DTMF synthesis for tests, benchmarks and the tone tool. Include
# this file from any folder that needs the target; it is defined once.
if(NOT TARGET bw_test_dtmf)
  add_library(bw_test_dtmf STATIC ${CMAKE_CURRENT_LIST_DIR}/DtmfSynth.cpp)
  target_include_directories(bw_test_dtmf PUBLIC ${PROJECT_SOURCE_DIR})
endif()
