# The module graph: each line is one folder of src/ and the modules it may use.
# Platform layers first, then the back-end modules, then the library that ties them.
include(cmake/endpoints.cmake OPTIONAL)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
# Full Unicode case mapping for the instance editor.
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc)

tw_module(core      platform/core)
tw_module(events    platform/events   DEPS tw_core tw_text)
tw_module(text      platform/text     DEPS tw_core)
tw_module(fs        platform/fs       DEPS tw_core tw_text)
tw_module(dirs      platform/dirs     DEPS tw_core tw_text)
tw_module(sysinfo   platform/sysinfo  DEPS tw_core)
tw_module(process   platform/process  DEPS tw_core tw_text)
tw_module(runtime   platform/runtime  DEPS tw_core)
tw_module(json      platform/json     DEPS tw_core tw_text)
tw_module(endpoints platform/endpoints DEPS tw_core)
tw_module(http      platform/http     DEPS tw_core tw_text PkgConfig::CURL)
target_compile_definitions(tw_http PRIVATE TARNWICK_CONTACT="${TARNWICK_CONTACT}")
target_include_directories(tw_endpoints PRIVATE "${TW_GENERATED_DIR}")
# The one copy of the public client identifier: sign-in sends it, a launch hands it to the game.
target_compile_definitions(tw_endpoints PRIVATE TARNWICK_MS_CLIENT_ID="${TARNWICK_MS_CLIENT_ID}")
tw_module(digest    platform/digest   DEPS tw_core tw_text OpenSSL::Crypto)
tw_module(zip       platform/zip      DEPS tw_core PkgConfig::LIBZIP)
tw_module(sanitize  platform/sanitize DEPS tw_core tw_text)

tw_module(commands     commands     DEPS tw_core tw_text tw_dirs tw_sysinfo tw_process)
tw_module(mojang       mojang       DEPS tw_core tw_json tw_http tw_fs tw_dirs tw_endpoints)
tw_module(mc_install   mc_install   DEPS tw_mojang tw_events tw_digest tw_zip tw_fs tw_runtime)
tw_module(fabric       fabric       DEPS tw_mc_install)
tw_module(quilt        quilt        DEPS tw_mc_install tw_fabric)
tw_module(forge        forge        DEPS tw_mc_install tw_process)
tw_module(neoforge     neoforge     DEPS tw_forge)
tw_module(launch       launch       DEPS tw_mc_install tw_fabric tw_quilt tw_forge tw_neoforge tw_commands tw_process tw_events)
tw_module(auth         auth         DEPS tw_core tw_json tw_http tw_fs tw_dirs tw_endpoints tw_text)
tw_module(install      install      DEPS tw_mojang tw_events tw_digest tw_zip tw_fs tw_runtime tw_commands tw_sanitize tw_json tw_http tw_endpoints tw_dirs tw_text)
tw_module(manifest     manifest     DEPS tw_install tw_commands tw_mojang tw_runtime tw_endpoints tw_text)
tw_module(editor       editor       DEPS tw_manifest tw_install tw_fabric tw_quilt tw_commands tw_digest tw_sanitize PkgConfig::ICU)

# The dispatcher (no GTK, testable headless), the application context with the embedded
# interface (cmake/appcontext.cmake), the GTK shell (cmake/shell.cmake) and start-up.
# Add each module here as its command body is wired into lib/dispatcher/bodies.cpp.
tw_module(dispatcher   lib/dispatcher DEPS tw_runtime tw_events tw_commands tw_launch
             tw_auth tw_install tw_manifest tw_editor)
include(cmake/appcontext.cmake OPTIONAL)
if(TARNWICK_BUILD_SHELL)
  include(cmake/shell.cmake OPTIONAL)
  tw_module(lib        lib          DEPS tw_dispatcher tw_appcontext tw_shell tw_http)
endif()

