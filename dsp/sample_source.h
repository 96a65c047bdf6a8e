/*
 * Mono sample sources: an abstract interface and two implementations of it. MemorySource reads
 * from a span it only views, keeping a position that Read advances and that Rewind and Seek set.
 * FileSource passes every call on to the AudioFile it owns.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "audio_file.h"

namespace quorix::dsp {

// Mono samples read from the start, possibly more than once.
class SampleSource {
  public:
    virtual ~SampleSource() = default;
    virtual int sampleRate() const = 0;
    virtual std::int64_t frames() const = 0;  // -1 when unknown
    virtual std::size_t Read(std::span<float> out) = 0;
    virtual void Rewind() = 0;
    // Moves to a frame counted from the start; false when the source cannot.
    virtual bool Seek(std::int64_t frame) = 0;
    virtual std::string error() const { return {}; }
};

class MemorySource : public SampleSource {
  public:
    MemorySource(std::span<const float> samples, int sampleRate)
        : samples_(samples), sampleRate_(sampleRate) {}
    int sampleRate() const override { return sampleRate_; }
    std::int64_t frames() const override { return static_cast<std::int64_t>(samples_.size()); }
    std::size_t Read(std::span<float> out) override;
    void Rewind() override { position_ = 0; }
    // Seek clamps a negative frame to 0 and a frame past the end to the end, so it always returns
    // true: on 100 samples, Seek(150) sets the position to 100 and the next Read returns 0.
    bool Seek(std::int64_t frame) override {
        position_ =
            std::min(samples_.size(), static_cast<std::size_t>(std::max<std::int64_t>(frame, 0)));
        return true;
    }

  private:
    // Only a view is held, so the samples must outlive the source.
    std::span<const float> samples_;
    int sampleRate_;
    std::size_t position_ = 0;
};

class FileSource : public SampleSource {
  public:
    // Every member dereferences the file, so it must not be null.
    explicit FileSource(std::unique_ptr<AudioFile> file) : file_(std::move(file)) {}
    int sampleRate() const override { return file_->sampleRate(); }
    std::int64_t frames() const override { return file_->frames(); }
    std::size_t Read(std::span<float> out) override { return file_->Read(out); }
    void Rewind() override { file_->Rewind(); }
    bool Seek(std::int64_t frame) override { return file_->Seek(frame); }
    std::string error() const override { return file_->error(); }

  private:
    std::unique_ptr<AudioFile> file_;
};

}  // namespace quorix::dsp
