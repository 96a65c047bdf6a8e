/*
 * Replaces a file's contents in one step. ReplaceFileContents refuses a directory or a read-only
 * target and writes the bytes to a randomly named temporary file beside the target. It flushes and
 * closes that file, gives it the earlier permissions and renames it over the target. On any
 * failure it removes the temporary file. PlainReason turns the error code into short words for the
 * status text.
 */
#include "safe_file.h"

#include <cerrno>
#include <cstdio>
#include <random>

#include "disk_flush.h"

namespace quorix {
namespace {

std::FILE* OpenForWriting(const std::filesystem::path& path) {
#ifdef _WIN32
    // Windows paths are wide, so _wfopen takes the path's native wide string.
    return _wfopen(path.c_str(), L"wb");
#else
    return std::fopen(path.c_str(), "wb");
#endif
}

std::filesystem::path UnusedTemporaryName(const std::filesystem::path& target) {
    // One generator, seeded once and shared by all calls; names look like ".quorix-" followed by
    // 16 hex digits.
    static std::mt19937_64 generator{std::random_device{}()};
    const std::filesystem::path directory = target.parent_path();
    for (;;) {
        char name[48];
        std::snprintf(name, sizeof name, ".quorix-%016llx.tmp",
                      static_cast<unsigned long long>(generator()));
        std::filesystem::path candidate = directory / name;
        std::error_code ignored;
        // Tries again until no file of that name exists; an error from exists counts as not
        // existing.
        if (!std::filesystem::exists(candidate, ignored)) {
            return candidate;
        }
    }
}

std::error_code LastError() {
    return {errno, std::generic_category()};
}

// Writes and closes the temporary file; the error, if any.
std::error_code WriteWhole(std::FILE* file, std::string_view bytes) {
    std::error_code error;
    // errno is cleared so that a failure which leaves it unset is not confused with an older
    // value.
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
        std::fflush(file) != 0) {
        error = LastError();
    } else {
        error = FlushFileToDisk(file);
    }
    errno = 0;
    // The file is closed even after a write error; a close failure is reported only when nothing
    // failed earlier.
    if (std::fclose(file) != 0 && !error) {
        error = LastError();
    }
    // A failure with errno 0 becomes io_error, so the caller never gets a zero code that reads as
    // success.
    if (error && error.value() == 0) {
        error = std::make_error_code(std::errc::io_error);
    }
    return error;
}

// The permissions of an earlier file of the name, which the new one keeps.
std::optional<std::filesystem::perms> EarlierPermissions(const std::filesystem::path& target) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(target, error);
    // A missing target, or one that is not a regular file, gives no permissions to keep.
    if (error || !std::filesystem::is_regular_file(status)) {
        return std::nullopt;
    }
    return status.permissions();
}

bool IsReadOnly(std::filesystem::perms permissions) {
    // Only the owner's write bit counts: 0444 is read-only and 0644 is not.
    return (permissions & std::filesystem::perms::owner_write) == std::filesystem::perms::none;
}

}  // namespace

std::string PlainReason(const std::error_code& error) {
    // Comparing through the default condition lets the system codes of either platform match the
    // portable errc values.
    const std::error_condition condition = error.default_error_condition();
    struct Reason {
        std::errc code;
        const char* words;
    };
    static constexpr Reason kReasons[] = {
        {std::errc::no_space_on_device, "disk full"},
        {std::errc::file_too_large, "file too large"},
        {std::errc::is_a_directory, "a folder of that name exists"},
        {std::errc::no_such_file_or_directory, "folder not found"},
        {std::errc::not_a_directory, "folder not found"},
        {std::errc::permission_denied, "permission denied"},
        {std::errc::operation_not_permitted, "permission denied"},
        {std::errc::read_only_file_system, "read-only disk"},
        {std::errc::io_error, "the disk could not be written"},
        {std::errc::filename_too_long, "name too long"},
    };
    for (const Reason& reason : kReasons) {
        if (condition == reason.code) {
            return reason.words;
        }
    }
    std::string message = error.message();
    // An unlisted error uses the library's message with its first letter lowered, so it fits
    // inside the status text's parentheses.
    if (!message.empty()) {
        message[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(message[0])));
    }
    return message;
}

std::optional<std::string> ReplaceFileContents(const std::filesystem::path& target,
                                               std::string_view bytes) {
    std::error_code error;
    // Checked first so that a folder of that name gives the plain reason rather than a rename
    // failure.
    if (std::filesystem::is_directory(target, error)) {
        return PlainReason(std::make_error_code(std::errc::is_a_directory));
    }
    // As on Windows, a read-only file is never replaced, whoever asks.
    const std::optional<std::filesystem::perms> earlier = EarlierPermissions(target);
    if (earlier && IsReadOnly(*earlier)) {
        return "the file is read-only";
    }
    const std::filesystem::path temporary = UnusedTemporaryName(target);
    errno = 0;
    std::FILE* file = OpenForWriting(temporary);
    if (file == nullptr) {
        return PlainReason(errno != 0 ? LastError() : std::make_error_code(std::errc::io_error));
    }
    error = WriteWhole(file, bytes);
    // Permissions are set before the rename, so the target never appears with default permissions.
    if (!error && earlier) {
        std::filesystem::permissions(temporary, *earlier, error);
    }
    if (!error) {
        // The rename is the only step that touches the target; until it succeeds, the earlier file
        // stays as it was.
        std::filesystem::rename(temporary, target, error);
    }
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return PlainReason(error);
    }
    // Flushes the directory after the rename so that the new entry reaches the disk too.
    FlushFolderToDisk(target.parent_path());
    return std::nullopt;
}

}  // namespace quorix
