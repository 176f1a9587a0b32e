# What `cmake --install` puts in place: the programs, the pcximg library with
# the libraries of the emulated PC it stands on, their headers, a CMake
# package (pcximg::pcximg) and pkg-config files, the man pages and the
# documentation.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# In the order a linker needs them: each part builds only on those after it.
set(pcximg_platform_libraries monitor pc_bios pc pc_video dos)
set(pcximg_installed_libraries pcximg dos_entry ${pcximg_platform_libraries})

# Installed beside every other library of the system, the parts carry the
# kit's name: libpcximg_pc.a, not libpc.a.
foreach(library dos_entry ${pcximg_platform_libraries})
  set_target_properties(${library} PROPERTIES OUTPUT_NAME pcximg_${library})
endforeach()

# The headers keep the source tree's layout under include/pcximg, so a
# program includes "pcximg/screen/display.h" and "dos_entry/dos_main.h" as the kit's
# own programs do. Only the public headers go: what the kit's programs and a
# library user include, and what those headers include in turn (the install
# test compiles each one against the installation alone). The codec's SIMD
# kernels, the conversion's palette search and the emulated PC's insides stay
# in the source tree.
set(pcximg_include_root ${CMAKE_INSTALL_INCLUDEDIR}/pcximg)
target_include_directories(dos PUBLIC $<INSTALL_INTERFACE:${pcximg_include_root}>)
target_compile_features(dos PUBLIC cxx_std_20)
set(pcximg_public_headers
  # The C face of the picture layer.
  pcximg/pcximg.h
  # The file format and the open image record.
  pcximg/format/status.h pcximg/format/pcx_format.h pcximg/format/image_file.h pcximg/format/line_keep.h pcximg/format/encoder.h
  # Whole pictures.
  pcximg/picture/picture.h pcximg/picture/picture_colours.h
  # The screen: the adapter interface (its PC side, pc_access.h, stays inside),
  # display, capture, palettes, the mode table.
  pcximg/screen/adapter.h pcximg/screen/display.h pcximg/screen/capture.h pcximg/screen/palette_io.h
  pcximg/screen/palette_capture.h pcximg/screen/video_modes.h pcximg/screen/video_window.h
  # Conversion for a mode; mode_conversion.h and shared_palette.h name the
  # palette trial's and the placement's records, so those come along.
  pcximg/convert/mode_conversion.h pcximg/convert/given_palette.h pcximg/convert/shared_palette.h
  pcximg/convert/picture_resize.h pcximg/convert/mode_colours.h pcximg/convert/dither.h
  pcximg/convert/colour_space.h pcximg/convert/palette_trial.h pcximg/convert/picture_placement.h
  pcximg/convert/work_picture.h pcximg/convert/flat_colours.h
  # The DOS runtime the programs use: heap, files, exits, printable names.
  dos/dos_heap.h dos/dos_file.h dos/output_file.h dos/exit_guard.h dos/printable.h
  # main() and the console, and the monitor's picture of the screen.
  dos_entry/dos_main.h dos_entry/console.h dos_entry/boot.h
  monitor/render.h)
foreach(header ${pcximg_public_headers})
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${header} DESTINATION ${pcximg_include_root}/${folder} COMPONENT development)
endforeach()

install(TARGETS ${pcximg_installed_libraries} EXPORT pcximg-targets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)

# The CMake package: find_package(pcximg) gives pcximg::pcximg (the library
# and the emulated PC) and pcximg::dos_entry (main(), which powers the PC on
# and runs the program's dos_main, and the console).
set(pcximg_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/pcximg)
install(EXPORT pcximg-targets NAMESPACE pcximg:: DESTINATION ${pcximg_cmake_dir} COMPONENT development)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/pcximg-config.cmake.in
  ${CMAKE_BINARY_DIR}/pcximg-config.cmake INSTALL_DESTINATION ${pcximg_cmake_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/pcximg-config-version.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/pcximg-config.cmake ${CMAKE_BINARY_DIR}/pcximg-config-version.cmake
  DESTINATION ${pcximg_cmake_dir} COMPONENT development)

# pkg-config: pcximg.pc and pcximg-dos-entry.pc. The prefix is found from the
# file's own place, so an installation under any --prefix works.
file(RELATIVE_PATH pcximg_pc_prefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" pcximg_pc_prefix "\${pcfiledir}/${pcximg_pc_prefix}")
set(pcximg_pc_libs "")
foreach(library ${pcximg_platform_libraries})
  string(APPEND pcximg_pc_libs " -lpcximg_${library}")
endforeach()
if(CMAKE_DL_LIBS)
  set(pcximg_pc_system_libs "-l${CMAKE_DL_LIBS}")
endif()
foreach(pc_file pcximg pcximg-dos-entry)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/${pc_file}.pc.in ${CMAKE_BINARY_DIR}/${pc_file}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/${pc_file}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
endforeach()

# Every program under programs/, with its man page.
file(GLOB pcximg_program_folders LIST_DIRECTORIES true RELATIVE ${CMAKE_SOURCE_DIR}/programs
  ${CMAKE_SOURCE_DIR}/programs/*)
foreach(program ${pcximg_program_folders})
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
    set(source ${CMAKE_SOURCE_DIR}/man/${program}.1.in)
    if(EXISTS ${source})
      # The page names the kit's version; installed compressed, as Debian's
      # policy asks (man reads it either way).
      set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
      configure_file(${source} ${page} @ONLY)
      set(packed ${page}.gz)
      add_custom_command(OUTPUT ${packed}
        COMMAND gzip -9nc ${page} > ${packed}
        DEPENDS ${page} VERBATIM)
      add_custom_target(${program}_man_page ALL DEPENDS ${packed})
      # Built with its program, so that installing after building only the
      # programs (as scripts/demo does) finds every page.
      add_dependencies(${program} ${program}_man_page)
      install(FILES ${packed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)
    endif()
  endif()
endforeach()

file(GLOB pcximg_docs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.md ${CMAKE_SOURCE_DIR}/docs/*.png)
install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT programs)
install(FILES ${pcximg_docs} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs COMPONENT programs)
