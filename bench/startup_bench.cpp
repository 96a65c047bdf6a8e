// The desktop program's start-up beside a bare Qt window's: the time from starting the program
// until the X server maps its window, and the program's resident memory at that moment. Runs
// on an X display of its own:
//   scripts/with-x-display.sh build/bench/startup_bench [DESKTOP-PROGRAM...]
// Best read with --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Watches the root window for windows being mapped.
xcb_window_t WatchRoot(xcb_connection_t* x) {
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(x);
    return root;
}

// Waits for the next top-level window mapped (not a menu or a tooltip, which skip the window
// manager); false when the X connection fails.
bool WaitForMap(xcb_connection_t* x) {
    while (xcb_generic_event_t* event = xcb_wait_for_event(x)) {
        const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY &&
                            !reinterpret_cast<xcb_map_notify_event_t*>(event)->override_redirect;
        std::free(event);
        if (mapped) {
            return true;
        }
    }
    return false;
}

// Throws away the events of a program stopped: a round trip makes sure all have come.
void DropEvents(xcb_connection_t* x) {
    std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
    while (xcb_generic_event_t* event = xcb_poll_for_event(x)) {
        std::free(event);
    }
}

// The resident memory of a process in KiB, from /proc.
long ResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        status.ignore(1 << 16, '\n');
    }
    return 0;
}

pid_t Start(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const std::string& argument : command) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    return posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? child : 0;
}

void Stop(pid_t child) {
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
}

// Starts the program once an iteration and times it until its window is mapped.
xcb_connection_t* display = nullptr;

void StartUntilMapped(benchmark::State& state, const std::vector<std::string>& command) {
    double residentKiB = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t child = Start(command);
        if (child == 0 || !WaitForMap(display)) {
            state.SkipWithError("the program did not show a window");
            return;
        }
        const auto shown = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(shown - start).count());
        residentKiB += static_cast<double>(ResidentKiB(child));
        Stop(child);
        DropEvents(display);
    }
    state.counters["resident_MiB"] =
        benchmark::Counter(residentKiB / 1024.0, benchmark::Counter::kAvgIterations);
}

// Registers the yardsticks and the desktop programs measured: the one built here, or those
// named on the command line (older builds, to compare), each in turn.
void RegisterRuns(int argc, char* argv[]) {
    std::vector<std::pair<std::string, std::vector<std::string>>> runs{
        {"BareQtWindow", {QUORIX_BARE_WINDOW}},
        {"BareQtWindowWithText", {QUORIX_BARE_WINDOW, "--text"}},
    };
    if (argc < 2) {
        runs.push_back({"MainWindow", {QUORIX_DESKTOP_PROGRAM}});
    }
    for (int i = 1; i < argc; ++i) {
        runs.push_back({std::string("MainWindow:") + argv[i], {argv[i]}});
    }
    for (const auto& [name, command] : runs) {
        benchmark::RegisterBenchmark(name.c_str(), StartUntilMapped, command)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(20)
            // On a machine busy with other work, the quickest repetition tells the most.
            ->ComputeStatistics("min", [](const std::vector<double>& times) {
                return *std::min_element(times.begin(), times.end());
            });
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    // Frames the main window keeps go to an archive of the benchmark's own.
    char data[] = "/tmp/quorix-startup-bench-XXXXXX";
    if (mkdtemp(data) != nullptr) {
        setenv("XDG_DATA_HOME", data, 1);
    }
    benchmark::Initialize(&argc, argv);
    RegisterRuns(argc, argv);
    display = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(display)) {
        std::fprintf(stderr, "startup_bench: no X display\n");
        return 1;
    }
    WatchRoot(display);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    xcb_disconnect(display);
    rmdir(data);
    return 0;
}
