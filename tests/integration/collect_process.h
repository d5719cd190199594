#pragma once
// Runs tallowin-collect as a child process (no shell) and reports how it ended.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "listing/list_file.h"
#include "market.h"
#include "support.h"

namespace collect_testing {

namespace fs = std::filesystem;

// tallowin-collect's exit code for arguments it cannot use.
constexpr int kExitBadArguments = 2;

inline std::set<std::string> Ids(const std::vector<tallowin::ItemRow>& rows) {
    std::set<std::string> ids;
    for (const tallowin::ItemRow& row : rows)
        ids.insert(row.id);
    return ids;
}

inline std::string CollectProgram() {
    return (fs::read_symlink("/proc/self/exe").parent_path() / "tallowin-collect").string();
}

struct Outcome {
    int exitCode = -1;  // -1 when a signal ended the process
    int signal = 0;
    std::string output;  // standard output and error, or standard error alone when output went to a pipe
};

// A started child; standard error (and standard output unless `stdoutFd` is given) go to `outputFile`. `program`
// replaces this build's tallowin-collect (the Windows one under Wine: the loader, then the program file).
class CollectProcess {
public:
    CollectProcess(const std::vector<std::string>& arguments, fs::path outputFile, int stdoutFd = -1,
                   std::vector<std::string> program = {CollectProgram()})
        : outputFile_(std::move(outputFile)) {
        // Everything is made before fork: the child of a process with running threads (the market's) may only
        // make async-signal-safe calls, or it can hang on an allocator lock another thread held.
        std::vector<std::string> all = std::move(program);
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& argument : all)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        const std::string output = outputFile_.string();
        pid_ = fork();
        if (pid_ == 0) {
            const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(stdoutFd >= 0 ? stdoutFd : fd, 1);
            dup2(fd, 2);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    CollectProcess(const CollectProcess&) = delete;
    CollectProcess& operator=(const CollectProcess&) = delete;
    ~CollectProcess() {
        if (pid_ > 0 && !waited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    pid_t Pid() const { return pid_; }
    std::string OutputSoFar() const { return testing_support::ReadFileBytes(outputFile_); }

    Outcome Wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        waited_ = true;
        Outcome outcome;
        if (WIFEXITED(status))
            outcome.exitCode = WEXITSTATUS(status);
        if (WIFSIGNALED(status))
            outcome.signal = WTERMSIG(status);
        outcome.output = OutputSoFar();
        return outcome;
    }

private:
    fs::path outputFile_;
    pid_t pid_ = -1;
    bool waited_ = false;
};

inline Outcome RunCollect(const std::vector<std::string>& arguments, const fs::path& outputFile) {
    CollectProcess process(arguments, outputFile);
    return process.Wait();
}

// A run directory of its own with the endpoints of a sample market on 127.0.0.1.
struct CliFixture {
    explicit CliFixture(int latencyMs = 0) {
        market::MarketOptions options;
        options.latencyMs = latencyMs;
        server = std::make_unique<market::SampleMarket>(options);
        started = server->Start() && server->WriteEndpointsFile(home.str());
        trust.emplace("TALLOWIN_CA_FILE", server->CaFile());
    }
    fs::path Path(const std::string& name) const { return home.path() / name; }
    std::string List(const std::vector<tallowin::ItemRow>& rows, const std::string& name = "list.txt") const {
        EXPECT_TRUE(tallowin::WriteListFile(Path(name).string(), rows));
        return Path(name).string();
    }
    long Requests() const { return server->State().requestCount.load(); }

    testing_support::TempRunDir home;
    std::unique_ptr<market::SampleMarket> server;
    bool started = false;
    std::optional<testing_support::ScopedEnv> trust;  // the child trusts the market's HTTPS port too
};

}  // namespace collect_testing
