#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorix {

// Replaces the file `target` with `bytes` without ever leaving it half-written: the bytes go
// to a temporary file beside it, which is moved over the target only once it is complete and
// flushed to the disk; the new file keeps the earlier one's permissions, and a read-only
// earlier file is refused. On failure the earlier file is untouched, no temporary file is
// left, and the result says why in plain words; on success the result is empty.
std::optional<std::string> ReplaceFileContents(const std::filesystem::path& target,
                                               std::string_view bytes);

// A file-system error in plain words, such as "disk full".
std::string PlainReason(const std::error_code& error);

}  // namespace quorix
