#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct sf_private_tag;

namespace quorix::dsp {

// A recording read through libsndfile (WAV, FLAC, OGG and the other formats it knows), as
// mono samples: several channels (up to 16) are mixed into one. Rates from 8 to 192 kHz. A
// stream (standard input as "-", a pipe) is first copied to a temporary file, in one pass.
class AudioFile {
  public:
    // Empty with a reason when the file cannot be opened as audio.
    static std::unique_ptr<AudioFile> Open(const std::string& path, std::string& error);
    ~AudioFile();

    int sampleRate() const { return sampleRate_; }
    int channels() const { return channels_; }
    std::int64_t frames() const { return frames_; }  // -1 when unknown
    // The date the recording's metadata gives (libsndfile's SF_STR_DATE), as written there;
    // empty where there is none.
    const std::string& recordedDate() const { return recordedDate_; }

    // Reads up to out.size() mono samples; 0 at the end. A read error is reported by error().
    std::size_t Read(std::span<float> out);
    void Rewind();
    bool Seek(std::int64_t frame);
    const std::string& error() const { return error_; }

  private:
    AudioFile() = default;
    std::size_t ReadSome(std::span<float> out);

    sf_private_tag* file_ = nullptr;
    std::FILE* spool_ = nullptr;  // the temporary copy of a stream
    int sampleRate_ = 0;
    int channels_ = 0;
    std::int64_t frames_ = 0;
    std::string error_;
    std::string recordedDate_;
    std::vector<float> interleaved_;
};

// The file name extensions of the formats libsndfile reads here ("wav", "flac", ...), each once.
std::vector<std::string> AudioFileExtensions();

// Writes a mono recording; the format follows the file name's extension (.wav 16-bit PCM,
// .flac, .ogg Vorbis) unless `format` names a libsndfile format. A recording louder than full
// scale is scaled down as a whole first.
bool WriteAudioFile(const std::string& path, std::span<const float> samples, int sampleRate,
                    std::optional<int> format = std::nullopt);

}  // namespace quorix::dsp
