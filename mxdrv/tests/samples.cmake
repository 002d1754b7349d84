# Tests of the sample side of the driver (ADPCM codec, PDX banks, PCM tables) and of
# the bank builder. Included once from tests/native, where quellon_native_test is
# defined. The codec tests link the driver's engine library, which holds those
# sources; without the driver target they compile the sources in themselves.
include_guard(GLOBAL)
if(WIN32 OR NOT COMMAND quellon_native_test)
  return()
endif()

set(_samples_engine ${CMAKE_SOURCE_DIR}/mxdrv/engine)
set(_samples_tests ${CMAKE_SOURCE_DIR}/mxdrv/tests)

set(_samples_codec_tests
  ${_samples_tests}/adpcm_decoder_test.cpp
  ${_samples_tests}/adpcm_encoder_test.cpp
  ${_samples_tests}/pdx_bank_test.cpp
  ${_samples_tests}/pdx_pcm_tables_test.cpp
)
if(TARGET mxdrv_engine)
  quellon_native_test(adpcm_test ${_samples_codec_tests})
  target_link_libraries(adpcm_test PRIVATE mxdrv_engine)
else()
  quellon_native_test(adpcm_test ${_samples_codec_tests}
    ${_samples_engine}/adpcm.cpp
    ${_samples_engine}/pdx_bank.cpp
    ${_samples_engine}/pcm_tables.cpp
  )
  target_include_directories(adpcm_test PRIVATE ${_samples_engine})
endif()

# The bank builder: its library brings the engine sources along.
if(NOT TARGET pdxbuild_core)
  return()
endif()
quellon_native_test(pdxbuild_test
  ${_samples_tests}/pdx_wav_reader_test.cpp
  ${_samples_tests}/pdx_resampler_test.cpp
  ${_samples_tests}/pdx_build_test.cpp
)
target_link_libraries(pdxbuild_test PRIVATE pdxbuild_core)
target_compile_definitions(pdxbuild_test PRIVATE
  QUELLON_DRUMS_PDX="${CMAKE_SOURCE_DIR}/demo/drums.pdx"
  QUELLON_PDXBUILD_EXE="$<TARGET_FILE:pdxbuild>")
add_dependencies(pdxbuild_test pdxbuild)
