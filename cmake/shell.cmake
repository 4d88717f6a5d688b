# The desktop shell (GTK 3 window, WebKitGTK 4.1 view, bridge, events) and the executable.
pkg_check_modules(TW_SHELL_DEPS REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1 libsoup-3.0 libbrotlidec)
pkg_check_modules(TW_BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
# The check and the last good copy of the web view's local storage.
pkg_check_modules(TW_SQLITE REQUIRED IMPORTED_TARGET sqlite3)

tw_module(shell platform/shell DEPS tw_appcontext tw_events tw_core tw_dirs tw_endpoints tw_json tw_process tw_sysinfo PkgConfig::TW_SHELL_DEPS PkgConfig::TW_SQLITE)

add_executable(tarnwick_launcher "${CMAKE_SOURCE_DIR}/src/main.cpp")
# tw_lib (start-up and the dispatcher) is declared right after this file is included.
target_link_libraries(tarnwick_launcher PRIVATE tw_lib)
