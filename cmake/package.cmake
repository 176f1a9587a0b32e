# Debian packages (`cpack -G DEB`, made by scripts/make-deb): pcximg with the
# programs, their man pages and the documentation, and libpcximg-dev with the
# library, its headers, the CMake package and the pkg-config files.

# Each Debian package carries its copyright file and changelog; a plain
# installation has LICENSE instead.
option(PCXIMG_DEBIAN_PACKAGE "Install the files a Debian package needs" OFF)

if(PCXIMG_DEBIAN_PACKAGE)
  # The packages carry the distribution's hardening (stack protector,
  # _FORTIFY_SOURCE, RELRO with BIND_NOW): scripts/make-deb passes the flags
  # of dpkg-buildflags.
  if(NOT CMAKE_CXX_FLAGS MATCHES "-fstack-protector" OR NOT CMAKE_EXE_LINKER_FLAGS MATCHES "-z,now")
    message(WARNING "Debian packages without the distribution's hardening flags: make them with scripts/make-deb")
  endif()
  set(changelog ${CMAKE_BINARY_DIR}/debian/changelog)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/debian/changelog.in ${changelog} @ONLY)
  add_custom_command(OUTPUT ${changelog}.gz
    COMMAND gzip -9nc ${changelog} > ${changelog}.gz
    DEPENDS ${changelog} VERBATIM)
  add_custom_target(debian_changelog ALL DEPENDS ${changelog}.gz)
  foreach(component programs development)
    set(package pcximg)
    if(component STREQUAL "development")
      set(package libpcximg-dev)
    endif()
    install(FILES ${CMAKE_SOURCE_DIR}/packaging/debian/copyright
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
    install(FILES ${changelog}.gz RENAME changelog.Debian.gz
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
  endforeach()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pcximg)
set(CPACK_PACKAGE_VENDOR "the pcximg authors")
set(CPACK_PACKAGE_CONTACT "The pcximg authors <pcximg@users.noreply.example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Each package names its own summary, the first line of its description.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL programs development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME pcximg)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SHLIBDEPS ON)
# The window view loads SDL2 only when it is asked for, and the PNG screen
# libpng when it writes a picture: neither is linked.
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS "libpng16-16, libjpeg62-turbo, libgif7, libwebp7")
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SUGGESTS "libsdl2-2.0-0")
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION "PCX image converter and tools on an emulated PC with CGA, EGA and VGA
pcxconv converts PCX (Paintbrush) image files and DCX pages to PNG, and
PNG, JPEG, BMP, GIF and TGA pictures to PCX files, lossless or made for a
PC video mode. hedrix prints the header and palette of a PCX file. lumisk
shows a PCX file in a PC video mode and vortan shows it and writes the
screen back as a new PCX file. They run on an emulated PC (CGA, EGA, VGA
and Hercules adapters, video BIOS and DOS console) whose monitor shows the
screen in the terminal, in a window or as a PNG picture.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libpcximg-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libpng-dev")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "C++ library for PCX image files and PC video adapters (static)
pcximg reads, decodes, encodes and writes PCX (Paintbrush) image files and
shows them on, and captures them from, the CGA, EGA, VGA and Hercules
adapters of an emulated PC. This package holds the static libraries, the
C++20 headers, a CMake package (pcximg::pcximg) and pkg-config files.")

include(CPack)
