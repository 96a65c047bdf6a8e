#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <clocale>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "forwarding.h"
#include "frame_archive.h"
#include "outbox.h"
#include "outbox_sender.h"
#include "sids_form.h"
#include "sids_server.h"
#include "station_settings.h"
#include "test_files.h"

namespace quorix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// 2026-12-01T10:00:00.123Z
constexpr std::int64_t kReceivedUtcMs = 1796119200123;

ArchiveEntry Entry(const std::string& quo2, std::int64_t receivedUtcMs = kReceivedUtcMs) {
    ArchiveEntry entry;
    entry.receivedUtcMs = receivedUtcMs;
    entry.origin.kind = FrameSource::Live;
    const std::string lines[] = {quo2, "00595A80FF0000FF", "80FFD3D4"};
    for (std::size_t k = 0; k < kBeaconLineCount; ++k) {
        entry.frame.lines[k].present = true;
        entry.frame.lines[k].text = lines[k];
        entry.frame.lines[k].characters = lines[k].size();
    }
    return entry;
}

StationSettings Station(std::vector<std::string> servers) {
    StationSettings station;
    station.callsign = "DL1ABC";
    station.position = "-6.12,-59.34";
    station.noradId = 99999;
    station.servers = std::move(servers);
    return station;
}

// Each post the server logged: the status it answered, and the frame it carried.
struct Post {
    std::string status;
    std::map<std::string, std::string> fields;
};

std::vector<Post> Posts(const test_files::SidsServer& server) {
    std::vector<Post> posts;
    std::istringstream lines(server.received());
    for (std::string line; std::getline(lines, line);) {
        const QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        Post post;
        post.status = json["status"].toVariant().toString().toStdString();
        const QJsonObject fields = json["fields"].toObject();
        for (auto field = fields.begin(); field != fields.end(); ++field) {
            post.fields[field.key().toStdString()] = field.value().toString().toStdString();
        }
        posts.push_back(post);
    }
    return posts;
}

// Every frame accepted (a 2xx) once, and never posted again after.
void ExpectEachAcceptedOnce(const std::vector<Post>& posts, std::size_t frames) {
    std::map<std::string, int> accepted;
    for (const Post& post : posts) {
        const std::string& frame = post.fields.count("frame") ? post.fields.at("frame") : "";
        EXPECT_EQ(accepted[frame], 0) << "posted again after it was accepted";
        accepted[frame] += post.status == "201" ? 1 : 0;
    }
    std::size_t once = 0;
    for (const auto& [frame, count] : accepted) {
        once += count == 1 ? 1 : 0;
    }
    EXPECT_EQ(once, frames);
}

class ForwardTest : public testing::Test {
  protected:
    void SetUp() override { Fresh("archive"); }
    // A new archive of its own, for each case of a table.
    void Fresh(const std::string& name) {
        location_.path = (scratch_.path() / (name + ".sqlite")).string();
        Reopen();
    }
    void Reopen() {
        archive_.reset();
        std::string error;
        archive_ = FrameArchive::Open(location_, error);
        ASSERT_TRUE(archive_) << error;
    }
    void Queue(const std::vector<ArchiveEntry>& entries, const StationSettings& station) {
        Outbox outbox(*archive_);
        for (const ArchiveEntry& entry : entries) {
            std::string error;
            ASSERT_TRUE(outbox.Add(LettersFor(entry, station, "1.4.0"), error)) << error;
        }
    }
    // One round of the sender, as quorix forward runs it.
    void Round(const std::string& caFile = {}, const std::vector<std::string>& servers = {}) {
        OutboxSender sender(*archive_, timing_, caFile);
        sender.UsePasswordsOf(servers);
        QEventLoop loop;
        QObject::connect(&sender, &OutboxSender::roundDone, &loop, &QEventLoop::quit);
        sender.SendRound(true);
        if (sender.busy()) {
            loop.exec();
        }
    }
    OutboxStatus Status() {
        OutboxStatus status;
        std::string error;
        EXPECT_TRUE(Outbox(*archive_).Status(status, error)) << error;
        return status;
    }

    test_files::ScratchFolder scratch_{"quorix-forward"};
    ArchiveLocation location_;
    std::unique_ptr<FrameArchive> archive_;
    ForwardTiming timing_{1s, 50ms, 200ms};
};

