# Shared compile settings for the project's own targets.
add_library(taskel_warnings INTERFACE)
target_compile_options(taskel_warnings INTERFACE -Wall -Wextra -Wpedantic -Werror -Wno-missing-field-initializers)
target_include_directories(taskel_warnings INTERFACE ${CMAKE_SOURCE_DIR})
# GCC 12 reports -Wrestrict falsely for std::string's operator+ at -O2 and
# above (GCC bug 105651).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(taskel_warnings INTERFACE -Wno-restrict)
endif()

if(TASKEL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(TASKEL_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# taskel_library(NAME DEPS...): a static library of every *.cpp in the current
# directory that is not a test (*_test.cpp) or a program (*_main.cpp).
function(taskel_library name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "_(test|main)\\.cpp$")
  if(NOT sources)
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE taskel_warnings ${ARGN})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_link_libraries(${name} PUBLIC taskel_warnings ${ARGN})
  # An include against the layer order fails the build before any compile.
  add_dependencies(${name} layer_order)
endfunction()

# taskel_tests(NAME DEPS...): one GoogleTest program of every *_test.cpp in the
# current directory, registered with ctest.
function(taskel_tests name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARGN} taskel_testing)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "TASKEL_BUILD_DIR=${CMAKE_BINARY_DIR}")
endfunction()
