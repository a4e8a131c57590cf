# `cmake --install` into a fresh prefix, then the installed program run from there without a display:
# its files in their places, the engine found through its own run path (not the build tree's), --version
# and --help answering, the desktop entry and the user service accepted by the system's own checkers
# when the machine has them.
#   cmake -DBUILD=<build dir> -DROOT=<scratch dir> -DGUI=ON|OFF -DVERSION=x.y.z -P InstallTest.cmake
foreach(var BUILD ROOT GUI VERSION)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} not given")
  endif()
endforeach()

file(REMOVE_RECURSE "${ROOT}")
set(prefix "${ROOT}/prefix")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD}" --prefix "${prefix}"
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${result}):\n${out}${err}")
endif()

set(expected bin/tallo-headless bin/tallo-sim bin/tallo-dashboard lib/tallo/libtallo_engine.so
  lib/systemd/user/tallo-headless@.service lib/systemd/user/tallo-dashboard.service)
if(GUI)
  list(APPEND expected bin/tallo lib/tallo/libtallo_browser.so lib/tallo/libtallo_ledger.so share/applications/tallo.desktop
    share/icons/hicolor/scalable/apps/tallo.svg)
  foreach(size 16 32 48 64 128 256)
    list(APPEND expected share/icons/hicolor/${size}x${size}/apps/tallo.png)
  endforeach()
endif()
foreach(f ${expected})
  if(NOT EXISTS "${prefix}/${f}")
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
# Nothing of the build (tests, benchmarks, the fake browser) comes along.
file(GLOB_RECURSE installed RELATIVE "${prefix}" "${prefix}/*")
list(LENGTH installed count)
list(LENGTH expected wanted)
if(NOT count EQUAL wanted)
  message(FATAL_ERROR "installed ${count} files, expected ${wanted}:\n${installed}")
endif()

# The icons are the sizes their folders say.
if(GUI)
  foreach(size 16 32 48 64 128 256)
    file(READ "${prefix}/share/icons/hicolor/${size}x${size}/apps/tallo.png" header LIMIT 24 HEX)
    string(SUBSTRING "${header}" 32 16 dims) # the IHDR width and height, 4 bytes each, big-endian
    string(SUBSTRING "${dims}" 0 8 wh)
    string(SUBSTRING "${dims}" 8 8 hh)
    math(EXPR w "0x${wh}")
    math(EXPR h "0x${hh}")
    if(NOT w EQUAL size OR NOT h EQUAL size)
      message(FATAL_ERROR "the ${size}x${size} icon is ${w}x${h}")
    endif()
  endforeach()
endif()

# The unit starts the installed program without a window, with the password from a file and never on its
# command line.
file(READ "${prefix}/lib/systemd/user/tallo-headless@.service" unit)
foreach(line "ExecStart=${prefix}/bin/tallo-headless --qq %i --password-file %E/tallo/%i.password"
    "Restart=on-failure" "WantedBy=default.target")
  string(FIND "${unit}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the unit lacks \"${line}\":\n${unit}")
  endif()
endforeach()

# Without a display: DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM taken away; the loader's account shows
# where the engine came from.
set(no_display ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=QT_QPA_PLATFORM
  --unset=LD_LIBRARY_PATH --unset=TALLO_DATA_DIR)
set(programs tallo-headless)
if(GUI)
  list(APPEND programs tallo)
