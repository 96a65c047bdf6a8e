// The Windows side of the disk-flush seam.
#include <io.h>
#include <windows.h>

#include "disk_flush.h"

namespace quorix {

std::error_code FlushFileToDisk(std::FILE* file) {
    // The C stream's descriptor is turned into its Windows handle; an invalid handle fails like a
    // failed flush.
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    if (handle == INVALID_HANDLE_VALUE || !FlushFileBuffers(handle)) {
        // The Windows error code goes into the system category.
        return {static_cast<int>(GetLastError()), std::system_category()};
    }
    return {};
}

void FlushFolderToDisk(const std::filesystem::path&) {}

void ReportFileSizeLimitAsError() {}

}  // namespace quorix
