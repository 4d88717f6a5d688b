// One lock per instance folder for everything that edits what the folder's index copy says
// it holds (the editor's additions and removals, the installer's index copy), so that two
// edits of one instance never lose each other's entries.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>

namespace tw::install {

class InstanceLock {
public:
    // Waits until no other holder in this process edits `instance` (the same folder also
    // when named through another path to it).
    explicit InstanceLock(const std::filesystem::path& instance);

private:
    std::shared_ptr<std::mutex> m_mutex;
    std::unique_lock<std::mutex> m_lock;
};

}  // namespace tw::install
