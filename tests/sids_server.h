#pragma once

// The telemetry server of the tests' own (sids_server.py): started on 127.0.0.1 over HTTP, or
// HTTPS with a certificate, on a port of the kernel's choice or a given one; stopped with the
// object. Test certificates are made with openssl where they are needed.

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "test_files.h"

namespace quorix::test_files {

class SidsServer {
  public:
    struct Tls {
        std::string cert;
        std::string key;
    };

    explicit SidsServer(std::filesystem::path folder, int port = 0, std::optional<Tls> tls = {})
        : folder_(std::move(folder)) {
        std::filesystem::create_directories(folder_);
        std::filesystem::remove(folder_ / "port");
        std::vector<std::string> args{"python3", QUORIX_SIDS_SERVER, folder_.string(), "--port",
                                      std::to_string(port)};
        if (tls) {
            args.insert(args.end(), {"--cert", tls->cert, "--key", tls->key});
        }
        pid_ = fork();
        if (pid_ == 0) {
            std::vector<char*> argv;
            for (std::string& arg : args) {
                argv.push_back(arg.data());
            }
            argv.push_back(nullptr);
            execvp("python3", argv.data());
            _exit(127);
        }
        for (int wait = 0; wait < 200 && !std::filesystem::exists(folder_ / "port"); ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        port_ = std::atoi(ReadFile(folder_ / "port").c_str());
    }
    ~SidsServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    SidsServer(const SidsServer&) = delete;
    SidsServer& operator=(const SidsServer&) = delete;

    int port() const { return port_; }
    bool running() const { return port_ > 0; }
    std::string Url(const std::string& scheme = "http") const {
        return scheme + "://127.0.0.1:" + std::to_string(port_) + "/api/telemetry/";
    }
    void SetMode(const std::string& mode) const { WriteFile(folder_ / "mode", mode); }
    // One JSON line a post, with the status it was answered.
    std::string received() const { return ReadFile(folder_ / "received.jsonl"); }

    // A self-signed certificate and its key for `subjectAltName` (IP:127.0.0.1, DNS:name).
    static std::optional<Tls> MakeCertificate(const std::filesystem::path& folder,
                                              const std::string& name,
                                              const std::string& subjectAltName) {
        Tls tls{(folder / (name + ".crt")).string(), (folder / (name + ".key")).string()};
        const std::string command =
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
            "-subj /CN=quorix-tests -addext 'subjectAltName=" +
            subjectAltName + "' -keyout '" + tls.key + "' -out '" + tls.cert + "' >/dev/null 2>&1";
        return std::system(command.c_str()) == 0 ? std::optional<Tls>(tls) : std::nullopt;
    }

  private:
    std::filesystem::path folder_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace quorix::test_files
