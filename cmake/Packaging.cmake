# Installation under the prefix and the Debian package (cpack -G DEB).
include(GNUInstallDirs)

# Installing and packaging take the program as built, like cmake --install
# does: cpack then never rebuilds the tree it packages (the package test
# runs it in a tree whose sources others may be editing).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

set(KOLVANTI_MAINTAINER "Kolvanti maintainers <maintainers@users.noreply.c-seed-5e63a445.example>"
    CACHE STRING "Maintainer field of the Debian package")

# The manual page and the Debian changelog are installed compressed, as
# gzip -9n makes them: no name and no time stamp, so that the same text
# always gives the same bytes. They are made by the build, since
# installing does not build.
find_program(KOLVANTI_GZIP gzip REQUIRED)
set(kolvanti_packaging ${PROJECT_BINARY_DIR}/packaging)
# The changelog's entries are signed by the package's maintainer.
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${kolvanti_packaging}/changelog @ONLY)
add_custom_command(OUTPUT ${kolvanti_packaging}/kolvanti.1.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/docs/kolvanti.1 ${kolvanti_packaging}/kolvanti.1
  COMMAND ${KOLVANTI_GZIP} -9nf ${kolvanti_packaging}/kolvanti.1
  DEPENDS ${PROJECT_SOURCE_DIR}/docs/kolvanti.1
  VERBATIM)
add_custom_command(OUTPUT ${kolvanti_packaging}/changelog.gz
  COMMAND ${KOLVANTI_GZIP} -9nkf ${kolvanti_packaging}/changelog
  DEPENDS ${kolvanti_packaging}/changelog
  VERBATIM)
add_custom_target(kolvanti_compressed_docs ALL
  DEPENDS ${kolvanti_packaging}/kolvanti.1.gz ${kolvanti_packaging}/changelog.gz)

install(TARGETS kolvanti RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${kolvanti_packaging}/kolvanti.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/packaging/copyright
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The package is its own upstream (a native package), so its one changelog
# is changelog.gz.
install(FILES ${kolvanti_packaging}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES
  ${PROJECT_SOURCE_DIR}/examples/old.txt
  ${PROJECT_SOURCE_DIR}/examples/new.txt
  ${PROJECT_SOURCE_DIR}/examples/stock1.dat
  ${PROJECT_SOURCE_DIR}/examples/stock2.dat
  ${PROJECT_SOURCE_DIR}/examples/stock.def
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(PROGRAMS
  ${PROJECT_SOURCE_DIR}/examples/git-kolvanti-diff
  ${PROJECT_SOURCE_DIR}/examples/compare-trees
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kolvanti)
set(CPACK_PACKAGE_VENDOR "Kolvanti")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${KOLVANTI_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "side-by-side comparison of two text files")
set(CPACK_PACKAGE_DESCRIPTION
  "Kolvanti compares two text files line by line and lists their differences
side by side, in two 40-column halves: changed line pairs with the differing
characters marked, lines present in one file only, and boxes for the runs of
equal lines in between. The listing goes to the terminal (in colour, pausing
after each screenful), to a file or to a printer, and the exit code carries
the number of mismatches. For files of fixed-column records it also writes a
report of the differing fields.")
set(CPACK_STRIP_FILES TRUE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KOLVANTI_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps (from dpkg-dev) works out the library versions the binary
# needs; without it the package names the libraries the program loads.
find_program(KOLVANTI_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(KOLVANTI_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
elseif(KOLVANTI_STATIC_CXX_RUNTIME AND NOT KOLVANTI_SANITIZE)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()

include(CPack)
