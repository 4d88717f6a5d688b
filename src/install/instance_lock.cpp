#include "install/instance_lock.h"

#include <map>
#include <string>
#include <system_error>

namespace tw::install {
namespace {

std::shared_ptr<std::mutex> mutex_for(const std::filesystem::path& instance) {
    static std::mutex registry_mutex;
    // Weak entries: a folder nobody edits holds no mutex, so the map stays as small as the
    // number of edits in flight.
    static std::map<std::string, std::weak_ptr<std::mutex>> registry;
    std::error_code ec;
    auto key = std::filesystem::weakly_canonical(instance, ec);
    if (ec) key = instance.lexically_normal();
    std::lock_guard guard(registry_mutex);
    for (auto it = registry.begin(); it != registry.end();)
        it = it->second.expired() ? registry.erase(it) : std::next(it);
    auto& slot = registry[key.native()];
    auto held = slot.lock();
    if (!held) {
        held = std::make_shared<std::mutex>();
        slot = held;
    }
    return held;
}

}  // namespace

InstanceLock::InstanceLock(const std::filesystem::path& instance)
    : m_mutex(mutex_for(instance)), m_lock(*m_mutex) {}

}  // namespace tw::install
