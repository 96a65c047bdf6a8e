#pragma once

// A PostgreSQL server of the tests' own: initdb in a scratch folder, a socket in that folder
// and no TCP port, password logins only; stopped and removed at the end. As root the server
// runs as "nobody", since PostgreSQL refuses to run as root.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "test_files.h"
#include "unprivileged_user.h"

namespace quorix::test_files {

class PostgresServer {
  public:
    static constexpr const char* kUser = "quorix";
    static constexpr const char* kPassword = "tests-only-secret";

    PostgresServer() : scratch_("quorix-postgres") {
        const std::optional<std::filesystem::path> bin = ServerPrograms();
        if (!bin) {
            return;
        }
        const std::filesystem::path& dir = scratch_.path();
        WriteFile(dir / "password", std::string(kPassword) + "\n");
        const std::optional<std::string> as = RunAsUnprivileged(dir);
        if (!as) {
            return;
        }
        const std::string data = (dir / "data").string();
        const std::string init = *as + (*bin / "initdb").string() + " -D '" + data + "' -U " +
                                 kUser + " --auth=scram-sha-256 --pwfile='" +
                                 (dir / "password").string() + "' >'" +
                                 (dir / "initdb.log").string() + "' 2>&1";
        start_ = *as + (*bin / "pg_ctl").string() + " -D '" + data + "' -l '" +
                 (dir / "server.log").string() + "' -o \"-k '" + dir.string() +
                 "' -c listen_addresses=''\" -w start >/dev/null 2>&1";
        stop_ = *as + (*bin / "pg_ctl").string() + " -D '" + data +
                "' -m immediate stop >/dev/null 2>&1";
        running_ = std::system(init.c_str()) == 0 && Start();
    }
    ~PostgresServer() { Stop(); }
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    bool running() const { return running_; }
    // Stopped as by a crash, or started again (on the same socket, with the same data).
    void Stop() {
        if (running_) {
            running_ = std::system(stop_.c_str()) != 0;
        }
    }
    bool Start() {
        running_ = running_ || std::system(start_.c_str()) == 0;
        return running_;
    }
    std::string log() const { return ReadFile(scratch_.path() / "server.log"); }
    // The URL of its own database, with the password or without.
    std::string Url(bool withPassword = true) const {
        return std::string("postgresql://") + kUser +
               (withPassword ? std::string(":") + kPassword : "") +
               "@/postgres?host=" + scratch_.path().string();
    }

    // The folder of Debian's server programs (postgresql-NN), if installed.
    static std::optional<std::filesystem::path> ServerPrograms() {
        const std::filesystem::path root = "/usr/lib/postgresql";
        std::error_code error;
        for (const auto& version : std::filesystem::directory_iterator(root, error)) {
            if (std::filesystem::exists(version.path() / "bin" / "initdb")) {
                return version.path() / "bin";
            }
        }
        return std::nullopt;
    }

  private:
    ScratchFolder scratch_;
    std::string start_;
    std::string stop_;
    bool running_ = false;
};

}  // namespace quorix::test_files
