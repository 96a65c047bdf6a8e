#include "audio_file.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

namespace quorix::dsp {
namespace {

// What the decoder takes: the rates and channel counts that README promises.
constexpr int kLowestRate = 8000;
constexpr int kHighestRate = 192000;
constexpr int kMostChannels = 16;
// A length claimed beyond two days at the highest rate is no length: a cut or damaged OGG
// reports the largest count there is.
constexpr std::int64_t kLongestFrames = std::int64_t{2} * 24 * 3600 * kHighestRate;
// Frames read from the library at once, so the read buffer stays small whatever is asked.
constexpr std::size_t kReadFrames = 8192;

// Whether the path names a stream that can be read only once: standard input, a pipe, a
// terminal or a device.
bool IsStream(const std::string& path) {
    std::error_code error;
    return path == "-" || !std::filesystem::is_regular_file(path, error);
}

// Why a path cannot be opened at all, in the system's words as the log reader gives them
// ("No such file or directory", "Is a directory"), before the audio library adds its own.
std::optional<std::string> UnopenableReason(const std::string& path) {
    std::error_code error;
    if (path != "-" && std::filesystem::is_directory(path, error)) {
        return std::strerror(EISDIR);
    }
    if (IsStream(path)) {
        return std::nullopt;  // opened once, to be copied: a probe would take a pipe's writer
    }
    std::FILE* probe = std::fopen(path.c_str(), "rb");
    if (probe == nullptr) {
        return std::strerror(errno);
    }
    std::fclose(probe);
    return std::nullopt;
}

// Copies a stream whole into a temporary file, which the system removes once it is closed:
// decoding reads a recording more than once, and formats such as FLAC need to seek.
std::FILE* SpoolStream(const std::string& path, std::string& error) {
    std::FILE* in = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    std::FILE* spool = in == nullptr ? nullptr : std::tmpfile();
    if (spool == nullptr) {
        error = std::strerror(errno);
        if (in != nullptr && in != stdin) {
            std::fclose(in);
        }
        return nullptr;
    }
    std::vector<char> buffer(1 << 16);
    std::size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), in)) > 0) {
        if (std::fwrite(buffer.data(), 1, got, spool) != got) {
            error = std::string("no room for a temporary copy: ") + std::strerror(errno);
            break;
        }
    }
    if (error.empty() && std::ferror(in) != 0) {
        error = std::strerror(errno);
    }
    if (in != stdin) {
        std::fclose(in);
    }
    if (!error.empty() || std::fflush(spool) != 0) {
        std::fclose(spool);
        return nullptr;
    }
    std::rewind(spool);
    return spool;
}

}  // namespace

std::unique_ptr<AudioFile> AudioFile::Open(const std::string& path, std::string& error) {
    if (std::optional<std::string> reason = UnopenableReason(path)) {
        error = std::move(*reason);
        return nullptr;
    }
    std::unique_ptr<AudioFile> audio(new AudioFile());
    SF_INFO info{};
    SNDFILE* file = nullptr;
    if (IsStream(path)) {
        audio->spool_ = SpoolStream(path, error);
        if (audio->spool_ == nullptr) {
            return nullptr;
        }
        file = sf_open_fd(fileno(audio->spool_), SFM_READ, &info, SF_FALSE);
    } else {
        file = sf_open(path.c_str(), SFM_READ, &info);
    }
    if (file == nullptr) {
        error = sf_strerror(nullptr);
        return nullptr;
    }
    if (info.samplerate < kLowestRate || info.samplerate > kHighestRate) {
        sf_close(file);
        error = "its sample rate, " + std::to_string(info.samplerate) +
                " Hz, is outside 8,000 to 192,000 Hz";
        return nullptr;
    }
    if (info.channels < 1 || info.channels > kMostChannels) {
        sf_close(file);
        error = "it has " + std::to_string(info.channels) + " channels; at most " +
                std::to_string(kMostChannels) + " are mixed";
        return nullptr;
    }
    audio->file_ = file;
    audio->sampleRate_ = info.samplerate;
    audio->channels_ = info.channels;
    audio->frames_ = info.frames >= 0 && info.frames <= kLongestFrames ? info.frames : -1;
    if (const char* date = sf_get_string(file, SF_STR_DATE)) {
        audio->recordedDate_ = date;
    }
    return audio;
}

AudioFile::~AudioFile() {
    if (file_ != nullptr) {
        sf_close(file_);
    }
    if (spool_ != nullptr) {
        std::fclose(spool_);
    }
}

std::size_t AudioFile::Read(std::span<float> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        const std::size_t got =
            ReadSome(out.subspan(done, std::min(out.size() - done, kReadFrames)));
        if (got == 0) {
            break;
        }
        done += got;
    }
    return done;
}

// One read of the library, mixed to mono. A sample that is not a number (NaN or infinite, in
// a damaged float file) becomes silence: a gap, not the end of the recording.
std::size_t AudioFile::ReadSome(std::span<float> out) {
    const auto channels = static_cast<std::size_t>(channels_);
    interleaved_.resize(out.size() * channels);
    const sf_count_t got =
        sf_readf_float(file_, interleaved_.data(), static_cast<sf_count_t>(out.size()));
    if (got <= 0) {
        if (sf_error(file_) != SF_ERR_NO_ERROR) {
            error_ = sf_strerror(file_);
        }
        return 0;
    }
    const auto frames = static_cast<std::size_t>(got);
    for (std::size_t i = 0; i < frames; ++i) {
        float sum = 0;
        for (std::size_t c = 0; c < channels; ++c) {
            sum += interleaved_[i * channels + c];
        }
        out[i] = std::isfinite(sum) ? sum / static_cast<float>(channels) : 0.0f;
    }
    return frames;
}

bool AudioFile::Seek(std::int64_t frame) {
    return sf_seek(file_, frame, SEEK_SET) == frame;
}

void AudioFile::Rewind() {
    sf_seek(file_, 0, SEEK_SET);
}

bool WriteAudioFile(const std::string& path, std::span<const float> samples, int sampleRate,
                    std::optional<int> format) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 1;
    if (format) {
        info.format = *format;
    } else if (path.ends_with(".flac")) {
        info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    } else if (path.ends_with(".ogg")) {
        info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    } else {
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    }
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        return false;
    }
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // Scaled to fit integer formats when louder than full scale; the SNR stays as it was.
    float peak = 0;
    for (const float sample : samples) {
        peak = std::max(peak, std::abs(sample));
    }
    std::vector<float> scaled(samples.begin(), samples.end());
    if (peak > 0.9f) {
        for (float& sample : scaled) {
            sample *= 0.9f / peak;
        }
    }
    const sf_count_t written =
        sf_writef_float(file, scaled.data(), static_cast<sf_count_t>(scaled.size()));
    return sf_close(file) == 0 && written == static_cast<sf_count_t>(samples.size());
}

std::vector<std::string> AudioFileExtensions() {
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    std::vector<std::string> extensions;
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO info{};
        info.format = i;
        if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info) == 0 && info.extension &&
            std::find(extensions.begin(), extensions.end(), info.extension) == extensions.end()) {
            extensions.emplace_back(info.extension);
        }
    }
    // Formats known by more than one name, which libsndfile lists under one.
    for (const char* also : {"aif", "ogg", "oga", "opus"}) {
        if (std::find(extensions.begin(), extensions.end(), also) == extensions.end()) {
            extensions.emplace_back(also);
        }
    }
    return extensions;
}

}  // namespace quorix::dsp
