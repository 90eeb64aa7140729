# hvp_library(NAME SOURCES... [DEPS libs...]): one library target per source folder.
# A folder under platform/ is part of the one shared platform library, libhvp_platform.so
# (target hvp_platform, made in the top-level CMakeLists.txt): its sources are an object library,
# NAME_objects, built into hvp_platform, and NAME is an interface target that links hvp_platform,
# so that a program, a module and a plugin share one copy of the platform's process-wide state
# (windows, COM classes, registry handles), as Windows programs share the system's libraries.
# The DEPS of a platform folder that are not platform targets (hvp_*) are external libraries:
# the objects compile against them and hvp_platform links them. NAME links every dependency, as a
# static library would (a test may call cairo or SQLite itself).
function(hvp_library name)
  cmake_parse_arguments(A "SHARED" "" "SOURCES;DEPS" ${ARGN})
  string(FIND "${CMAKE_CURRENT_SOURCE_DIR}/" "${CMAKE_SOURCE_DIR}/platform/" platform_at)
  if(A_SOURCES AND platform_at EQUAL 0 AND NOT A_SHARED)
    add_library(${name}_objects OBJECT ${A_SOURCES})
    target_include_directories(${name}_objects PRIVATE ${CMAKE_SOURCE_DIR})
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE hvp_platform)
    # Every dependency is the interface's too (a platform folder's brings what its own interface
    # carries, such as the sanitizer lists of gdi).
    target_link_libraries(${name} INTERFACE ${A_DEPS})
    foreach(dep IN LISTS A_DEPS)
      if(NOT dep MATCHES "^hvp_")
        target_link_libraries(${name}_objects PRIVATE ${dep})
        target_link_libraries(hvp_platform PRIVATE ${dep})
      endif()
    endforeach()
    target_sources(hvp_platform PRIVATE $<TARGET_OBJECTS:${name}_objects>)
    return()
  endif()
  if(A_SHARED)
    add_library(${name} SHARED ${A_SOURCES})
  elseif(A_SOURCES)
    add_library(${name} STATIC ${A_SOURCES})
  else()
    add_library(${name} INTERFACE)
  endif()
  if(A_SOURCES)
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${A_DEPS})
  else()
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${A_DEPS})
  endif()
endfunction()

# hvp_test(NAME LABEL label SOURCES... LIBS... [FIXTURES name]): a GoogleTest program registered
# with CTest; FIXTURES names a CTest fixture its tests need set up first.
function(hvp_test name)
  cmake_parse_arguments(A "" "LABEL;TIMEOUT;FIXTURES" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES} $<TARGET_OBJECTS:hvp_test_isolated_registry>)
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  # GoogleTest's headers precompiled once (tests/CMakeLists.txt): a quarter of the build's time.
  # Through a precompiled header GCC 12 no longer treats libstdc++'s inlined string code as a
  # system header's, so its known false positives on std::string copies are turned off here.
  target_precompile_headers(${name} REUSE_FROM hvp_test_headers)
  target_compile_options(${name} PRIVATE -pthread -Wno-array-bounds -Wno-restrict -Wno-stringop-overflow
                         -Wno-stringop-overread)
  include(GoogleTest)
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  # HVP_REGISTRY emptied: a developer's own store is never a test's (see isolated_registry.cpp).
  set(fixtures)
  if(A_FIXTURES)
    set(fixtures FIXTURES_REQUIRED "${A_FIXTURES}")
  endif()
  gtest_discover_tests(${name}
    PROPERTIES LABELS "${A_LABEL}" TIMEOUT ${A_TIMEOUT} ENVIRONMENT "HVP_REGISTRY=" ${fixtures}
    DISCOVERY_TIMEOUT 60)
endfunction()

# hvp_glob_library(NAME DEPS libs...): a library (as hvp_library) of every .cpp in the calling folder.
# Files ending in _sse2.cpp / _avx2.cpp are built for that instruction set only (the dispatcher
# decides at run time whether to call them).
function(hvp_glob_library name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(src IN LISTS sources)
    if(src MATCHES "_avx2\\.cpp$")
      set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS "-mavx2")
    elseif(src MATCHES "_sse2\\.cpp$")
      set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS "-msse2")
    endif()
  endforeach()
  hvp_library(${name} SOURCES ${sources} DEPS ${A_DEPS})
endfunction()

# hvp_glob_tests(LABEL label LIBS libs...): one GoogleTest program per *_test.cpp in the folder.
function(hvp_glob_tests)
  cmake_parse_arguments(A "" "LABEL" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(src IN LISTS tests)
    get_filename_component(base ${src} NAME_WE)
    string(REPLACE "/" "_" prefix "${A_LABEL}")
    hvp_test(${prefix}_${base} LABEL ${A_LABEL} SOURCES ${src} LIBS ${A_LIBS})
  endforeach()
endfunction()
