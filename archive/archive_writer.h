#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frame_archive.h"

namespace quorix {

// Writes frames into an archive in batches. Where a batch cannot be written (the disk full,
// the server gone) it says so and writes the batch into the user's default archive instead.
// Where that fails too, it says so once and archives nothing more in this run: the frames
// already written stay, and the frames from then on are counted, not tried again and again.
// No frame is dropped without a word.
class ArchiveWriter {
  public:
    using Report = std::function<void(const std::string& message)>;

    ArchiveWriter(std::unique_ptr<FrameArchive> archive, Report report);
    ~ArchiveWriter();

    void Add(ArchiveEntry entry);
    // Writes what waits; false once frames could not be written.
    bool Flush();

    std::size_t written() const { return written_; }
    // The frames not written: waiting, or given up.
    std::size_t waiting() const { return pending_.size() + givenUp_; }

  private:
    bool WriteToDefault(const std::string& reason);
    bool GiveUp(const std::string& message);

    static constexpr std::size_t kBatch = 100000;
    std::unique_ptr<FrameArchive> archive_;
    std::unique_ptr<FrameArchive> fallback_;
    Report report_;
    std::vector<ArchiveEntry> pending_;
    std::size_t written_ = 0;
    std::size_t givenUp_ = 0;
    bool failed_ = false;
};

}  // namespace quorix
