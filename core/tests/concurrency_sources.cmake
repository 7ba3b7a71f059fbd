# The test files that hold a Concurrency suite (the ones the ThreadSanitizer
# run selects with --gtest_filter='Concurrency*').
function(veltrane_concurrency_test_sources out)
  file(GLOB_RECURSE all CONFIGURE_DEPENDS ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/*_test.cpp)
  set(found "")
  foreach(src ${all})
    file(STRINGS ${src} hits REGEX "TEST(_F|_P)?\\((Concurrency)")
    if(hits)
      list(APPEND found ${src})
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()
