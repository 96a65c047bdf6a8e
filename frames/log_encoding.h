#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorix {

// Turns the bytes of a log into UTF-8 piece by piece. A log saved as UTF-16 (either byte
// order, with or without a byte order mark, as Windows editors save it) is converted; a UTF-8
// byte order mark is dropped; anything else passes through unchanged.
class LogTextDecoder {
  public:
    // The UTF-8 text of the next bytes; valid until the next call.
    std::string_view Decode(std::string_view bytes);
    // The text held back while the encoding was undecided, at the end of the log.
    std::string_view Finish();

  private:
    enum class Encoding { Undecided, Utf8, Utf16LittleEndian, Utf16BigEndian };

    // Enough for any byte order mark and two UTF-16 characters, and little enough that a live
    // log's first line is never held back.
    static constexpr std::size_t kSniffBytes = 4;

    void Decide();
    std::string_view ConvertHeld();
    std::string_view Convert(std::string_view bytes);
    void AppendUtf16Unit(char16_t unit);

    Encoding encoding_ = Encoding::Undecided;
    std::string held_;  // bytes before the decision, then an odd byte between pieces
    std::string text_;
    char16_t highSurrogate_ = 0;
};

}  // namespace quorix
