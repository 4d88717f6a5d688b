# The jars of the launch tests, compiled by the test build: the stand-in game (the client
# jar of a fixture version), a plain library it loads, a natives jar, and a stand-in loader
# whose main class runs the game; and a launcher that leaves its game running.
find_package(Java 17 COMPONENTS Development REQUIRED)

set(_src "${CMAKE_SOURCE_DIR}/tests/launch/game")
set(_out "${CMAKE_BINARY_DIR}/launch-test-jars")
set(_jars "${_out}/test-game.jar" "${_out}/test-lib.jar" "${_out}/test-natives.jar" "${_out}/test-loader.jar")
add_custom_command(
  OUTPUT ${_jars}
  COMMAND "${CMAKE_COMMAND}" -E rm -rf "${_out}/classes"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${_out}/classes/game" "${_out}/classes/lib" "${_out}/classes/loader"
  COMMAND "${Java_JAVAC_EXECUTABLE}" -encoding UTF-8 -d "${_out}/classes/game" "${_src}/TestGame.java"
  COMMAND "${Java_JAVAC_EXECUTABLE}" -encoding UTF-8 -d "${_out}/classes/lib" "${_src}/TestLib.java"
  COMMAND "${Java_JAVAC_EXECUTABLE}" -encoding UTF-8 -d "${_out}/classes/loader" "${_src}/TestLoader.java"
  COMMAND "${Java_JAR_EXECUTABLE}" cf "${_out}/test-game.jar" -C "${_out}/classes/game" .
  COMMAND "${Java_JAR_EXECUTABLE}" cf "${_out}/test-loader.jar" -C "${_out}/classes/loader" .
  COMMAND "${Java_JAR_EXECUTABLE}" cf "${_out}/test-lib.jar" -C "${_out}/classes/lib" .
  COMMAND "${Java_JAR_EXECUTABLE}" cfM "${_out}/test-natives.jar" -C "${_src}/natives" libtwnative.so
  DEPENDS "${_src}/TestGame.java" "${_src}/TestLib.java" "${_src}/TestLoader.java" "${_src}/natives/libtwnative.so"
  COMMENT "Compiling the stand-in game jars of the launch tests"
  VERBATIM)
add_custom_target(launch_test_jars DEPENDS ${_jars})

if(TARGET test_launch)
  add_dependencies(test_launch launch_test_jars)
  target_compile_definitions(test_launch PRIVATE TW_LAUNCH_TEST_JARS="${_out}")
  # A launcher that starts the stand-in game and ends while it runs.
  add_executable(launch_and_leave "${CMAKE_SOURCE_DIR}/tests/launch/leaver/launch_and_leave.cpp")
  target_link_libraries(launch_and_leave PRIVATE tw_launch)
  add_dependencies(test_launch launch_and_leave)
  target_compile_definitions(test_launch PRIVATE TW_LAUNCH_AND_LEAVE="$<TARGET_FILE:launch_and_leave>")
endif()
if(TARGET test_launch)
  # A launch that races an update of the same folder.
  target_link_libraries(test_launch PRIVATE tw_install)
endif()
