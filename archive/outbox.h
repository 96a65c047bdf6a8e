#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quorix {

class FrameArchive;

// A form waiting to be posted to one server.
struct OutboxLetter {
    std::string server;  // the URL posted to
    std::string body;    // the form, URL-encoded
    std::int64_t receivedUtcMs = 0;
};

struct OutboxItem {
    std::int64_t id = 0;
    OutboxLetter letter;
    int attempts = 0;
    std::int64_t nextTryUtcMs = 0;
};

// How the outbox stands: letters waiting, refused by their server (kept, never tried again),
// and delivered; the last answer a server gave.
struct OutboxStatus {
    std::int64_t waiting = 0;
    std::int64_t refused = 0;
    std::int64_t sent = 0;
    std::string lastAnswer;
    std::int64_t lastAnsweredUtcMs = 0;
};

// The outbox table inside the frame archive: each letter waits there until its server has
// accepted it, and stays marked as sent afterwards, so that it is never posted twice to a
// server that took it. A letter is claimed before it is posted, so that two programs sharing
// the archive do not post the same letter at once; a claim runs out, and the letter is tried
// again, when the program that held it ended mid-post.
class Outbox {
  public:
    explicit Outbox(FrameArchive& archive) : archive_(archive) {}

    // Adds letters; a letter already there (the same server and form) is not added again.
    bool Add(std::span<const OutboxLetter> letters, std::string& error);
    // Waiting letters due by `nowUtcMs` (any waiting letter where `all`), and those whose
    // poster's claim ran out by then, oldest first; a letter another program posts is not.
    bool Due(std::int64_t nowUtcMs, bool all, std::size_t most, std::vector<OutboxItem>& items,
             std::string& error);
    // Claims a letter until `untilUtcMs`; `claimed` is false where another program took it.
    bool Claim(const OutboxItem& item, std::int64_t untilUtcMs, bool& claimed, std::string& error);
    bool MarkSent(std::int64_t id, const std::string& answer, std::int64_t nowUtcMs,
                  std::string& error);
    bool MarkRetry(std::int64_t id, const std::string& answer, std::int64_t nowUtcMs,
                   std::int64_t nextTryUtcMs, std::string& error);
    bool MarkRefused(std::int64_t id, const std::string& answer, std::int64_t nowUtcMs,
                     std::string& error);
    bool Status(OutboxStatus& status, std::string& error);

  private:
    bool Mark(std::int64_t id, const char* state, const std::string& answer, std::int64_t nowUtcMs,
              std::int64_t nextTryUtcMs, bool attempted, std::string& error);

    FrameArchive& archive_;
};

// The statements that make the outbox table, with the archive's type of key column.
std::vector<QString> OutboxTableStatements(const char* keyType);

}  // namespace quorix
