# The link half of the library: link record and threads, frame format, link
# I/O, device commands and their bodies, exports, talk audio.
list(APPEND STRAVIK_LINK_PROTOS kiro_device)

# What both ends of a link speak (the library and the simulated camera of
# tools/kirosim): device command bodies and the frame format.
suite_library(stravik_linkwire STATIC
    SOURCES kiro_device_msg.cpp link_frame.cpp
    INCLUDE ${CMAKE_CURRENT_SOURCE_DIR}
    PUBLIC_LINK stravik_wire)
set_target_properties(stravik_linkwire PROPERTIES POSITION_INDEPENDENT_CODE ON)

list(APPEND STRAVIK_LINK_SOURCES link.cpp link_conn.cpp link_threads.cpp link_io.cpp
     link_commands.cpp link_audio.cpp exports.cpp)
list(APPEND STRAVIK_LINK_LIBS stravik_linkwire platform_audio)
list(APPEND STRAVIK_LINK_TESTS tests/device_msg_test.cpp tests/link_frame_test.cpp tests/link_paths_test.cpp tests/exports_test.cpp
     tests/link_test.cpp tests/link_audio_test.cpp)
list(APPEND STRAVIK_LINK_TEST_LIBS codec_test_clips)

# Deferred to the end of the directory, where the library's targets exist:
# the export test loads the shipped library; the link frame fuzzer (clang
# only) is cloud/stravik/fuzz/run_frames.
function(stravik_link_fuzzers)
    if(TARGET stravik_tests)
        add_dependencies(stravik_tests stravik)
        target_link_libraries(stravik_tests PRIVATE ${CMAKE_DL_LIBS})
    endif()
    suite_fuzzer(stravik_frame_fuzzer SOURCES fuzz/frame_fuzzer.cpp LINK stravik_internals
        INSTRUMENT stravik_internals stravik_linkwire)
endfunction()
cmake_language(DEFER CALL stravik_link_fuzzers)
