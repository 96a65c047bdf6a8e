#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace quorix::bench {

struct ChildRun {
    bool succeeded = false;
    long peakKiB = 0;  // the largest resident set of the program
};

// Runs a program with its standard output thrown away and waits for it. The peak memory is
// measured by GNU time, whose own small process starts the program: a child spawned straight
// from here would count this process's memory as its own until it replaced itself.
inline std::optional<ChildRun> RunMeasured(std::vector<std::string> arguments) {
    const std::string report = "/tmp/quorix-bench-time-" + std::to_string(getpid());
    std::vector<std::string> command{"/usr/bin/time", "-f", "%M", "-o", report};
    command.insert(command.end(), arguments.begin(), arguments.end());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (std::string& argument : command) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    const int started =
        posix_spawn(&child, command[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        return std::nullopt;
    }
    int status = 0;
    waitpid(child, &status, 0);
    ChildRun run{WIFEXITED(status) && WEXITSTATUS(status) == 0, 0};
    std::ifstream(report) >> run.peakKiB;
    std::remove(report.c_str());
    return run;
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
