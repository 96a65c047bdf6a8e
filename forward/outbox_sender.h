#pragma once

#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "outbox.h"

class QNetworkAccessManager;
class QNetworkReply;

namespace quorix {

class FrameArchive;

// How long a post may take, and how the wait before a letter is tried again grows: doubled
// on each failure from the first delay up to the longest.
struct ForwardTiming {
    std::chrono::milliseconds timeout{30000};
    std::chrono::milliseconds firstDelay{15000};
    std::chrono::milliseconds longestDelay{std::chrono::hours(1)};
};

// What a server answered to one letter.
enum class Delivery { Accepted, Retry, Refused };

// Posts the letters waiting in the outbox, one at a time, each in a round of its own: a
// letter that a server accepted (HTTP 2xx) is marked sent; one it refused (a 4xx other than
// 408 and 429) is kept as refused; after any other answer, or none, the letter and its
// server's other letters wait, longer after each failure. HTTPS through Qt Network, the
// server's certificate checked against the system's authorities and `caFile`'s.
class OutboxSender : public QObject {
    Q_OBJECT
  public:
    OutboxSender(FrameArchive& archive, ForwardTiming timing, const std::string& caFile,
                 QObject* parent = nullptr);
    ~OutboxSender() override;

    // The servers' URLs as set, passwords included: a letter's server is kept without its
    // password, which is put back from here when the letter is posted.
    void UsePasswordsOf(const std::vector<std::string>& servers);
    // Posts each letter due (each waiting one where `all`) once; roundDone when over.
    void SendRound(bool all);
    // Ends the round at once, the post under way abandoned and its letter left waiting.
    void Abort();
    bool busy() const { return busy_; }
    std::size_t accepted() const { return accepted_; }

  signals:
    void answered(const QString& answer);
    void problem(const QString& message);
    void roundDone();

  private:
    struct Pause {
        std::int64_t untilUtcMs = 0;
    };

    void PostNext();
    void Answered(QNetworkReply* reply, const OutboxItem& item);
    void EndRound();
    std::chrono::milliseconds DelayAfter(int attempts) const;
    QUrl UrlToPost(const std::string& storedServer) const;

    Outbox outbox_;
    ForwardTiming timing_;
    QNetworkAccessManager* network_;
    QSslConfiguration tls_;
    std::vector<OutboxItem> round_;
    std::size_t next_ = 0;
    bool all_ = false;
    bool busy_ = false;
    QNetworkReply* posting_ = nullptr;
    std::set<std::string> failedThisRound_;
    std::map<std::string, Pause> pauses_;
    std::size_t accepted_ = 0;
    std::map<std::string, std::string> serversWithPasswords_;
};

// How a server's answer counts: by its HTTP status, or 0 when none came.
Delivery DeliveryOf(int httpStatus);

}  // namespace quorix
