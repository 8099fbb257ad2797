# Installation into the standard places, and the Debian package (cpack -G DEB).
include(GNUInstallDirs)

install(TARGETS lumetra ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
# The public headers only; the curve engine's own headers stay in the tree.
foreach(header ${LUMETRA_PUBLIC_HEADERS})
  get_filename_component(subdir ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/src/Lumetra/${header}
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/Lumetra/${subdir})
endforeach()

if(TARGET lumetra_exe)
  install(TARGETS lumetra_exe RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The man page is made from the command line's own help texts.
  set(LUMETRA_MAN ${CMAKE_BINARY_DIR}/lumetra.1)
  add_custom_command(
    OUTPUT ${LUMETRA_MAN}
    COMMAND ${PROJECT_SOURCE_DIR}/packaging/gen-man.sh $<TARGET_FILE:lumetra_exe> ${LUMETRA_MAN}
            ${PROJECT_VERSION}
    DEPENDS lumetra_exe ${PROJECT_SOURCE_DIR}/packaging/gen-man.sh
    COMMENT "Writing lumetra.1 from the help texts")
  add_custom_target(lumetra_man ALL DEPENDS ${LUMETRA_MAN})
  install(FILES ${LUMETRA_MAN} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

if(TARGET pavrel)
  install(TARGETS pavrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/pavrel.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/app/resources/pavrel.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  foreach(size 16 32 48 64 128 256)
    install(FILES ${PROJECT_SOURCE_DIR}/app/resources/pavrel-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME pavrel.png)
  endforeach()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pavrel)
set(CPACK_PACKAGE_VENDOR "Pavrel developers")
set(CPACK_PACKAGE_CONTACT "Pavrel developers <pavrel@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Workbench for SM3, SM2 and ECC512: digests, keys, signatures, encryption, certificates")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
include(CPack)
