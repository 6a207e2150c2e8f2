// Starting the built vyrnak-cli as a process of its own, for what only a real run shows.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace vyrnak::test {

struct Finished {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  std::string out;
  std::string err;
};

inline std::string read_all(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// Where a run's standard streams go. Standard output goes to out_fd when it is given, else
// to out_path, which is read back when read_out is set.
struct Streams {
  std::filesystem::path in = "/dev/null";
  int out_fd = -1;
  std::filesystem::path out;
  bool read_out = true;
  std::filesystem::path err;
};

// Runs executable with args, no shell, and waits for it.
inline Finished run_and_wait(const std::filesystem::path& executable,
                             const std::vector<std::string>& args, const Streams& streams) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, streams.in.c_str(), O_RDONLY, 0);
  if (streams.out_fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, streams.out_fd, 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, streams.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
  posix_spawn_file_actions_addopen(&actions, 2, streams.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  std::vector<std::string> argv_strings{executable.string()};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : argv_strings) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  Finished finished;
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << executable;
    return finished;
  }
  int wait_status = 0;
  ::waitpid(pid, &wait_status, 0);
  if (WIFEXITED(wait_status)) finished.status = WEXITSTATUS(wait_status);
  if (streams.out_fd < 0 && streams.read_out) finished.out = read_all(streams.out);
  finished.err = read_all(streams.err);
  return finished;
}

}  // namespace vyrnak::test
