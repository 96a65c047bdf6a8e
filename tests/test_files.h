#pragma once

// Files and scratch folders for the tests.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>

namespace quorix::test_files {

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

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

// A fresh folder of its own in the temporary folder, removed with all it holds at the end.
class ScratchFolder {
  public:
    explicit ScratchFolder(std::string_view prefix)
        : path_(std::filesystem::temp_directory_path() /
                (std::string(prefix) + "-" + std::to_string(std::random_device{}()))) {
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace quorix::test_files
