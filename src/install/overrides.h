// The archive's override files ("overrides/" and "client-overrides/"), copied into the
// instance folder after the pack's downloads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"
#include "platform/events/event_sink.h"

namespace tw::install {

class InstanceWriter;
class SpaceWatch;

// One override entry as the archive holds it.
struct OverrideFile {
    std::uint64_t index = 0;  // position in the archive
    std::string name;         // the entry's full name
    std::string sha1;         // of its content; "" when it could not be read
    std::uint64_t size = 0;   // the bytes read, else the size the archive states
};

// What an install job asks of the overrides.
struct OverrideRules {
    InstanceWriter* writer = nullptr;                 // decides per path and keeps the user's files
    const std::vector<OverrideFile>* files = nullptr;  // scan_overrides of the same archive
    SpaceWatch* space = nullptr;                      // told every written piece
};

// True for a file entry under one of the two override folders (prefix compared byte for
// byte); folder entries (ending in "/" or "\") are not.
bool is_override_entry(std::string_view name);

// The entry's path relative to the instance (its name without the prefix).
std::string_view override_relative_path(std::string_view name);

// Copies every override entry of the archive into `instance_dir`, in archive order (a later
// entry of the same path wins), and sends "extractingOverrides" after each file with the
// written count and the override count. Each entry is read to its end and its CRC checked
// in a temporary file beside its destination before it replaces anything, so a damaged
// entry never empties a file the user had; memory stays bounded whatever the entry's size;
// a link already inside the instance is never followed. Returns the number of files
// written. Errors, in the order they can arise: "Bad mrpack zip on overrides pass: {}",
// "Bad zip entry: {}" (any entry that cannot be opened, also outside the override folders),
// the texts of safe_join and make_folders_inside ("mkdir {}: {}"), "create {}: {}",
// "read zip entry {name}: {}", "write {}: {}", "rename {}: {}".
// With a writer, an entry is written only when the writer says so (it still counts in the
// events), and the count is of the entries whose content is in place (written or there
// already); what is there is kept aside as the writer says right before the entry replaces
// it, and the space watch's text stops the extraction.
Result<std::uint64_t> extract_overrides(const std::string& archive,
                                        const std::filesystem::path& instance_dir,
                                        EventSink& events, std::string_view job_id,
                                        const OverrideRules& rules = {});

// Every override entry with the digest of its content, read in archive order. An entry
// that cannot be read is listed without a digest (the extraction then reports it). Error:
// "Bad mrpack zip on overrides pass: {}", "Bad zip entry: {}".
Result<std::vector<OverrideFile>> scan_overrides(const std::string& archive);

// The sum of the uncompressed sizes the archive states for its override entries. Error:
// "Bad mrpack zip on overrides pass: {}".
Result<std::uint64_t> declared_override_bytes(const std::string& archive);

}  // namespace tw::install