endif()
foreach(program ${programs})
  execute_process(COMMAND ${no_display} LD_DEBUG=libs "${prefix}/bin/${program}" --version
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE loader)
  if(NOT result EQUAL 0 OR NOT out MATCHES "Tallo ${VERSION}")
    message(FATAL_ERROR "${program} --version: exit ${result}, printed:\n${out}")
  endif()
  string(FIND "${loader}" "calling init: ${prefix}/bin/../lib/tallo/libtallo_engine.so" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the installed ${program} did not take its own engine:\n${loader}")
  endif()
  execute_process(COMMAND ${no_display} "${prefix}/bin/${program}" --help
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0 OR NOT out MATCHES "--qq" OR NOT out MATCHES "--password-file")
    message(FATAL_ERROR "${program} --help: exit ${result}, printed:\n${out}${err}")
  endif()
endforeach()
# The program without a window maps no window library: not even Qt Gui.
find_program(LDD ldd)
if(LDD)
  execute_process(COMMAND ${no_display} ${LDD} "${prefix}/bin/tallo-headless"
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0 OR NOT out MATCHES "libQt6Core" OR out MATCHES "libQt6(Gui|Widgets)")
    message(FATAL_ERROR "ldd tallo-headless (${result}):\n${out}${err}")
  endif()
endif()

# The dashboard: its own engine, its help, its unit starting the installed program on loopback.
execute_process(COMMAND ${no_display} LD_DEBUG=libs "${prefix}/bin/tallo-dashboard" --version
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE loader)
string(FIND "${loader}" "calling init: ${prefix}/bin/../lib/tallo/libtallo_engine.so" at)
if(NOT result EQUAL 0 OR NOT out MATCHES "${VERSION}" OR at EQUAL -1)
  message(FATAL_ERROR "the installed tallo-dashboard --version: exit ${result}, printed:\n${out}\n${loader}")
endif()
file(READ "${prefix}/lib/systemd/user/tallo-dashboard.service" unit)
string(FIND "${unit}" "ExecStart=${prefix}/bin/tallo-dashboard --port 8765" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the dashboard's unit does not start the installed program:\n${unit}")
endif()

# Installed, the files are the user's ($XDG_DATA_HOME/tallo), even though this prefix can be written: a
# hosts file there that cannot be read is what the program stops on, named by its path.
set(xdg "${ROOT}/xdg")
file(WRITE "${xdg}/tallo/hosts.xml" "<Hosts><QzoneGameHost>")
file(WRITE "${ROOT}/password" "not-used\n")
execute_process(COMMAND ${no_display} XDG_DATA_HOME=${xdg} "${prefix}/bin/tallo-headless" --qq 10001
    --password-file "${ROOT}/password"
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
if(NOT result EQUAL 4 OR NOT err MATCHES "${xdg}/tallo/hosts.xml")
  message(FATAL_ERROR "the installed program did not read its files from \$XDG_DATA_HOME/tallo: exit ${result}\n${out}${err}")
endif()
file(GLOB beside "${prefix}/bin/*")
list(LENGTH beside count)
list(LENGTH programs wanted)
math(EXPR wanted "${wanted} + 2") # tallo-sim, tallo-dashboard
if(NOT count EQUAL wanted)
  message(FATAL_ERROR "the installed program wrote beside itself:\n${beside}")
endif()

find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
if(GUI AND DESKTOP_FILE_VALIDATE)
  execute_process(COMMAND ${DESKTOP_FILE_VALIDATE} "${prefix}/share/applications/tallo.desktop"
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
    message(FATAL_ERROR "desktop-file-validate:\n${out}${err}")
  endif()
  message(STATUS "desktop-file-validate: tallo.desktop is valid")
elseif(GUI)
  message(STATUS "desktop-file-validate not found: the desktop entry was not validated")
endif()

# systemd-analyze checks a template through an instance of it.
find_program(SYSTEMD_ANALYZE systemd-analyze)
if(SYSTEMD_ANALYZE)
  set(units "${ROOT}/units")
  file(MAKE_DIRECTORY "${units}")
  file(COPY_FILE "${prefix}/lib/systemd/user/tallo-headless@.service" "${units}/tallo-headless@.service")
  file(CREATE_LINK "tallo-headless@.service" "${units}/tallo-headless@10001.service" SYMBOLIC)
  # A user manager needs a runtime folder even to check a unit; a machine without a session has none.
  set(runtime "${ROOT}/runtime")
  file(MAKE_DIRECTORY "${runtime}")
  file(CHMOD "${runtime}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env SYSTEMD_LOG_LEVEL=warning XDG_RUNTIME_DIR=${runtime}
      ${SYSTEMD_ANALYZE} verify --user "${units}/tallo-headless@10001.service"
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  # A key it does not know or a value it cannot parse is only a warning ("…, ignoring"), exit 0.
  if(NOT result EQUAL 0 OR "${out}${err}" MATCHES "tallo-headless@")
    message(FATAL_ERROR "systemd-analyze verify (${result}):\n${out}${err}")
  endif()
  message(STATUS "systemd-analyze verify: tallo-headless@.service is valid")
  file(COPY_FILE "${prefix}/lib/systemd/user/tallo-dashboard.service" "${units}/tallo-dashboard.service")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env SYSTEMD_LOG_LEVEL=warning XDG_RUNTIME_DIR=${runtime}
      ${SYSTEMD_ANALYZE} verify --user "${units}/tallo-dashboard.service"
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0 OR "${out}${err}" MATCHES "tallo-dashboard")
    message(FATAL_ERROR "systemd-analyze verify (${result}):\n${out}${err}")
  endif()
  message(STATUS "systemd-analyze verify: tallo-dashboard.service is valid")
else()
  message(STATUS "systemd-analyze not found: the unit was not verified")
endif()

# The Debian package: what dpkg-shlibdeps finds the programs link, the plugins Qt loads at run time that
# nothing links (the SQLite driver of the ledger), and the fonts the window's text needs.
find_program(CPACK cpack)
find_program(DPKG_DEB dpkg-deb)
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
if(CPACK AND DPKG_DEB AND DPKG_SHLIBDEPS AND EXISTS "${BUILD}/CPackConfig.cmake")
  set(packages "${ROOT}/package")
  execute_process(COMMAND ${CPACK} --config "${BUILD}/CPackConfig.cmake" -G DEB -B "${packages}"
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  file(GLOB debs "${packages}/tallo_${VERSION}_*.deb")
  list(LENGTH debs found)
  if(NOT result EQUAL 0 OR NOT found EQUAL 1)
    message(FATAL_ERROR "cpack -G DEB (${result}) made ${found} packages:\n${out}${err}")
  endif()
  foreach(field Depends Recommends)
    execute_process(COMMAND ${DPKG_DEB} --field "${debs}" ${field}
      RESULT_VARIABLE result OUTPUT_VARIABLE value ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "dpkg-deb --field ${field} (${result}): ${err}")
    endif()
    # Each name a whole entry of the list (", " between entries, a version in brackets after a name).
    string(REGEX REPLACE " *\\([^)]*\\)" "" names "${value}")
    string(REPLACE ", " ";" names "${names}")
    set(package_${field} "${names}")
    message(STATUS "package ${field}: ${value}")
  endforeach()
  set(wanted_Depends libqt6sql6-sqlite libcurl4 libqt6core6)
  set(wanted_Recommends fonts-noto-cjk)
  foreach(field Depends Recommends)
    foreach(name ${wanted_${field}})
      list(FIND package_${field} "${name}" at)
      if(at EQUAL -1)
        message(FATAL_ERROR "the package's ${field} lacks ${name}: ${package_${field}}")
      endif()
    endforeach()
  endforeach()
else()
  message(STATUS "cpack, dpkg-deb or dpkg-shlibdeps not found: the package's dependencies were not checked")
endif()
