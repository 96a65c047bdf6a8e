#pragma once

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace quorix {

// Forces a written file's bytes onto the disk (fsync; FlushFileBuffers on Windows), so that a
// power cut after a save cannot leave an empty or partial file in its place.
std::error_code FlushFileToDisk(std::FILE* file);

// Forces a folder's entries onto the disk after a file was renamed in it. Windows keeps no
// such handle for folders; there this does nothing.
void FlushFolderToDisk(const std::filesystem::path& folder);

// A write beyond the process's file-size limit becomes an error (EFBIG) instead of a signal
// that ends the program without a word.
void ReportFileSizeLimitAsError();

}  // namespace quorix
