#include "mc_install/natives.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>

#include "mc_install/io_text.h"
#include "platform/fs/atomic_file.h"
#include "platform/runtime/runtime.h"
#include "platform/zip/zip_archive.h"

namespace tw::mc_install {

namespace {

bool ends_with_ignoring_ascii_case(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size())
        return false;
    auto tail = text.substr(text.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i])
            return false;
    }
    return true;
}

// NB: the prefix test is on the exact stored bytes; "meta-inf/x.so" is extracted.
bool is_meta_inf(std::string_view name) {
    return name.size() >= 9 && name.substr(0, 9) == "META-INF/";
}

// The last component of the stored name, or empty when there is none to write to.
std::string target_file_name(const std::string& name) {
    std::filesystem::path file = std::filesystem::path(name).filename();
    if (file.empty() || file == "." || file == "..")
        return {};
    return file.string();
}

Status copy_entry(zip::Entry& entry, const std::filesystem::path& target) {
    const auto& name = entry.info().name;
    auto write_failed = [&](const std::string& error) {
        return fail("write native " + detail::shown(target) + ": " +
                    detail::cause_after_path(error, target));
    };
    auto file = fs::AtomicFile::create(target);
    if (!file.ok())
        return write_failed(file.error());
    std::array<char, 64 * 1024> buffer;
    for (;;) {
        auto got = entry.read(buffer.data(), buffer.size());
        if (!got.ok())
            return fail("read native " + name + ": " + got.error());
        if (*got == 0)
            break;
        auto written = file->write(std::string_view(buffer.data(), *got));
        if (!written.ok())
            return write_failed(written.error());
    }
    // A rename, not a truncate-and-rewrite: a running game may have this library mapped.
    auto committed = file->commit();
    if (!committed.ok())
        return write_failed(committed.error());
    return ok_status();
}

}  // namespace

bool is_native_library_name(std::string_view name) {
    // Lower-casing all of Unicode would change nothing here: no non-ASCII character
    // lower-cases to a letter of these suffixes.
    for (std::string_view suffix : {".dylib", ".so", ".dll", ".jnilib"}) {
        if (ends_with_ignoring_ascii_case(name, suffix))
            return true;
    }
    return false;
}

Status extract_natives_jar(const std::filesystem::path& jar,
                           const std::filesystem::path& natives_dir) {
    int fd = ::open(jar.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail("open native " + detail::shown(jar) + ": " + detail::os_error_text(errno));
    auto archive = zip::Archive::open_fd(fd);
    if (!archive.ok()) {
        ::close(fd);
        return fail("zip native " + detail::shown(jar) + ": " + archive.error());
    }

    for (std::uint64_t index = 0; index < archive->size(); ++index) {
        // Opened before any test, so an entry that cannot be read fails the jar even when
        // it would have been skipped.
        auto entry = archive->open(index);
        if (!entry.ok())
            return fail("zip entry " + std::to_string(index) + ": " + entry.error());
        const auto& name = entry->info().name;
        if (entry->info().is_directory || is_meta_inf(name) || !is_native_library_name(name))
            continue;
        std::string file_name = target_file_name(name);
        if (file_name.empty())
            return fail("bad native name " + name);
        TW_CHECK(copy_entry(*entry, natives_dir / file_name));
    }
    return ok_status();
}

Status extract_natives(const std::vector<std::filesystem::path>& jars,
                       const std::filesystem::path& natives_dir) {
    Status outcome = runtime::run_blocking([jars, natives_dir]() -> Status {
        for (const auto& jar : jars)
            TW_CHECK(extract_natives_jar(jar, natives_dir));
        return ok_status();
    });
    if (!outcome.ok() && outcome.error().starts_with(runtime::k_background_task_failed))
        return fail("natives task join: " + outcome.error());
    return outcome;
}

}  // namespace tw::mc_install
