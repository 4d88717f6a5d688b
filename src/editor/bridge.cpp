/*
 * Runs each editor command and turns its report into ordered JSON. TW_TRY returns early when the
 * command fails, so to_json sees only the report of a command that succeeded.
 */
#include "editor/editor.h"

namespace tw::editor {

Result<nlohmann::ordered_json> create_vanilla_instance_reply(const CreateVanillaOptions& options) {
    TW_TRY(report, create_vanilla_instance(options));
    return to_json(report);
}

Result<nlohmann::ordered_json> add_mod_to_instance_reply(const AddModOptions& options) {
    TW_TRY(report, add_mod_to_instance(options));
    return to_json(report);
}

Result<nlohmann::ordered_json> remove_mod_from_instance_reply(const RemoveModOptions& options) {
    TW_TRY(report, remove_mod_from_instance(options));
    return to_json(report);
}

}  // namespace tw::editor
