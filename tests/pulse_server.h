#pragma once

// A PulseAudio server of the tests' own, with a socket in a scratch folder and nothing of the
// machine's: a null sink "beacon" whose monitor is remapped into a source (Qt Multimedia lists
// no monitors), described as "Beacon receiver". Stopped and removed at the end. As root the
// server runs as "nobody", since PulseAudio runs as root only in system mode.
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "test_files.h"
#include "unprivileged_user.h"

namespace quorix::test_files {

class PulseServer {
  public:
    static constexpr const char* kSink = "beacon";
    static constexpr const char* kSourceDescription = "Beacon receiver";

    PulseServer() : scratch_("quorix-pulse") {
        if (!Installed()) {
            return;
        }
        const std::filesystem::path& dir = scratch_.path();
        const std::optional<std::string> as = RunAsUnprivileged(dir);
        if (!as) {
            return;
        }
        // --daemonize returns once the server has loaded its modules and listens.
        const std::string start =
            *as + Environment() +
            " pulseaudio -n --daemonize=yes --use-pid-file=yes --exit-idle-time=-1"
            " --disable-shm=yes --log-target=file:'" +
            (dir / "server.log").string() +
            "' -L 'module-native-protocol-unix auth-anonymous=1 socket=" +
            (dir / "native").string() + "' -L 'module-null-sink sink_name=" + kSink +
            " rate=48000 channels=1' -L \"module-remap-source master=" + kSink +
            ".monitor source_name=beacon_in source_properties=\\\"device.description='" +
            kSourceDescription + "'\\\"\"";
        running_ = std::system(start.c_str()) == 0 &&
                   std::system(
                       ("pactl --server='" + Address() + "' list short sources | grep -q beacon_in")
                           .c_str()) == 0;
    }
    ~PulseServer() {
        const std::string pid = ReadFile(scratch_.path() / "runtime" / "pid");
        if (pid.empty()) {
            return;
        }
        const pid_t server = static_cast<pid_t>(std::stol(pid));
        kill(server, SIGTERM);
        for (int wait = 0; wait < 100 && kill(server, 0) == 0; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    bool running() const { return running_; }
    std::string log() const { return ReadFile(scratch_.path() / "server.log"); }
    // What PULSE_SERVER names for the clients.
    std::string Address() const { return "unix:" + (scratch_.path() / "native").string(); }
    // The source goes away, as an unplugged device does.
    bool RemoveSource() const {
        return std::system(("pactl --server='" + Address() +
                            "' unload-module module-remap-source >/dev/null 2>&1")
                               .c_str()) == 0;
    }

    static bool Installed() {
        return std::system(
                   "command -v pulseaudio >/dev/null && command -v pactl >/dev/null && "
                   "command -v paplay >/dev/null") == 0;
    }

  private:
    std::string Environment() const {
        const std::string dir = scratch_.path().string();
        return "env HOME='" + dir + "' XDG_RUNTIME_DIR='" + dir + "' XDG_CONFIG_HOME='" + dir +
               "/config' PULSE_RUNTIME_PATH='" + dir + "/runtime'";
    }

    ScratchFolder scratch_;
    bool running_ = false;
};

}  // namespace quorix::test_files
