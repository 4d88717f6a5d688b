# The stand-in loader installer of the loader tests, compiled by the test build and run with
# the real java.
find_package(Java 17 COMPONENTS Runtime Development REQUIRED)

set(_src "${CMAKE_SOURCE_DIR}/tests/loaders/installer")
set(_out "${CMAKE_BINARY_DIR}/loaders-test-jars")
add_custom_command(
  OUTPUT "${_out}/stand-in-installer.jar"
  COMMAND "${CMAKE_COMMAND}" -E rm -rf "${_out}/classes"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${_out}/classes"
  COMMAND "${Java_JAVAC_EXECUTABLE}" -encoding UTF-8 --release 17 -d "${_out}/classes" "${_src}/StandInInstaller.java"
  COMMAND "${Java_JAR_EXECUTABLE}" cfe "${_out}/stand-in-installer.jar" StandInInstaller -C "${_out}/classes" .
  DEPENDS "${_src}/StandInInstaller.java"
  COMMENT "Compiling the stand-in loader installer of the loader tests"
  VERBATIM)
add_custom_target(loaders_test_jars DEPENDS "${_out}/stand-in-installer.jar")

if(TARGET test_loaders)
  add_dependencies(test_loaders loaders_test_jars)
  target_compile_definitions(test_loaders PRIVATE
    TW_STAND_IN_INSTALLER="${_out}/stand-in-installer.jar" TW_JAVA="${Java_JAVA_EXECUTABLE}")
endif()
