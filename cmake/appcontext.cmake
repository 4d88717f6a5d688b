# The application context: config/ and the built interface turned into data at build time.
# The host tool tw_appgen resolves the capability files, compresses every file of the
# interface with Brotli, hashes the script bundle and decodes the default window icon, and
# writes one C++ source that is compiled into tw_appcontext.
pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
pkg_check_modules(GDK_PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)

add_executable(tw_appgen "${CMAKE_SOURCE_DIR}/tools/appgen/appgen.cpp")
target_link_libraries(tw_appgen PRIVATE PkgConfig::BROTLIENC PkgConfig::GDK_PIXBUF
  OpenSSL::Crypto nlohmann_json::nlohmann_json)

include(cmake/web.cmake)

# The interface built by this build (cmake/web.cmake) is embedded whenever it changed. Else
# an interface built beforehand into TARNWICK_DIST_DIR; without one, a small stand-in page, so
# the back end builds and its tests run without node.
set(TW_EMBEDDED_DIST "${TARNWICK_DIST_DIR}")
if(TW_WEB_BUILT)
  set(_tw_dist_files "${TW_WEB_STAMP}")
else()
  if(NOT EXISTS "${TARNWICK_DIST_DIR}/index.html")
    message(WARNING "No built interface in ${TARNWICK_DIST_DIR} (run `npm run build` in web/): "
      "embedding the stand-in page of tests/fixtures/dist-minimal instead.")
    set(TW_EMBEDDED_DIST "${CMAKE_SOURCE_DIR}/tests/fixtures/dist-minimal")
  endif()
  # Any file added to or removed from either folder re-runs the configuration (so a first
  # interface build replaces the stand-in); any changed file regenerates the table.
  file(GLOB_RECURSE _tw_dist_files CONFIGURE_DEPENDS "${TW_EMBEDDED_DIST}/*")
  file(GLOB_RECURSE _tw_dist_watch CONFIGURE_DEPENDS "${TARNWICK_DIST_DIR}/*")
endif()
file(GLOB _tw_config_files CONFIGURE_DEPENDS
  "${CMAKE_SOURCE_DIR}/config/*.json" "${CMAKE_SOURCE_DIR}/config/capabilities/*.json")

set(_tw_appgen_out "${CMAKE_BINARY_DIR}/generated/appcontext")
add_custom_command(
  OUTPUT "${_tw_appgen_out}/app_context_data.cpp" "${_tw_appgen_out}/resolved-permissions.json"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${_tw_appgen_out}"
  COMMAND tw_appgen --config "${CMAKE_SOURCE_DIR}/config" --dist "${TW_EMBEDDED_DIST}"
          --out "${_tw_appgen_out}/app_context_data.cpp"
          --resolved "${_tw_appgen_out}/resolved-permissions.json"
  DEPENDS tw_appgen ${_tw_config_files} ${_tw_dist_files}
  COMMENT "Embedding the interface and the application configuration"
  VERBATIM)

tw_module(appcontext platform/appcontext DEPS tw_core PkgConfig::BROTLIDEC)
target_sources(tw_appcontext PRIVATE "${_tw_appgen_out}/app_context_data.cpp")