TEST(SidsFormTest, FieldsAsTheConventionHasThem) {
    const FormFields fields = SidsFields(Entry("A011230455F"), Station({}), "1.4.0");
    const FormFields expected{
        {"noradID", "99999"},
        {"source", "DL1ABC"},
        {"timestamp", "2026-12-01T10:00:00.123Z"},
        {"frame",
         "51554F322041303131323330343535462051554F3320303035393541383046463030303046462051554F"
         "34203830464644334434"},
        {"locator", "longLat"},
        {"longitude", "59.340W"},
        {"latitude", "6.120S"},
        {"version", "1.4.0"},
    };
    EXPECT_EQ(fields, expected);
    EXPECT_EQ(FieldsOfBody(FormBody(fields)), expected);
    EXPECT_EQ(FormBody({{"a b", "x&y=z"}}), "a%20b=x%26y%3Dz");

    // No position: no locator fields. A frame with problems only where the operator asks.
    StationSettings station = Station({"http://127.0.0.1/"});
    station.position.clear();
    EXPECT_EQ(SidsFields(Entry("A011230455F"), station, "1").size(), 5u);
    EXPECT_EQ(LettersFor(Entry("A011230455F"), station, "1").size(), 1u);
    EXPECT_TRUE(LettersFor(Entry("A0112304G5F"), station, "1").empty());
    station.withProblems = true;
    EXPECT_EQ(LettersFor(Entry("A0112304G5F"), station, "1").size(), 1u);
}

TEST(StationSettingsTest, PositionsAndBadSettingsSaid) {
    std::string error;
    const std::optional<GeoPosition> berlin = PositionOfLocator("JO62qm", error);
    ASSERT_TRUE(berlin);
    EXPECT_NEAR(berlin->latitude, 52.521, 0.001);
    EXPECT_NEAR(berlin->longitude, 13.375, 0.001);
    const std::optional<GeoPosition> field = ParsePosition("AA", error);
    EXPECT_FALSE(field);
    const std::optional<GeoPosition> extended = ParsePosition("rr99xx99", error);
    ASSERT_TRUE(extended);
    EXPECT_NEAR(extended->latitude, 90, 0.01);
    EXPECT_NEAR(extended->longitude, 180, 0.01);

    const struct {
        std::string problem;
        std::string said;
    } cases[] = {
        {CallsignProblem("DL1 ABC"), "holds a space"},
        {CallsignProblem(""), "no call sign"},
        {ServerProblem("htp:/example.org"), "is not an http:// or https:// URL"},
        {ServerProblem("https://"), "is not an http:// or https:// URL"},
        {NoradProblem(0), "is not from 1 to"},
        {ParsePosition("JO6", error) ? "" : error, "is not a Maidenhead locator"},
        {ParsePosition("SS00", error) ? "" : error, "is not a Maidenhead locator"},
        {ParsePosition("91,0", error) ? "" : error, "is off the globe"},
        {ParsePosition("45,-181", error) ? "" : error, "is off the globe"},
        {ParsePosition("45;7", error) ? "" : error, "neither LAT,LON"},
        {ParsePosition("north,7", error) ? "" : error, "is not LAT,LON"},
    };
    for (const auto& [problem, said] : cases) {
        EXPECT_NE(problem.find(said), std::string::npos) << problem;
    }
    EXPECT_EQ(CallsignProblem("DL1ABC/P"), "");
    EXPECT_EQ(ServerProblem("https://db.satnogs.org/api/telemetry/"), "");
    // A secret in a server's URL is never shown.
    const std::string shown = ShownServer("https://me:secret@example.org/post?token=secret2");
    EXPECT_EQ(shown.find("secret"), std::string::npos) << shown;
    EXPECT_EQ(ForwardingOffReason(Station({"http://127.0.0.1/"})), "");
    EXPECT_EQ(ForwardingOffReason(Station({})), "no server is set");
}

TEST_F(ForwardTest, FramesArriveWithTheirFields) {
    test_files::SidsServer server(scratch_.path() / "server");
    ASSERT_TRUE(server.running());
    Queue({Entry("A011230455F"), Entry("A011230500F", kReceivedUtcMs + 60000)},
          Station({server.Url()}));
    Queue({Entry("A011230455F")}, Station({server.Url()}));  // the same frame: kept once
    Round();
    const std::vector<Post> posts = Posts(server);
    ASSERT_EQ(posts.size(), 2u) << server.received();
    EXPECT_EQ(posts[0].fields.at("timestamp"), "2026-12-01T10:00:00.123Z");
    EXPECT_EQ(posts[0].fields.at("source"), "DL1ABC");
    EXPECT_EQ(posts[0].fields.at("noradID"), "99999");
    EXPECT_EQ(posts[0].fields.at("latitude"), "6.120S");
    EXPECT_EQ(posts[1].fields.at("timestamp"), "2026-12-01T10:01:00.123Z");
    EXPECT_EQ(server.received().find("application/x-www-form-urlencoded") != std::string::npos,
              true);
    EXPECT_EQ(Status().waiting, 0);
    EXPECT_EQ(Status().sent, 2);
    EXPECT_NE(Status().lastAnswer.find("HTTP 201 Created from http://127.0.0.1:"),
              std::string::npos);
    Round();  // nothing is posted twice
    EXPECT_EQ(Posts(server).size(), 2u);
}

