# SPDX-License-Identifier: MIT
#
# What `cmake --install` puts under the prefix:
#   bin/tracedrive, bin/tracedrive-check, bin/tracedrive-preview
#   share/man/man1/tracedrive.1, tracedrive-check.1, tracedrive-preview.1
#   share/doc/tracedrive/README.md, LICENSE, doc/manual.md, examples/blink/blink.cpp, blink.vcd

include(GNUInstallDirs)

install(TARGETS tracedrive tracedrive-check RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The preview finds tracedrive beside itself, so both go to the same folder.
install(PROGRAMS scripts/preview DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME tracedrive-preview)

# The man pages carry the project's version in their header.
foreach(page tracedrive.1 tracedrive-check.1 tracedrive-preview.1)
  configure_file(doc/${page} ${PROJECT_BINARY_DIR}/doc/${page} @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/doc/${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Beside the README as in the source tree, so that its links lead to it.
install(FILES doc/manual.md DESTINATION ${CMAKE_INSTALL_DOCDIR}/doc)
install(FILES examples/blink/blink.cpp examples/blink/blink.vcd
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/blink)
