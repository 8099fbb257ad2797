# Installation into the standard places, and the Debian packages made by
# cpack, one per install component:
#   pavrel          the window, the lumetra command line, their man pages, the
#                   desktop entry and icons          (COMPONENT pavrel)
#   liblumetra-dev  the library's public headers, static library, lumetra.pc
#                   and CMake package
#                                                    (COMPONENT dev)
# Each package carries /usr/share/doc/<package>/copyright and changelog.gz.
# scripts/package.sh makes both from a Release build.
include(GNUInstallDirs)

# Folders in the packages are 0755 whatever the umask of the build.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(PAVREL_MAINTAINER "Pavrel developers <pavrel@example.org>")
set(PAVREL_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc)
set(PAVREL_PACKAGING_DIR ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${PAVREL_PACKAGING_DIR})

# Man pages and changelogs are installed compressed with gzip -9n (no name,
# no time stamp: the same input gives the same bytes).
find_program(PAVREL_GZIP gzip REQUIRED)
set(PAVREL_PACKAGE_FILES)
function(pavrel_gzip source output)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${PAVREL_GZIP} -9n -c ${source} > ${output}
    DEPENDS ${source}
    COMMENT "Compressing ${source}")
  set(PAVREL_PACKAGE_FILES ${PAVREL_PACKAGE_FILES} ${output} PARENT_SCOPE)
endfunction()

pavrel_gzip(${PROJECT_SOURCE_DIR}/packaging/changelog ${PAVREL_PACKAGING_DIR}/changelog.gz)

# Installing stripped (cpack, or cmake --install --strip) also removes what
# the default strip leaves: the compiler's .comment and .note sections, and
# the debug information of the static library (whose symbols a program links
# against stay).
function(pavrel_install_stripped target destination component)
  string(JOIN " " options ${ARGN})
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(
        COMMAND \"${CMAKE_STRIP}\" ${options} --remove-section=.comment --remove-section=.note
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/$<TARGET_FILE_NAME:${target}>\"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()" COMPONENT ${component})
endfunction()

# The library: public headers and the static library.
install(TARGETS lumetra EXPORT LumetraTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
pavrel_install_stripped(lumetra ${CMAKE_INSTALL_LIBDIR} dev
                        --strip-debug --enable-deterministic-archives)
# The public headers only (LUMETRA_PUBLIC_HEADERS in src/Lumetra); the curve
# engine's own headers stay in the tree.
foreach(header ${LUMETRA_PUBLIC_HEADERS})
  get_filename_component(subdir ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/src/Lumetra/${header}
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/Lumetra/${subdir} COMPONENT dev)
endforeach()
# How programs find the library: a pkg-config file (lumetra.pc) and a CMake
# package (find_package(Lumetra) gives Lumetra::lumetra), both relocatable.
set(LUMETRA_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
set(LUMETRA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Lumetra)
file(RELATIVE_PATH LUMETRA_PC_TO_PREFIX /prefix/${LUMETRA_PKGCONFIG_DIR} /prefix)
string(REGEX REPLACE "/$" "" LUMETRA_PC_TO_PREFIX "${LUMETRA_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/lumetra.pc.in ${PAVREL_PACKAGING_DIR}/lumetra.pc @ONLY)
install(FILES ${PAVREL_PACKAGING_DIR}/lumetra.pc DESTINATION ${LUMETRA_PKGCONFIG_DIR} COMPONENT dev)
include(CMakePackageConfigHelpers)
configure_file(${PROJECT_SOURCE_DIR}/packaging/LumetraConfig.cmake.in
               ${PAVREL_PACKAGING_DIR}/LumetraConfig.cmake @ONLY)
write_basic_package_version_file(${PAVREL_PACKAGING_DIR}/LumetraConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(EXPORT LumetraTargets NAMESPACE Lumetra:: DESTINATION ${LUMETRA_CMAKE_DIR} COMPONENT dev)
install(FILES ${PAVREL_PACKAGING_DIR}/LumetraConfig.cmake
              ${PAVREL_PACKAGING_DIR}/LumetraConfigVersion.cmake
        DESTINATION ${LUMETRA_CMAKE_DIR} COMPONENT dev)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/liblumetra-dev.copyright
        DESTINATION ${PAVREL_DOC_DIR}/liblumetra-dev RENAME copyright COMPONENT dev)
install(FILES ${PAVREL_PACKAGING_DIR}/changelog.gz
        DESTINATION ${PAVREL_DOC_DIR}/liblumetra-dev COMPONENT dev)

# The programs.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/pavrel.copyright
        DESTINATION ${PAVREL_DOC_DIR}/pavrel RENAME copyright COMPONENT pavrel)
install(FILES ${PAVREL_PACKAGING_DIR}/changelog.gz
        DESTINATION ${PAVREL_DOC_DIR}/pavrel COMPONENT pavrel)

if(TARGET lumetra_exe)
  install(TARGETS lumetra_exe RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT pavrel)
  pavrel_install_stripped(lumetra_exe ${CMAKE_INSTALL_BINDIR} pavrel)
  # The man page is made from the command line's own help texts and the
  # README's examples.
  set(LUMETRA_MAN ${PAVREL_PACKAGING_DIR}/lumetra.1)
  add_custom_command(
    OUTPUT ${LUMETRA_MAN}
    COMMAND ${PROJECT_SOURCE_DIR}/packaging/gen-man.sh $<TARGET_FILE:lumetra_exe>
            ${PROJECT_SOURCE_DIR}/README.md ${LUMETRA_MAN} ${PROJECT_VERSION}
    DEPENDS lumetra_exe ${PROJECT_SOURCE_DIR}/packaging/gen-man.sh ${PROJECT_SOURCE_DIR}/README.md
    COMMENT "Writing lumetra.1 from the help texts and the README")
  pavrel_gzip(${LUMETRA_MAN} ${LUMETRA_MAN}.gz)
  install(FILES ${LUMETRA_MAN}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT pavrel)
endif()

if(TARGET pavrel)
  install(TARGETS pavrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT pavrel)
  pavrel_install_stripped(pavrel ${CMAKE_INSTALL_BINDIR} pavrel)
  # The window's page is written by hand; version and date are filled in.
  string(TIMESTAMP PAVREL_MAN_DATE "%Y-%m-%d" UTC)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/pavrel.1.in ${PAVREL_PACKAGING_DIR}/pavrel.1 @ONLY)
  pavrel_gzip(${PAVREL_PACKAGING_DIR}/pavrel.1 ${PAVREL_PACKAGING_DIR}/pavrel.1.gz)
  install(FILES ${PAVREL_PACKAGING_DIR}/pavrel.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT pavrel)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/pavrel.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT pavrel)
  install(FILES ${PROJECT_SOURCE_DIR}/app/resources/pavrel.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT pavrel)
  foreach(size 16 32 48 64 128 256)
    install(FILES ${PROJECT_SOURCE_DIR}/app/resources/pavrel-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME pavrel.png COMPONENT pavrel)
  endforeach()
