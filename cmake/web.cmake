# The interface (web/), built by the build system into TARNWICK_DIST_DIR. It is rebuilt only
# when one of its inputs changed: its sources and public files, the lock file and the build's
# own configuration files, or the service addresses it is built with. A build of an unchanged
# checkout therefore neither runs the interface's build nor embeds or links anything again.
# Without npm or the installed packages (web/node_modules) the build embeds the stand-in page
# of tests/fixtures/dist-minimal instead (see cmake/appcontext.cmake).
option(TARNWICK_BUILD_WEB "Build the interface as part of the build (needs npm and web/node_modules)" ON)
find_program(TW_NPM npm)

set(TW_WEB_BUILT OFF)
set(_tw_web "${CMAKE_SOURCE_DIR}/web")
if(TARNWICK_BUILD_WEB AND TW_NPM AND EXISTS "${_tw_web}/node_modules/.package-lock.json")
  file(GLOB_RECURSE _tw_web_inputs CONFIGURE_DEPENDS
    "${_tw_web}/src/*" "${_tw_web}/public/*" "${_tw_web}/.env*")
  list(APPEND _tw_web_inputs
    "${_tw_web}/index.html" "${_tw_web}/package.json" "${_tw_web}/package-lock.json"
    "${_tw_web}/node_modules/.package-lock.json" "${_tw_web}/vite.config.ts" "${_tw_web}/tsconfig.json"
    "${CMAKE_BINARY_DIR}/endpoints.env")
  set(_tw_web_env "TARNWICK_WEB_OUT_DIR=${TARNWICK_DIST_DIR}")
  foreach(_key IN LISTS TW_ENDPOINT_KEYS)
    list(APPEND _tw_web_env "TARNWICK_URL_${_key}=${TARNWICK_URL_${_key}}")
  endforeach()
  set(TW_WEB_STAMP "${TARNWICK_DIST_DIR}/index.html")
  add_custom_command(
    OUTPUT "${TW_WEB_STAMP}"
    COMMAND "${CMAKE_COMMAND}" -E env ${_tw_web_env} "${TW_NPM}" run build --silent
    WORKING_DIRECTORY "${_tw_web}"
    DEPENDS ${_tw_web_inputs}
    COMMENT "Building the interface into ${TARNWICK_DIST_DIR}"
    VERBATIM USES_TERMINAL)
  add_custom_target(tw_web DEPENDS "${TW_WEB_STAMP}")
  set(TW_WEB_BUILT ON)
elseif(TARNWICK_BUILD_WEB)
  message(STATUS "Interface not built here (no npm or no web/node_modules; run scripts/deps.sh run)")
endif()
