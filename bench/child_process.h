#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace quorix::bench {

struct ChildRun {
    bool succeeded = false;
    long peakKiB = 0;  // the largest resident set the kernel recorded for it
};

// Runs a program with its standard output thrown away and waits for it.
inline std::optional<ChildRun> RunMeasured(std::vector<std::string> arguments) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    const int started =
        posix_spawn(&child, arguments[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        return std::nullopt;
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    return ChildRun{WIFEXITED(status) && WEXITSTATUS(status) == 0, usage.ru_maxrss};
}

// Runs the program once an iteration and reports its peak memory as the counter peak_MiB.
inline void RunEachIteration(benchmark::State& state, const std::vector<std::string>& arguments) {
    long peakKiB = 0;
    for (auto _ : state) {
        const auto run = RunMeasured(arguments);
        if (!run) {
            state.SkipWithError("the program could not be started");
            return;
        }
        peakKiB = std::max(peakKiB, run->peakKiB);
        if (!run->succeeded) {
            state.SkipWithError("the program failed");
        }
    }
    state.counters["peak_MiB"] = static_cast<double>(peakKiB) / 1024.0;
}

}  // namespace quorix::bench
