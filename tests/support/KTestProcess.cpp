#include "support/KTestProcess.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace kelvo::test {

namespace {

std::string ReadFile(const std::string& name) {
  std::ifstream file(name, std::ios::binary);
  std::stringstream all;
  all << file.rdbuf();
  return all.str();
}

} // namespace

std::vector<char*> ArgumentPointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (std::string& s : strings)
    result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

std::vector<std::string> ProgramEnvironment(const std::vector<std::string>& drop,
                                            const std::vector<std::string>& add) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    bool dropped = false;
    for (const std::string& name : drop)
      dropped = dropped || entry.rfind(name, 0) == 0;
    if (!dropped) env.push_back(entry);
  }
  env.insert(env.end(), add.begin(), add.end());
  return env;
}

TProcessResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                          const TProcessOptions& options) {
  std::vector<std::string> env = ProgramEnvironment(options.Drop, options.Add);
  std::vector<std::string> args{program};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv = ArgumentPointers(args);
  std::vector<char*> envp = ArgumentPointers(env);

  // Files rather than pipes: nothing can block however much the program writes.
  if (options.WorkDir.empty()) throw std::invalid_argument("RunProgram needs a WorkDir");
  const std::string& dir = options.WorkDir;
  const std::string inFile = dir + "/stdin.txt";
  const std::string outFile = dir + "/stdout.txt";
  const std::string errFile = dir + "/stderr.txt";
  std::ofstream(inFile, std::ios::binary | std::ios::trunc) << options.Stdin;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, inFile.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  TProcessResult result;
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    result.Stderr = "could not start " + program;
    return result;
  }
  int status = 0;
  if (options.WhileRunning) {
    options.WhileRunning(pid);
    // Watched rather than waited for, so that a program that hangs is ended.
    const auto deadline = std::chrono::steady_clock::now() + options.KillAfter;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  } else {
    waitpid(pid, &status, 0);
  }
  result.Ended = std::chrono::steady_clock::now();
  result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.Stdout = ReadFile(outFile);
  result.Stderr = ReadFile(errFile);
  return result;
}

} // namespace kelvo::test
