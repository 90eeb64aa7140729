# libhvp_platform.so: the whole platform layer (platform/*) as one shared library that every
# program, test, module and plugin links. On Windows the window system, the COM runtime and the
# kernel are system libraries with one copy per process; ours stand in for them, so they must be
# one copy per process too: a window handle made by a program has to mean the same window to a
# property page served by a module. The platform folders add their objects to it (hvp_library).
add_library(hvp_platform SHARED)
target_include_directories(hvp_platform PUBLIC ${CMAKE_SOURCE_DIR})
# Built beside the module and hhctrl.ocx, as installed: the three lie in one folder.
set_target_properties(hvp_platform PROPERTIES
  OUTPUT_NAME hvp_platform
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/server)
# Its process-wide tables (classes, loaded modules, windows, registry handles) and its threads'
# state live for the process: once loaded it is never unloaded, even when a module or plugin that
# brought it in is.
target_link_options(hvp_platform PRIVATE -Wl,-z,nodelete)
# Every symbol it uses comes from the libraries it names (clang leaves the sanitizer and fuzzer
# runtimes of its instrumented builds to the program, so there it cannot be asked).
if(NOT (CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND CMAKE_CXX_FLAGS MATCHES "-fsanitize"))
  target_link_options(hvp_platform PRIVATE -Wl,--no-undefined)
endif()
# The sanitizers read their lists from the program, never from a library it links: each program
# that links the platform compiles them in (a page of a module may draw text in any of them).
target_sources(hvp_platform INTERFACE
  $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:${CMAKE_SOURCE_DIR}/platform/kernel/sanitizer_lists.cpp>)
