// Child processes on the task runtime: posix_spawn of a file by absolute
// path (never through a shell), close-on-exec pipes, the exit watched
// through a pidfd on Asio, input written while both outputs are read so that
// a child that fills its output pipe before it has read its input cannot
// stall either side, and every child reaped.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/core/error.hpp"
#include "base/runtime/runtime.hpp"

namespace qv::platform {

// This process's executable as a path, not "/proc/self/exe" (which names
// whatever runs it); empty when the link cannot be read.
std::filesystem::path current_executable();

enum class Stdio { Null, Pipe };

// Every member has an initialiser, so `ProcessSpec{program}` and other short
// aggregate forms leave the rest empty without a missing-initializer warning.
struct ProcessSpec {
  // Started as given: no search of PATH, no shell, no interpreter of ours.
  std::filesystem::path program;
  // The arguments after the program name (argv[1] on).
  std::vector<std::string> args{};
  // Variables that replace the inherited ones of the same name (or are added);
  // the rest of the host's environment is passed on unchanged.
  std::vector<std::pair<std::string, std::string>> env{};
  // The child's current folder; none: the host's.
  std::optional<std::filesystem::path> cwd{};
  Stdio in = Stdio::Pipe;
  Stdio out = Stdio::Pipe;
  Stdio err = Stdio::Pipe;
  // When the handle is dropped before the child has been reaped: kill the
  // child and everything it started (its own process group), or leave it
  // running. Either way it is reaped once it exits.
  bool kill_on_drop = true;
};

struct RunLimits {
  // Bound of writing the input and closing standard input; zero: none.
  std::chrono::milliseconds write_limit{0};
  // Bound of the wait for the exit and the ends of both outputs, counted
  // from the moment the input is closed; zero: none.
  std::chrono::milliseconds wait_limit{0};
  // Most bytes kept of each output stream; zero: no cap.
  size_t max_output = 0;
};

struct Finished {
  // The exit code, or -1 when a signal ended the child.
  int exit_code = -1;
  std::string out;
  std::string err;
  bool success() const { return exit_code == 0; }
};

struct RunError {
  enum class Kind {
    Write,       // writing the input failed (io)
    WriteLimit,  // the input could not be written within write_limit
    WaitLimit,   // no exit and end of output within wait_limit
    Output,      // an output stream passed max_output; the child was killed
    Wait,        // reading an output or waiting for the exit failed (io)
  };
  Kind kind = Kind::Wait;
  IoError io;
};

class ChildProcess {
 public:
  // Starts the child. The error is the system's reason (ENOENT, EACCES,
  // ENOEXEC, ...).
  static Expected<std::unique_ptr<ChildProcess>, IoError> spawn(asio::any_io_executor ex, const ProcessSpec& spec);
  // Kills the group and hands the pipes and the reaping to the strand; only
  // an allocation can fail there, and ending the program is then right.
  ~ChildProcess();  // NOLINT(bugprone-exception-escape)
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Writes all of `input` to standard input (when it is a pipe) and closes
  // it, reading both outputs meanwhile; then waits for the exit and the ends
  // of both outputs. Call once. On a failure the child is left as it is:
  // dropping the handle kills it or leaves it running, as its `ProcessSpec::kill_on_drop` says.
  Task<Expected<Finished, RunError>> communicate(std::string input, RunLimits limits);

  // Kills the child and its process group now (nothing when reaped).
  void kill();

  struct State;

 private:
  ChildProcess(asio::any_io_executor ex, pid_t pid, int pidfd, int in, int out, int err, bool kill_on_drop);
  pid_t pid_;
  std::shared_ptr<State> state_;
};

// The environment of a child: the host's, with `overrides` replacing the
// variables of the same name. Each entry is "NAME=value".
std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& overrides);

}  // namespace qv::platform
