# `make install`, the Debian package, the man pages and the bash completion. Included last, when
# every target exists. A new program is one more name in HVP_INSTALLED_PROGRAMS (and, if it has
# one, packaging/man/<name>.h2m with its hand-written man page part).
set(HVP_INSTALLED_PROGRAMS hvpdeint hvp-reg hvp-regsvr hvp-still hvp-props)
set(CPACK_PACKAGE_NAME hvpdeint)

find_program(HVP_HELP2MAN help2man REQUIRED)
set(HVP_MAN_DIR ${CMAKE_BINARY_DIR}/man)
file(MAKE_DIRECTORY ${HVP_MAN_DIR})
set(HVP_GENERATED_DOCS)
set(HVP_PROGRAM_FILES)
foreach(program IN LISTS HVP_INSTALLED_PROGRAMS)
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # An installed program looks for the installed module relative to itself.
  target_compile_definitions(${program} PRIVATE HVP_MODULE_FROM_BINDIR="${HVP_MODULE_FROM_BINDIR}"
                             HVP_VERSION="${PROJECT_VERSION}")
  list(APPEND HVP_PROGRAM_FILES $<TARGET_FILE:${program}>)

  # The man page: the program's --help, headed and followed by its hand-written part.
  set(page ${HVP_MAN_DIR}/${program}.1)
  set(part ${CMAKE_SOURCE_DIR}/packaging/man/${program}.h2m)
  set(include_args)
  set(part_dep)
  if(EXISTS ${part})
    set(include_args --include=${part})
    set(part_dep ${part})
  endif()
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E env HVP_REGISTRY=${HVP_MAN_DIR}/help-registry.db
            ${HVP_HELP2MAN} --no-info --no-discard-stderr --section=1
            --source=HVPDeitr2 --manual=HVPDeitr2
            ${include_args} --output=${page} $<TARGET_FILE:${program}>
    COMMAND gzip -9nf ${page}
    DEPENDS ${program} ${part_dep}
    COMMENT "Man page ${program}(1)" VERBATIM)
  list(APPEND HVP_GENERATED_DOCS ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# One completion file for every program, from their --help; installed once per name, as
# bash-completion loads a file by the name of the command being completed.
set(HVP_COMPLETION ${CMAKE_BINARY_DIR}/completion/hvpdeint)
add_custom_command(OUTPUT ${HVP_COMPLETION}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/completion
  COMMAND ${CMAKE_COMMAND} -E env HVP_REGISTRY=${HVP_MAN_DIR}/help-registry.db
          ${CMAKE_SOURCE_DIR}/packaging/gen-completion ${HVP_COMPLETION} ${HVP_PROGRAM_FILES}
  DEPENDS ${HVP_INSTALLED_PROGRAMS} ${CMAKE_SOURCE_DIR}/packaging/gen-completion
  COMMENT "Bash completion" VERBATIM)
list(APPEND HVP_GENERATED_DOCS ${HVP_COMPLETION})
add_custom_target(hvp_install_docs ALL DEPENDS ${HVP_GENERATED_DOCS})
set(HVP_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${HVP_COMPLETION} DESTINATION ${HVP_COMPLETION_DIR})
foreach(program IN LISTS HVP_INSTALLED_PROGRAMS)
  if(NOT program STREQUAL "hvpdeint")
    install(CODE "file(CREATE_LINK hvpdeint \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${HVP_COMPLETION_DIR}/${program}\" SYMBOLIC)")
  endif()
endforeach()

# The module, where the programs and the plugin look for it (the plugin: gst/CMakeLists.txt).
install(TARGETS HVPDeitr2 LIBRARY DESTINATION ${HVP_MODULE_INSTALL_DIR})
# The HTML Help library beside it: the module finds hhctrl.ocx by name in its own folder.
install(TARGETS hvp_hhctrl LIBRARY DESTINATION ${HVP_MODULE_INSTALL_DIR})
# The help pages beside it, where the help lookup looks when no help folder is registered.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/help/Filters DESTINATION ${HVP_MODULE_INSTALL_DIR})

# The README and the changelog (compressed, as Debian keeps them).
set(HVP_CHANGELOG ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${HVP_CHANGELOG}
  COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/packaging/changelog > ${HVP_CHANGELOG}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog VERBATIM)
add_custom_target(hvp_changelog ALL DEPENDS ${HVP_CHANGELOG})
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${HVP_CHANGELOG} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_PACKAGE_NAME})

# `make deb`: one package, its dependencies from the shared libraries its files link.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "HVPDeitr2 developers")
set(CPACK_PACKAGE_CONTACT "HVPDeitr2 developers <hvpdeitr2@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "HALO Video Deinterlace Filter (2.0): module, programs and GStreamer element")
set(CPACK_PACKAGE_DESCRIPTION "The in-process module HVPDeitr2.so serving the deinterlacing filter, the
programs hvpdeint (video files), hvp-still (still pictures), hvp-props (the property pages),
hvp-reg and hvp-regsvr (registry and registration), and the GStreamer element hvpdeinterlace.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
include(CPack)

# The package's test: contents, then the programs run from the unpacked files only.
if(HVP_BUILD_TESTS)
  add_test(NAME Package.InstalledFilesWorkWithoutTheBuildTree
    COMMAND ${CMAKE_SOURCE_DIR}/packaging/test-package ${CMAKE_BINARY_DIR})
  set_tests_properties(Package.InstalledFilesWorkWithoutTheBuildTree PROPERTIES
    LABELS tools TIMEOUT 120 ENVIRONMENT "HVP_REGISTRY=")
endif()
