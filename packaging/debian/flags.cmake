# The Debian package's build (WOB_DEBIAN=ON): Debian's own compiler and linker flags, as
# dpkg-buildflags gives them with every hardening feature (stack protector, fortified functions,
# read-only relocations bound at start), and the program in /usr/games, where Debian keeps games.
find_program(DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
function(wob_debian_flag name out)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                          ${DPKG_BUILDFLAGS} --get ${name}
                  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                  OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(${out} "${flags}" PARENT_SCOPE)
endfunction()
wob_debian_flag(CPPFLAGS deb_cppflags)
wob_debian_flag(CXXFLAGS deb_cxxflags)
wob_debian_flag(LDFLAGS deb_ldflags)
# dpkg-buildflags maps the source folder's path away; the build folder's (where generated sources
# are) goes too, so that two builds in two folders make the same program, build ID and all.
string(APPEND CMAKE_CXX_FLAGS " ${deb_cppflags} ${deb_cxxflags} -ffile-prefix-map=${CMAKE_BINARY_DIR}=.")
string(APPEND CMAKE_EXE_LINKER_FLAGS " ${deb_ldflags}")
set(CMAKE_INSTALL_BINDIR games)
