// A program started by a test as a separate process, with its standard output and
// standard error read through pipes. Every wait is bounded, and the destructor stops
// (SIGTERM, then SIGKILL) and reaps a child that is still running, so no test leaves a
// process behind. Test thread only.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace Tavelin::test {

class ChildProcess {
public:
    // Where the child's standard input comes from: the test's own, or a pipe the test
    // writes with writeInput and ends with closeInput.
    enum class Input { Inherited, Pipe };

    ChildProcess(const std::string& path, const std::vector<std::string>& arguments, Input input = Input::Inherited)
    {
        int out[2], err[2], in[2] = {-1, -1};
        if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        if (::pipe2(err, O_CLOEXEC) != 0) {
            ::close(out[0]);
            ::close(out[1]);
            throw std::runtime_error("pipe");
        }
        if (input == Input::Pipe && ::pipe2(in, O_CLOEXEC) != 0) {
            for (int fd : {out[0], out[1], err[0], err[1]}) ::close(fd);
            throw std::runtime_error("pipe");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // dup2 clears close-on-exec on the copies, so only these reach the child.
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        if (in[0] >= 0) posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(path.c_str()));
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        const int spawned = ::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        if (in[0] >= 0) ::close(in[0]);
        out_ = out[0];
        err_ = err[0];
        in_ = in[1];
        if (spawned != 0) {
            pid_ = -1;
            closePipes();
            throw std::runtime_error("cannot start " + path);
        }
    }

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    ~ChildProcess()
    {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGTERM);
            if (!waitForExit(std::chrono::seconds(5))) {
                ::kill(pid_, SIGKILL);
                int status = 0;
                ::waitpid(pid_, &status, 0);
            }
        }
        closePipes();
    }

    pid_t pid() const { return pid_; }
    void signal(int number) { ::kill(pid_, number); }

    // Writes to the child's standard input (Input::Pipe); false if it could not all go.
    bool writeInput(const std::string& bytes)
    {
        // A child that has exited closes the pipe: report that as false rather than die.
        ::signal(SIGPIPE, SIG_IGN);
        std::size_t done = 0;
        while (in_ >= 0 && done < bytes.size()) {
            const ssize_t n = ::write(in_, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return done == bytes.size();
    }

    // Ends the child's standard input.
    void closeInput()
    {
        if (in_ >= 0) ::close(in_);
        in_ = -1;
    }

    // The next line of standard output, without its line feed; none if no whole line
    // arrives in time.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const size_t end = stdout_.find('\n', consumed_);
            if (end != std::string::npos) {
                std::string line = stdout_.substr(consumed_, end - consumed_);
                consumed_ = end + 1;
                return line;
            }
            const auto left = deadline - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero() ||
                !pump(std::chrono::duration_cast<std::chrono::milliseconds>(left)))
                return std::nullopt;
        }
    }

    // The exit code (128 + the signal's number for a child killed by a signal), once
    // the child has exited and both pipes are drained; none while it still runs.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!status_) {
            int status = 0;
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
            pump(std::chrono::milliseconds(10));
        }
        // The child is gone; what it wrote is in the pipes up to their end.
        while (pump(std::chrono::milliseconds(500))) {
        }
        return status_;
    }

    // All standard output read so far, including lines already taken by readLine.
    const std::string& output() const { return stdout_; }
    const std::string& errors() const { return stderr_; }

private:
    // Reads what is available within `timeout`; false when neither pipe has anything
    // more to give (both at their end, or nothing came in time).
    bool pump(std::chrono::milliseconds timeout)
    {
        pollfd entries[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        const nfds_t count = 2;
        if (out_ < 0 && err_ < 0) return false;
        const int ready = ::poll(entries, count, static_cast<int>(timeout.count()));
        if (ready <= 0) return false;
        bool progress = false;
        progress |= drain(entries[0], out_, stdout_);
        progress |= drain(entries[1], err_, stderr_);
        return progress;
    }

    static bool drain(const pollfd& entry, int& fd, std::string& into)
    {
        if (fd < 0 || !(entry.revents & (POLLIN | POLLHUP | POLLERR))) return false;
        char buffer[4096];
        const ssize_t size = ::read(fd, buffer, sizeof buffer);
        if (size > 0) {
            into.append(buffer, static_cast<size_t>(size));
            return true;
        }
        if (size < 0 && errno == EINTR) return true;
        ::close(fd);
        fd = -1;
        return false;
    }

    void closePipes()
    {
        if (out_ >= 0) ::close(out_);
        if (err_ >= 0) ::close(err_);
        closeInput();
        out_ = err_ = -1;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    int in_ = -1; // the write end of the child's standard input, with Input::Pipe
    std::string stdout_;
    std::string stderr_;
    size_t consumed_ = 0;
    std::optional<int> status_;
};

} // namespace Tavelin::test
