# The programs as a Linux system installs them, and the Debian packages
# CPack makes of a build (cpack in the build folder, or cpack -B DIR):
#   range-serialism      rsd, the window (as range-serialism-demo) and the
#                        row workbench (range-serialism-workbench), with
#                        the desktop entry, icon, file type, manual pages and
#                        bash completion
#   range-serialism-dev  headers, static libraries and the CMake package
#   python3-range-serialism  the Python module with its type stubs, where
#                        it is built
include(GNUInstallDirs)

if(TARGET Project1)
    # The build keeps the program unit's name; installed, it needs one that
    # says what it is. Stripped here, as install(TARGETS) strips its files.
    install(PROGRAMS $<TARGET_FILE:Project1> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME range-serialism-demo
        COMPONENT runtime)
    install(CODE "if(CMAKE_INSTALL_DO_STRIP)
            execute_process(COMMAND \"${CMAKE_STRIP}\"
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/range-serialism-demo\")
        endif()" COMPONENT runtime)
    set(desktop ${PROJECT_SOURCE_DIR}/app/desktop)
    # The entry's file types and the type's extensions, from the table of formats.
    set(made ${PROJECT_BINARY_DIR}/desktop)
    rsd_format_lists(desktop_files ${desktop} ${made}/range-serialism-demo.desktop
        ${made}/range-serialism-workbench.desktop ${made}/range-serialism.xml)
    install(FILES ${made}/range-serialism-demo.desktop ${made}/range-serialism-workbench.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT runtime)
    install(FILES ${desktop}/range-serialism-demo.svg ${desktop}/range-serialism-workbench.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT runtime)
    # The row workbench, a program of its own, named in the build as installed.
    install(TARGETS range-serialism-workbench RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
    install(FILES ${made}/range-serialism.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        COMPONENT runtime)
endif()
if(TARGET rsd)
    # The extensions it completes, from the table of formats.
    rsd_format_lists(rsd_completion ${PROJECT_SOURCE_DIR}/cli ${PROJECT_BINARY_DIR}/cli/rsd-completion.bash)
    install(FILES ${PROJECT_BINARY_DIR}/cli/rsd-completion.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME rsd COMPONENT runtime)
endif()

# Manual pages, from each program's --help (help2man).
find_program(RSD_HELP2MAN help2man)
set(rsd_man_pages)
function(rsd_man_page target title name)
    set(page ${PROJECT_BINARY_DIR}/man/${title}.1.gz)
    add_custom_command(OUTPUT ${page}
        COMMAND ${CMAKE_COMMAND} -DHELP2MAN=${RSD_HELP2MAN} -DPROGRAM=$<TARGET_FILE:${target}> -DTITLE=${title}
            "-DNAME=${name}" -DOUTPUT=${page} ${ARGN} -P ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake
        DEPENDS ${target} ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake
        COMMENT "Manual page ${title}(1)" VERBATIM)
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
    set(rsd_man_pages ${rsd_man_pages} ${page} PARENT_SCOPE)
endfunction()
if(RSD_HELP2MAN)
    if(TARGET rsd)
        rsd_man_page(rsd rsd "make, reshape, see, hear and render musical phrases" -DCOMMANDS=ON
            "-DSEE_ALSO=range-serialism-demo (1)")
    endif()
    if(TARGET Project1)
        rsd_man_page(Project1 range-serialism-demo "reshape, play and save a musical phrase in a window"
            "-DSEE_ALSO=range-serialism-workbench (1), rsd (1)")
        rsd_man_page(range-serialism-workbench range-serialism-workbench
            "see, hear and find twelve-tone rows: a matrix, what a row is known for, two forms at once"
            "-DSEE_ALSO=range-serialism-demo (1), rsd (1)")
    endif()
    if(rsd_man_pages)
        add_custom_target(man_pages ALL DEPENDS ${rsd_man_pages})
    endif()
elseif(TARGET rsd OR TARGET Project1)
    message(STATUS "help2man not found: no manual pages (scripts/install-deps build installs it)")
endif()

# Debian wants a copyright file and a changelog beside every package's files.
# The copyright file is in Debian's machine-readable form, its licence text
# taken from LICENSE (Debian calls the MIT licence Expat).
include(${PROJECT_SOURCE_DIR}/cmake/License.cmake)
set(rsd_doc ${PROJECT_BINARY_DIR}/package-doc)
string(TIMESTAMP rsd_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(RSD_PACKAGE_RELEASE 1)
set(RSD_MAINTAINER "The Range Serialism Demo project <range-serialism@example.org>")
string(REPLACE "\n\n" "\n.\n" rsd_license_paragraph "${RSD_LICENSE_BODY}")
string(REPLACE "\n" "\n " rsd_license_paragraph " ${rsd_license_paragraph}")
set(rsd_packages range-serialism range-serialism-dev)
if(TARGET rangeserialism)
    list(APPEND rsd_packages python3-range-serialism)
endif()
foreach(package ${rsd_packages})
    file(WRITE ${rsd_doc}/${package}/changelog.Debian
        "${package} (${PROJECT_VERSION}-${RSD_PACKAGE_RELEASE}) unstable; urgency=medium\n\n"
        "  * Built from the Range Serialism Demo sources, version ${PROJECT_VERSION}.\n\n"
        " -- ${RSD_MAINTAINER}  ${rsd_changelog_date}\n")
    execute_process(COMMAND gzip -9nf ${rsd_doc}/${package}/changelog.Debian)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/copyright ${rsd_doc}/${package}/copyright @ONLY)
endforeach()
install(FILES ${rsd_doc}/range-serialism/copyright ${rsd_doc}/range-serialism/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/range-serialism COMPONENT runtime)
install(FILES ${rsd_doc}/range-serialism-dev/copyright ${rsd_doc}/range-serialism-dev/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/range-serialism-dev COMPONENT development)
if(TARGET rangeserialism)
    install(FILES ${rsd_doc}/python3-range-serialism/copyright ${rsd_doc}/python3-range-serialism/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/python3-range-serialism COMPONENT python)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME range-serialism)
set(CPACK_PACKAGE_VENDOR "The Range Serialism Demo authors")
set(CPACK_PACKAGE_CONTACT "${RSD_MAINTAINER}")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://example.org/range-serialism")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development)
if(TARGET rangeserialism)
    list(APPEND CPACK_COMPONENTS_ALL python)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # name_version-release_arch.deb
set(CPACK_DEBIAN_PACKAGE_RELEASE ${RSD_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME range-serialism)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
# The built-in synthesizer plays with this soundfont; the libraries come from
# dpkg-shlibdeps, and with Qt its X11 platform plugin and the file type
# database that the package's file type joins. rsd show --notation engraves
# with LilyPond.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "fluid-soundfont-gm")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS "lilypond")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SUGGESTS "bash-completion, jackd2")
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "twelve-tone rows and serial operations on a MIDI phrase
Range Serialism Demo holds one musical phrase (pitch, duration and velocity
per note) and reshapes it with the operations of serial composition:
reverse, rotate, shuffle, invert, transpose, tempo, random variation and
twelve-tone rows. It plays the phrase on a General MIDI synthesizer or a
MIDI port, and reads and writes .tnd phrase files and Standard MIDI Files.
.
This package holds the window, range-serialism-demo; the row workbench,
range-serialism-workbench, which shows a row's matrix and analysis, plays
any two of its forms at once and finds rows; and the command-line program
rsd, which also draws piano rolls and renders WAV files.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME range-serialism-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# What the CMake package looks for when a program links the static libraries.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "qt6-base-dev, libfluidsynth-dev, libjack-jackd2-dev | libjack-dev, libasound2-dev, libzip-dev, pkg-config")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "phrase component of Range Serialism Demo (development files)
The C++ component TMidiArray holds one musical phrase and reshapes, plays
and saves it with the operations of serial composition. This package holds
its headers, its static libraries and a CMake package:
find_package(RangeSerialism CONFIG) gives RangeSerialism::phrase and
RangeSerialism::devices.")

if(TARGET rangeserialism)
    set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-range-serialism)
    set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
    set(CPACK_DEBIAN_PYTHON_PACKAGE_SHLIBDEPS ON)
    # The module is built for one version of Debian's Python (its ABI is in
    # the module's name); it renders and plays with the soundfont, and
    # score_svg() engraves with LilyPond.
    string(REPLACE "." ";" rsd_python_parts "${RSD_PYTHON_VERSION}")
    list(GET rsd_python_parts 0 rsd_python_major)
    list(GET rsd_python_parts 1 rsd_python_minor)
    math(EXPR rsd_python_next "${rsd_python_minor} + 1")
    set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
        "python3 (>= ${RSD_PYTHON_VERSION}~), python3 (<< ${rsd_python_major}.${rsd_python_next}), fluid-soundfont-gm")
    set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS "lilypond")
    set(CPACK_COMPONENT_PYTHON_DESCRIPTION "twelve-tone rows and serial operations on a MIDI phrase (Python 3)
The module rangeserialism offers Python scripts and notebooks what Range
Serialism Demo does: twelve-tone rows with their 48 forms, multiplied forms,
matrix and analysis (intervals, combinatoriality, Forte set classes);
musical phrases with the operations of serial composition, read and written
as .tnd files and Standard MIDI Files, exported to MusicXML and LilyPond,
rendered to WAV and played on a MIDI output; and scores read from MusicXML
and MIDI files as plain values. In Jupyter a row shows its matrix and a
phrase its piano roll.")
endif()

include(CPack)
