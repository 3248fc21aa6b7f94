# What `cmake --install` puts where (GNUInstallDirs), and the Debian
# package `cpack -G DEB` builds of the same files.  Only the finished
# program, its manual pages and the examples are installed: the tests, the
# benchmarks and the fuzz targets have no install rules.
include(GNUInstallDirs)

# The finished program (help appended) is the output of a custom command,
# so it is installed as a file, not as a target: install(TARGETS) would
# take the unfinished tev-image.
install(PROGRAMS ${TEV_PROGRAM} DESTINATION ${CMAKE_INSTALL_BINDIR})

# The manual pages, compressed as Debian's policy asks (gzip -9n: no name,
# no time stamp, so the same page gives the same bytes); installed as they
# are where gzip is missing.
find_program(TEV_GZIP gzip)
set(TEV_MAN_PAGES man/tev.1 man/ru/tev.1)
set(TEV_MAN_DESTINATIONS ${CMAKE_INSTALL_MANDIR}/man1 ${CMAKE_INSTALL_MANDIR}/ru/man1)
set(TEV_MAN_OUTPUTS)
foreach(page destination IN ZIP_LISTS TEV_MAN_PAGES TEV_MAN_DESTINATIONS)
  set(source ${CMAKE_SOURCE_DIR}/${page})
  if(TEV_GZIP)
    set(copy ${CMAKE_BINARY_DIR}/${page})
    set(compressed ${copy}.gz)
    add_custom_command(
      OUTPUT ${compressed}
      COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
      COMMAND ${TEV_GZIP} -9nf ${copy}
      DEPENDS ${source}
      COMMENT "Compressing ${page}"
      VERBATIM)
    list(APPEND TEV_MAN_OUTPUTS ${compressed})
    install(FILES ${compressed} DESTINATION ${destination})
  else()
    install(FILES ${source} DESTINATION ${destination})
  endif()
endforeach()
if(TEV_MAN_OUTPUTS)
  add_custom_target(tev_man_pages ALL DEPENDS ${TEV_MAN_OUTPUTS})
endif()

install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The Debian package: cpack -G DEB in the build directory.
set(TEV_PACKAGE_MAINTAINER "tev maintainers <tev@example.org>"
    CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tev)
set(CPACK_PACKAGE_VENDOR tev)
set(CPACK_PACKAGE_CONTACT ${TEV_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "search and replace in text files by replacement lists")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"tev reads an input file once and at every position replaces the longest
search string of its replacement lists.  A rule may hold only in some
columns, ask in a dialog before it replaces, move the scan position back
(to rescan its replacement) or forward, and print a message with the line
number.  Lists and texts are CP866 or UTF-8.  Its texts are Russian; it
draws on the bottom 25 rows of the terminal.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TEV_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The dependencies are decided when cpack runs: dpkg-shlibdeps where it is
# there, the stated list otherwise (cmake/CPackProjectConfig.cmake).
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/CPackProjectConfig.cmake)
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git" "/build[^/]*/")
include(CPack)
