# The language and the compiler's options of every build of the game: the native one (CMakeLists.txt)
# and the browser's (web/CMakeLists.txt) include this file before they name their targets.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)

# Our presets, CI and scripts/web.sh turn warnings into errors; a packager's build, on another
# compiler or at another optimisation level, only reports them.
option(WOB_WERROR "Treat compiler warnings as errors" OFF)
add_compile_options(-Wall -Wextra -Wno-missing-field-initializers)
if(WOB_WERROR)
  add_compile_options(-Werror)
  # GCC 12's optimiser reports overlapping copies inside <string> that cannot happen (its bug 105651,
  # met wherever a literal is added to a std::string at -O3): still reported, never an error.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    add_compile_options(-Wno-error=restrict)
  endif()
endif()

# The options of single files (they hold for the targets of the folder that includes this file).
get_filename_component(_wob_root ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
# stb headers warn under -Wextra; they are Debian's, not ours.
set_source_files_properties(${_wob_root}/engine/image.cpp PROPERTIES COMPILE_OPTIONS
  "-Wno-missing-field-initializers;-Wno-unused-function;-Wno-sign-compare;-Wno-unused-but-set-variable")
if(EMSCRIPTEN)
  # The browser's compiler leaves exception support out unless asked. The manifest's reading, checks
  # and loading report malformed content by exception; nothing else throws, so only they pay for it
  # (and the link).
  set_source_files_properties(${_wob_root}/engine/manifest.cpp ${_wob_root}/engine/manifest_read.cpp
    ${_wob_root}/engine/manifest_check.cpp PROPERTIES COMPILE_OPTIONS "-fexceptions")
endif()
