/*
 * Posts outbox letters to servers one reply at a time. SendRound loads up to 200 due letters into
 * round_. PostNext walks them, skipping servers that are paused or have already failed this round.
 * It claims each letter in the outbox for the post's timeout plus 30 s, so no other program posts
 * it meanwhile, then posts it. Answered sorts the reply into accepted, refused or retry, marks the
 * letter, pauses a failing server and calls PostNext again. EndRound clears busy_ and emits
 * roundDone, which ForwardWorker's shutdown relies on.
 */
#include "outbox_sender.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QUrl>

#include <algorithm>

#include "frame_archive.h"
#include "station_settings.h"

namespace quorix {
namespace {

// Letters read from the outbox for one round.
constexpr std::size_t kLettersARound = 200;
// A letter is claimed for a post's longest time and this much more.
constexpr std::chrono::milliseconds kClaimMargin{30000};
constexpr const char* kFormType = "application/x-www-form-urlencoded";

// A URL's user and password go as HTTP Basic authentication with the first request, as
// curl sends them, rather than only after the server has asked.
QNetworkRequest RequestTo(QUrl url) {
    QNetworkRequest request;
    if (!url.userName().isEmpty()) {
        const QByteArray credentials = (url.userName() + ':' + url.password()).toUtf8();
        request.setRawHeader("Authorization", "Basic " + credentials.toBase64());
        // The user info is dropped from the URL once it is in the header, so the credentials are
        // sent only in the Authorization header.
        url.setUserInfo({});
    }
    request.setUrl(url);
    return request;
}

std::int64_t NowUtcMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

// Status 0 means no HTTP status came (network error, abort or timeout), so Qt's error text is
// given. Otherwise the result has the form "HTTP 503 Service Unavailable from <server>", with no
// reason phrase when the server sent none.
std::string AnswerOf(QNetworkReply* reply, int status, const std::string& server) {
    if (status == 0) {
        return "no answer from " + server + ": " + reply->errorString().toStdString();
    }
    const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    std::string answer = "HTTP ";
    answer.append(std::to_string(status));
    if (!reason.isEmpty()) {
        answer.append(" ").append(reason.toStdString());
    }
    return answer.append(" from ").append(server);
}

}  // namespace

// Worked cases: 200 and 204 are accepted; 400 and 404 are refused; 408, 429, 500, 301 and 0 are
// retried.
Delivery DeliveryOf(int httpStatus) {
    if (httpStatus >= 200 && httpStatus < 300) {
        return Delivery::Accepted;
    }
    const bool refused =
        httpStatus >= 400 && httpStatus < 500 && httpStatus != 408 && httpStatus != 429;
    return refused ? Delivery::Refused : Delivery::Retry;
}

OutboxSender::OutboxSender(FrameArchive& archive, ForwardTiming timing, const std::string& caFile,
                           QObject* parent)
    : QObject(parent),
      outbox_(archive),
      timing_(timing),
      network_(new QNetworkAccessManager(this)),
      tls_(QSslConfiguration::defaultConfiguration()) {
    // Certificates from `caFile` are added to the system defaults in tls_, which every post uses.
    if (!caFile.empty()) {
        const QList<QSslCertificate> own =
            QSslCertificate::fromPath(QString::fromStdString(caFile));
        if (own.isEmpty()) {
            emit problem(QString::fromStdString("no certificate in " + caFile));
        }
        tls_.addCaCertificates(own);
    }
}

OutboxSender::~OutboxSender() {
    Abort();
}

// With the default timing, attempts of 1 or fewer give 15 s, then 30 s, 60 s and so on up to 8
// attempts (1920 s). From 9 attempts the doubling reaches 3840 s and is capped at 3600 s. The loop
// stops once the longest delay is reached, so large attempt counts cannot overflow.
std::chrono::milliseconds OutboxSender::DelayAfter(int attempts) const {
    std::chrono::milliseconds delay = timing_.firstDelay;
    for (int k = 1; k < attempts && delay < timing_.longestDelay; ++k) {
        delay *= 2;
    }
    return std::min(delay, timing_.longestDelay);
}

// A Due failure emits roundDone without ever becoming busy, so a waiting final round still ends.
// `all` is kept in all_ so PostNext ignores pauses in that round.
void OutboxSender::SendRound(bool all) {
    if (busy_) {
        return;
    }
    std::string error;
    if (!outbox_.Due(NowUtcMs(), all, kLettersARound, round_, error)) {
        emit problem(QString::fromStdString(error));
        emit roundDone();
        return;
    }
    busy_ = true;
    all_ = all;
    next_ = 0;
    failedThisRound_.clear();
    PostNext();
}

void OutboxSender::UsePasswordsOf(const std::vector<std::string>& servers) {
    for (const std::string& server : servers) {
        // Keyed by the password-stripped form that letters store, so the full URL can be found
        // again when posting.
        serversWithPasswords_[StoredServer(server)] = server;
    }
}

QUrl OutboxSender::UrlToPost(const std::string& storedServer) const {
    const auto known = serversWithPasswords_.find(storedServer);
    // When no configured URL strips to the stored one, the stored URL is posted as it is.
    const std::string& url = known != serversWithPasswords_.end() ? known->second : storedServer;
    return QUrl(QString::fromStdString(url));
}

void OutboxSender::Abort() {
    // Moving next_ to the end makes the next PostNext end the round. An aborted reply still
    // finishes and goes through Answered with status 0, which is a retry.
    next_ = round_.size();
    if (posting_) {
        posting_->abort();  // answered as failed, the letter left waiting
    }
}

void OutboxSender::PostNext() {
    const std::int64_t now = NowUtcMs();
    while (next_ < round_.size()) {
        const OutboxItem& item = round_[next_++];
        const std::string& server = item.letter.server;
        const auto pause = pauses_.find(server);
        // Pauses are kept only in memory. An `all` round ignores them, but failedThisRound_ still
        // stops a server after its first failure in that round.
        const bool paused = !all_ && pause != pauses_.end() && pause->second.untilUtcMs > now;
        if (paused || failedThisRound_.contains(server)) {
            continue;
        }
        bool claimed = false;
        std::string error;
        // With the default 30 s timeout the claim lasts 60 s from now, outlasting the post.
        const auto claim = timing_.timeout + kClaimMargin;
        if (!outbox_.Claim(item, now + claim.count(), claimed, error)) {
            emit problem(QString::fromStdString(error));
            // The remaining letters of the round are left unposted and the round ends.
            break;
        }
        if (!claimed) {
            continue;  // another program posts it
        }
        QNetworkRequest request = RequestTo(UrlToPost(server));
        request.setHeader(QNetworkRequest::ContentTypeHeader, kFormType);
        request.setHeader(QNetworkRequest::UserAgentHeader, "quorix/" QUORIX_VERSION);
        // A post that transfers nothing for this long is aborted by Qt and answered with status 0,
        // then retried.
        request.setTransferTimeout(static_cast<int>(timing_.timeout.count()));
        request.setSslConfiguration(tls_);
        QNetworkReply* reply = network_->post(request, QByteArray::fromStdString(item.letter.body));
        posting_ = reply;
        connect(reply, &QNetworkReply::finished, this,
                [this, reply, item] { Answered(reply, item); });
        return;
    }
    EndRound();
}

void OutboxSender::Answered(QNetworkReply* reply, const OutboxItem& item) {
    // Deleted later because this runs from the reply's own finished signal.
    reply->deleteLater();
    posting_ = nullptr;
    // A missing status attribute converts to 0 and so counts as a retry.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const std::string& server = item.letter.server;
    const std::string answer = AnswerOf(reply, status, ShownServer(server));
    const std::int64_t now = NowUtcMs();
    std::string error;
    bool marked = false;
    switch (DeliveryOf(status)) {
        case Delivery::Accepted:
            marked = outbox_.MarkSent(item.id, answer, now, error);
            // A success lifts the server's pause, so its other letters go out in later rounds
            // without waiting.
            pauses_.erase(server);
            ++accepted_;
            break;
        case Delivery::Refused:
            marked = outbox_.MarkRefused(item.id, answer, now, error);
            break;
        case Delivery::Retry: {
            // The attempt that just failed is counted. Retry-After is honoured only as a whole
            // number of seconds, and only when it is longer: 15 s computed against "120" gives 120
            // s. An HTTP date in that header fails toInt and is ignored.
            std::chrono::milliseconds delay = DelayAfter(item.attempts + 1);
            bool isNumber = false;
            const int retryAfter = reply->rawHeader("Retry-After").trimmed().toInt(&isNumber);
            if (isNumber && retryAfter > 0) {
                delay =
                    std::max<std::chrono::milliseconds>(delay, std::chrono::seconds(retryAfter));
            }
            marked = outbox_.MarkRetry(item.id, answer, now, now + delay.count(), error);
            // The whole server waits as long as the letter, so its other letters are not tried
            // before then.
            pauses_[server].untilUtcMs = now + delay.count();
            failedThisRound_.insert(server);
            break;
        }
    }
    if (!marked) {
        emit problem(QString::fromStdString(error));
    }
    emit answered(QString::fromStdString(answer));
    // Carries on with the next letter; the round ends through EndRound when none is left.
    PostNext();
}

void OutboxSender::EndRound() {
    busy_ = false;
    round_.clear();
    next_ = 0;
    emit roundDone();
}

}  // namespace quorix
