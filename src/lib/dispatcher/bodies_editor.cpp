/*
 * Wires the instance editor commands into the bodies. The commands that take an options record
 * first turn the raw JSON into a typed record through read_options, then pass it to the editor
 * module; reading a manifest needs only the path and goes straight to the manifest module.
 */
#include "editor/editor.h"
#include "lib/dispatcher/wiring.h"
#include "manifest/manifest.h"

namespace tw::dispatcher {

namespace {

// Reads an `options` record; an unreadable one is the command's argument error.
template <typename Record, typename Reader>
Result<Record> read_options(std::string_view command, const nlohmann::json& options, Reader reader) {
    auto read = reader(options);
    // A reader error "x" for add_mod_to_instance becomes: invalid arguments for command
    // "add_mod_to_instance": key "options" x.
    if (!read.ok()) return fail(invalid_argument_text(command, "options", read.error()));
    return std::move(*read);
}

}  // namespace

void wire_editor(Bodies& b) {
    b.read_instance_manifest = [](const std::string& instance_path, EventSink&) -> Reply {
        return manifest::read_instance_manifest_reply(instance_path);
    };
    b.create_vanilla_instance = [](const nlohmann::json& options, EventSink&) -> Reply {
        // On an unreadable record TW_TRY leaves the lambda with that error, so the editor module
        // is not called.
        TW_TRY(read, read_options<editor::CreateVanillaOptions>("create_vanilla_instance", options,
                                                                editor::read_create_vanilla_options));
        return editor::create_vanilla_instance_reply(read);
    };
    b.add_mod_to_instance = [](const nlohmann::json& options, EventSink&) -> Reply {
        TW_TRY(read, read_options<editor::AddModOptions>("add_mod_to_instance", options, editor::read_add_mod_options));
        return editor::add_mod_to_instance_reply(read);
    };
    b.remove_mod_from_instance = [](const nlohmann::json& options, EventSink&) -> Reply {
        TW_TRY(read, read_options<editor::RemoveModOptions>("remove_mod_from_instance", options,
                                                            editor::read_remove_mod_options));
        return editor::remove_mod_from_instance_reply(read);
    };
}

}  // namespace tw::dispatcher