// A letter another program is posting is left to it, even by a run that sends everything
// waiting; once that program's claim runs out (it ended mid-post), the letter is taken again.
TEST_F(ForwardTest, ALetterBeingPostedIsLeftToItsPoster) {
    Queue({Entry("A011230455F")}, Station({"http://127.0.0.1:9/"}));
    Outbox outbox(*archive_);
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    std::vector<OutboxItem> items;
    std::string error;
    ASSERT_TRUE(outbox.Due(now, true, 10, items, error)) << error;
    ASSERT_EQ(items.size(), 1u);
    bool claimed = false;
    ASSERT_TRUE(outbox.Claim(items[0], now + 60000, claimed, error)) << error;
    ASSERT_TRUE(claimed);
    ASSERT_TRUE(outbox.Claim(items[0], now + 60000, claimed, error)) << error;
    EXPECT_FALSE(claimed) << "claimed twice";
    std::vector<OutboxItem> again;
    ASSERT_TRUE(outbox.Due(now, true, 10, again, error)) << error;
    EXPECT_TRUE(again.empty()) << "a letter being posted was offered again";
    EXPECT_EQ(Status().waiting, 1);
    ASSERT_TRUE(outbox.Due(now + 60001, false, 10, again, error)) << error;
    ASSERT_EQ(again.size(), 1u);
    ASSERT_TRUE(outbox.Claim(again[0], now + 120000, claimed, error)) << error;
    EXPECT_TRUE(claimed);
}

// A password in a server's URL is sent to the server, never written into the archive.
TEST_F(ForwardTest, ServerPasswordsStayOutOfTheArchive) {
    test_files::SidsServer server(scratch_.path() / "server");
    ASSERT_TRUE(server.running());
    std::string url = server.Url();
    url.insert(url.find("://") + 3, "station:s3cr3t-word@");
    Queue({Entry("A011230455F")}, Station({url}));
    Round({}, {url});
    ASSERT_EQ(Posts(server).size(), 1u) << server.received();
    EXPECT_NE(server.received().find("Basic c3RhdGlvbjpzM2NyM3Qtd29yZA=="), std::string::npos)
        << server.received();
    archive_.reset();
    for (const char* ending : {"", "-wal", "-journal"}) {
        std::ifstream file(location_.path + ending, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(file), {}};
        EXPECT_EQ(bytes.find("s3cr3t-word"), std::string::npos) << ending;
    }
}

// The server down, slow, failing or closing mid-request: the frames wait, in the archive
// across a restart, and go once the server takes them; none is posted again after a 2xx.
TEST_F(ForwardTest, NothingLostNothingSentTwice) {
    for (const std::string mode : {"down", "500", "429", "slow", "close"}) {
        SCOPED_TRACE(mode);
        Fresh(mode);
        const fs::path folder = scratch_.path() / ("server-" + mode);
        int port = 0;
        {
            test_files::SidsServer probe(folder);
            port = probe.port();
        }
        std::optional<test_files::SidsServer> server;
        if (mode != "down") {
            server.emplace(folder, port);
            server->SetMode(mode);
        }
        const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/api/telemetry/";
        Queue({Entry("A011230455F"), Entry("A011230500F", kReceivedUtcMs + 1)}, Station({url}));
        Round();
        EXPECT_EQ(Status().waiting, 2);
        EXPECT_EQ(Status().sent, 0);
        EXPECT_FALSE(Status().lastAnswer.empty());
        Reopen();  // as a program started again
        if (!server) {
            server.emplace(folder, port);
        }
        server->SetMode("ok");
        Queue({Entry("A011230505F", kReceivedUtcMs + 2)}, Station({url}));
        for (int round = 0; round < 5 && Status().waiting > 0; ++round) {
            Round();
        }
        EXPECT_EQ(Status().waiting, 0);
        EXPECT_EQ(Status().sent, 3);
        Round();
        ExpectEachAcceptedOnce(Posts(*server), 3);
    }
}

