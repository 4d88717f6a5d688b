/*
 * Takes each service base from `endpoints::get`; `timeout` is not named, so the struct's own
 * default applies.
 */
#include "editor/services.h"

#include "platform/endpoints/endpoints.h"

namespace tw::editor {

Services default_services() {
    return Services{
        .modrinth_api = endpoints::get(endpoints::Key::MODRINTH_API),
        .fabric_meta = endpoints::get(endpoints::Key::FABRIC_META),
        .quilt_meta = endpoints::get(endpoints::Key::QUILT_META),
    };
}

}  // namespace tw::editor