endif()

# Everything installed, built by "all" and by itself: scripts/package.sh
# builds this target only (no tests, no benchmarks) before running cpack.
add_custom_target(package_files ALL DEPENDS ${PAVREL_PACKAGE_FILES})
foreach(target lumetra lumetra_exe pavrel)
  if(TARGET ${target})
    add_dependencies(package_files ${target})
  endif()
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL pavrel dev)
set(CPACK_PACKAGE_NAME pavrel)
set(CPACK_PACKAGE_VENDOR "Pavrel developers")
set(CPACK_PACKAGE_CONTACT "${PAVREL_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PAVREL_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Everything goes into the packages stripped (see pavrel_install_stripped).
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PAVREL_PACKAGE_NAME pavrel)
set(CPACK_DEBIAN_PAVREL_PACKAGE_SECTION utils)
# The window's labels are Chinese: without a CJK font they show as empty
# boxes. The libraries found by dpkg-shlibdeps are added to this list.
set(CPACK_DEBIAN_PAVREL_PACKAGE_DEPENDS "fonts-noto-cjk | fonts-wqy-microhei | fonts-wqy-zenhei")
# Qt's own Chinese texts (the edit boxes' context menus, say); without them
# the window puts Chinese texts on those menus itself.
set(CPACK_DEBIAN_PAVREL_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_COMPONENT_PAVREL_DESCRIPTION
"workbench for SM3, SM2 and ECC512 cryptography
Pavrel is a desktop workbench for SM3 and the ZY digests, SM2 and a 512-bit
curve (ECC512): identity digests, key pairs, signatures, C1||C2||C3
encryption, the two-party key exchange, point checks, PKCS #10 requests,
X.509 v3 certificates, DER/PEM key files, hex and Base64.

The package holds the window (pavrel, Qt 6) and the lumetra command line,
which does every operation for scripts and batch work.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME liblumetra-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libssl-dev (>= 3.0)")
set(CPACK_COMPONENT_DEV_DESCRIPTION
"SM3, SM2 and ECC512 library - development files
Lumetra is a C++ library for SM3 and the ZY digests, SM2 and a 512-bit curve
(ECC512): identity digests, key pairs, signatures, C1||C2||C3 encryption, the
two-party key exchange, PKCS #10 requests, X.509 v3 certificates and DER/PEM
key files, over OpenSSL's libcrypto.

This package holds the public headers and the static library, with a
pkg-config file (pkg-config --cflags --libs lumetra) and a CMake package
(find_package(Lumetra) gives the target Lumetra::lumetra).")

include(CPack)
