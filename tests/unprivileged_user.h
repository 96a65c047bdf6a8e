#pragma once

// The user a test's own server runs as (POSIX only).
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace quorix::test_files {

// Servers that refuse to run as root (PostgreSQL, PulseAudio) run as "nobody" in a folder given
// to it: the prefix for their commands, empty when not root; nothing when the folder cannot be
// given.
inline std::optional<std::string> RunAsUnprivileged(const std::filesystem::path& dir) {
    std::filesystem::permissions(dir, std::filesystem::perms::all);
    if (geteuid() != 0) {
        return std::string();
    }
    if (std::system(("chown -R nobody '" + dir.string() + "'").c_str()) != 0) {
        return std::nullopt;
    }
    return std::string("runuser -u nobody -- ");
}

}  // namespace quorix::test_files
