# Installs the program and its manual pages, English and Polish, and packs
# them: a .tar.gz and a Debian package for Linux, a .zip for Windows. Test
# tools, examples and benchmarks stay out. The Polish messages are compiled
# into the program (program/CMakeLists.txt), so there is no catalogue to
# install beside it.
include(GNUInstallDirs)

install(TARGETS liczarka RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/liczarka.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# Where man -L pl looks: man/pl/man1.
install(FILES ${PROJECT_SOURCE_DIR}/docs/liczarka.pl.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/pl/man1 RENAME liczarka.1)

# The page (build/web/liczarka.html, from the web preset's WebAssembly
# build) goes with the documentation, for computers that run no downloaded
# program. It is built by another toolchain, so a native build packs it
# only when told where a built one is; without it the packages hold the
# program and its manuals alone.
set(LICZARKA_WEB_PAGE "" CACHE FILEPATH "A built liczarka.html to put in the packages")
if(LICZARKA_WEB_PAGE)
  if(NOT EXISTS ${LICZARKA_WEB_PAGE})
    message(FATAL_ERROR "LICZARKA_WEB_PAGE: no file ${LICZARKA_WEB_PAGE} (cmake --workflow --preset web builds it)")
  endif()
  install(FILES ${LICZARKA_WEB_PAGE} DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME liczarka.html)
endif()

set(CPACK_PACKAGE_NAME liczarka)
set(CPACK_PACKAGE_VENDOR "liczarka")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The package name says which system and processor it is for.
if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME windows-x64)
  else()
    set(CPACK_SYSTEM_NAME windows-x86)
  endif()
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
  set(CPACK_GENERATOR TGZ DEB)
endif()
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-${CPACK_SYSTEM_NAME})
# The programs are packed without their symbol tables.
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")

# The Debian package, named as Debian names it (liczarka_1.0.0_arm64.deb).
# Its architecture is the target's, not the build machine's that dpkg would
# report for a cross build. The program is linked statically when
# LICZARKA_STATIC is on, as in every preset that packs it, and then depends
# on nothing.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" liczarka_processor)
  if(liczarka_processor MATCHES "^(x86_64|amd64)$")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
  elseif(liczarka_processor MATCHES "^(aarch64|arm64)$")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  elseif(liczarka_processor MATCHES "^i[3-6]86$")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
  elseif(liczarka_processor MATCHES "^arm")
    # 32-bit ARM: Debian's armhf (hard-float ABI) is the port with a
    # compiler in the archive; armel's soft-float programs are not built.
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armhf)
  else()
    # s390x, ppc64el, riscv64, ...: Debian's name is the processor's.
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${liczarka_processor})
  endif()
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "liczarka developers <dev@liczarka>")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The summary line comes from CPACK_PACKAGE_DESCRIPTION_SUMMARY.
  string(JOIN "\n" CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Started in a directory, liczarka reads the first 1000 whitespace-separated"
    "tokens of dane.txt there, counts those whose base-16 value is even and"
    "those that read the same from both ends, and writes both counts to"
    "wyniki.txt.")
  if(NOT LICZARKA_STATIC)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  endif()
endif()
include(CPack)
