// The POSIX side of the disk-flush seam.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "disk_flush.h"

namespace quorix {

std::error_code FlushFileToDisk(std::FILE* file) {
    if (::fsync(::fileno(file)) != 0) {
        return {errno, std::generic_category()};
    }
    return {};
}

void FlushFolderToDisk(const std::filesystem::path& folder) {
    const std::filesystem::path name = folder.empty() ? std::filesystem::path(".") : folder;
    const int descriptor = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        ::fsync(descriptor);  // the file itself is already on the disk
        ::close(descriptor);
    }
}

void ReportFileSizeLimitAsError() {
    std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace quorix
