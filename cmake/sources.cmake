# Every source file of the game's libraries and programs, for both builds, which include this file:
# the native one (CMakeLists.txt, platform/sdl/) and the browser's (web/CMakeLists.txt).
#
# A folder that goes whole into one library is globbed: a new file there is built without being
# named anywhere (CONFIGURE_DEPENDS sees it at the next build). The files of app/ and
# platform/common/ serve some programs and not others, so they are listed here by who uses them: a
# new file there is named once, in the one list below that fits it. Tests, benchmarks and build
# tools name their files in their own folders.
get_filename_component(WOB_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

# Lists the files named relative to FOLDER (under the project's root) into the variable OUT.
function(wob_sources out folder)
  list(TRANSFORM ARGN PREPEND ${WOB_ROOT}/${folder}/ OUTPUT_VARIABLE files)
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# ---- every program, the browser's too ----
# The engine: display tree, events, frame, tweens, drawing, content loading.
file(GLOB WOB_ENGINE_SOURCES CONFIGURE_DEPENDS ${WOB_ROOT}/engine/*.cpp)
# The shell and the ad holders, and the modes on them.
file(GLOB WOB_SHELL_SOURCES CONFIGURE_DEPENDS ${WOB_ROOT}/shell/*.cpp ${WOB_ROOT}/ads/*.cpp)
file(GLOB WOB_MODE_SOURCES CONFIGURE_DEPENDS
     ${WOB_ROOT}/jigsaw/*.cpp ${WOB_ROOT}/simple_puzzles/*.cpp ${WOB_ROOT}/matching/*.cpp)
# The platform's parts that do not depend on where the game runs.
wob_sources(WOB_COMMON_PLATFORM_SOURCES platform/common
  pointer_tracker.cpp letterbox.cpp seeded_random.cpp straight_alpha.cpp damage.cpp carried_layer.cpp
  drawn_items.cpp)
# The modes every program makes, the game put together (library, ad holders, root, validation), and
# the display as JSON.
wob_sources(WOB_GAME_SOURCES app modes.cpp game_setup.cpp display_dump.cpp)

# ---- the native programs (the headless game, the window, the tools and the tests) ----
# Storage in a folder and the sound limiter (the browser stores and mixes on its own), the window's
# frame-time figures, and the headless platform.
wob_sources(WOB_NATIVE_PLATFORM_SOURCES platform/common folder_storage.cpp peak_limiter.cpp frame_stats.cpp)
file(GLOB WOB_HEADLESS_SOURCES CONFIGURE_DEPENDS ${WOB_ROOT}/platform/headless/*.cpp)
# The headless game a test drives, where the content is found, and play scripts (headless and in
# real time).
wob_sources(WOB_NATIVE_GAME_SOURCES app
  headless_game.cpp content_dir.cpp script_syntax.cpp script_runner.cpp script_player.cpp)
# The program (wobble-puzzles): window, headless, screenshots, gallery.
wob_sources(WOB_PROGRAM_SOURCES app main.cpp command_line.cpp)

# ---- the desktop window (SDL2) ----
file(GLOB WOB_SDL_SOURCES CONFIGURE_DEPENDS ${WOB_ROOT}/platform/sdl/*.cpp)
# The game in a window (wob_window, for the program, its benchmarks and its window tests).
wob_sources(WOB_WINDOW_SOURCES app window_game.cpp early_textures.cpp demo_ads.cpp)
# The program's window.
wob_sources(WOB_DESKTOP_PROGRAM_SOURCES app desktop_game.cpp)

# ---- the browser (emscripten) ----
file(GLOB WOB_WEB_PLATFORM_SOURCES CONFIGURE_DEPENDS ${WOB_ROOT}/platform/web/*.cpp)
wob_sources(WOB_WEB_PROGRAM_SOURCES app web_main.cpp)