// A server's refusal (a 4xx) is final: the letter is kept as refused, not tried again.
TEST_F(ForwardTest, RefusedLettersAreKeptAndNotRetried) {
    test_files::SidsServer server(scratch_.path() / "server");
    server.SetMode("400");
    Queue({Entry("A011230455F")}, Station({server.Url()}));
    Round();
    Round();
    EXPECT_EQ(Posts(server).size(), 1u);
    EXPECT_EQ(Status().refused, 1);
    EXPECT_EQ(Status().waiting, 0);
    EXPECT_NE(Status().lastAnswer.find("HTTP 400 Bad Request from "), std::string::npos);
    EXPECT_EQ(DeliveryOf(201), Delivery::Accepted);
    EXPECT_EQ(DeliveryOf(400), Delivery::Refused);
    EXPECT_EQ(DeliveryOf(404), Delivery::Refused);
    EXPECT_EQ(DeliveryOf(408), Delivery::Retry);
    EXPECT_EQ(DeliveryOf(429), Delivery::Retry);
    EXPECT_EQ(DeliveryOf(503), Delivery::Retry);
    EXPECT_EQ(DeliveryOf(0), Delivery::Retry);
}

// HTTPS: a certificate the station trusts is taken; one it does not, or one for another
// name, is refused and the frame waits.
TEST_F(ForwardTest, CertificatesAreChecked) {
    const std::optional<test_files::SidsServer::Tls> good =
        test_files::SidsServer::MakeCertificate(scratch_.path(), "good", "IP:127.0.0.1");
    const std::optional<test_files::SidsServer::Tls> elsewhere =
        test_files::SidsServer::MakeCertificate(scratch_.path(), "elsewhere",
                                                "DNS:elsewhere.invalid");
    ASSERT_TRUE(good && elsewhere) << "openssl is needed";
    const struct {
        const test_files::SidsServer::Tls& served;
        std::string trusted;
        bool taken;
    } cases[] = {
        {*good, good->cert, true},
        {*good, "", false},
        {*elsewhere, elsewhere->cert, false},
    };
    int n = 0;
    for (const auto& [served, trusted, taken] : cases) {
        SCOPED_TRACE(trusted + (taken ? " taken" : " refused"));
        Fresh("tls-" + std::to_string(++n));
        test_files::SidsServer server(scratch_.path() / ("tls-" + std::to_string(n)), 0, served);
        ASSERT_TRUE(server.running());
        Queue({Entry("A011230455F", kReceivedUtcMs + n)}, Station({server.Url("https")}));
        Round(trusted);
        EXPECT_EQ(Status().sent, taken ? 1 : 0) << Status().lastAnswer;
        EXPECT_EQ(Posts(server).size(), taken ? 1u : 0u);
        if (!taken) {
            EXPECT_NE(Status().lastAnswer.find("no answer from https://127.0.0.1:"),
                      std::string::npos)
                << Status().lastAnswer;
        }
    }
}

// Live forwarding on its own thread: frames handed over go out while the caller goes on; a
// server down for a while gets them once it is back, before the end.
TEST_F(ForwardTest, LiveForwardingRetriesBesideTheCaller) {
    const fs::path folder = scratch_.path() / "live";
    int port = 0;
    {
        test_files::SidsServer probe(folder);
        port = probe.port();
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
    std::string error;
    std::unique_ptr<LiveForwarding> live =
        LiveForwarding::Start(location_, Station({url}), timing_, error);
    ASSERT_TRUE(live) << error;
    const auto before = std::chrono::steady_clock::now();
    live->Forward(Entry("A011230455F"));
    EXPECT_LT(std::chrono::steady_clock::now() - before, 100ms);  // handed over, not sent
    std::this_thread::sleep_for(300ms);
    test_files::SidsServer server(folder, port);
    live->Forward(Entry("A011230500F", kReceivedUtcMs + 1));
    for (int wait = 0; wait < 100 && Posts(server).size() < 2; ++wait) {
        std::this_thread::sleep_for(50ms);
    }
    const OutboxStatus status = live->Finish(5s);
    EXPECT_EQ(status.waiting, 0);
    EXPECT_EQ(status.sent, 2);
    ExpectEachAcceptedOnce(Posts(server), 2);
}

}  // namespace
}  // namespace quorix

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    std::setlocale(LC_ALL, "C");
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
