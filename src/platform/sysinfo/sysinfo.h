// What the machine is: its host name and its memory as the kernel counts it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tw::sysinfo {

struct Memory {
    std::uint64_t total_bytes = 0;
    // Memory available to new programs without swapping (the kernel's estimate, not the free
    // memory): /proc/meminfo's MemAvailable.
    std::uint64_t available_bytes = 0;
};

// The kernel's host name as raw bytes; nullopt when it cannot be read or is empty.
std::optional<std::string> host_name();

// Total and available memory, read afresh on each call. Falls back to sysinfo(2) (total and
// free memory) when /proc/meminfo cannot be read; zero where nothing can be read.
Memory memory();

// Reads MemTotal and MemAvailable (in KiB) from the text of /proc/meminfo; nullopt when
// MemTotal is missing. Without MemAvailable (kernels before 3.14) MemFree stands in for it.
std::optional<Memory> parse_meminfo(std::string_view text);

}  // namespace tw::sysinfo
