#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace quorix {

// The header of a WAV stream, read as it arrives: the chunks before the samples are passed
// over without being kept, so memory stays small whatever sizes they claim.
class WavStreamHeader {
  public:
    enum class State { Reading, Done, Refused };
    struct Form {
        int rate = 0;
        int channels = 0;
        bool floatSamples = false;
    };

    static bool StartsOne(std::span<const char> firstBytes);  // RIFF ... WAVE

    // Reads header bytes from the front of `bytes`; once Done, `bytes` holds the samples that
    // follow the header in it. Refused: error() says why.
    State Take(std::span<const char>& bytes);

    const Form& form() const { return form_; }
    const std::string& error() const { return error_; }

  private:
    enum class Part { Riff, ChunkHeader, Format };
    State Step();
    State ReadFormat();
    State Refuse(std::string reason);

    Part part_ = Part::Riff;
    std::size_t wanted_ = 12;
    std::string pending_;
    std::uint64_t skipped_ = 0;  // bytes still to pass over
    std::uint64_t formatRest_ = 0;
    bool formatRead_ = false;
    Form form_;
    std::string error_;
};

}  // namespace quorix
