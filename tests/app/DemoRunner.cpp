#include "DemoRunner.h"

#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>

extern char** environ;

namespace kelvo::test {

const char* const DemoProgram = KELVO_DEMO_PROGRAM;
const char* const DemoScript = KELVO_SOURCE_DIR "/tools/demo";

TRun RunDemo(const TTempDir& dir, const std::vector<std::string>& arguments,
             const std::vector<std::string>& environment) {
  return RunProgram(DemoProgram, dir, arguments, environment);
}

TRun RunProgram(const std::string& program, const TTempDir& dir,
                const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    bool dropped = false;
    for (const char* name : {"KELVO_", "QT_QPA_PLATFORM=", "DISPLAY=", "WAYLAND_DISPLAY=", "HOME=",
                             "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "XDG_CACHE_HOME="})
      dropped = dropped || entry.rfind(name, 0) == 0;
    if (!dropped) env.push_back(entry);
  }
  env.push_back("HOME=" + dir.Path());
  env.insert(env.end(), environment.begin(), environment.end());

  std::vector<std::string> args{program};
  args.insert(args.end(), arguments.begin(), arguments.end());
  auto pointers = [](std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (std::string& s : strings)
      result.push_back(s.data());
    result.push_back(nullptr);
    return result;
  };
  std::vector<char*> argv = pointers(args);
  std::vector<char*> envp = pointers(env);

  const std::string errFile = dir / "stderr.txt";
  const std::string outFile = dir / "stdout.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  TRun run;
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return run;
  int status = 0;
  waitpid(pid, &status, 0);
  run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;

  auto read = [](const std::string& file) {
    std::ifstream in(file);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  };
  run.Stderr = read(errFile);
  run.Stdout = read(outFile);
  std::istringstream lines(run.Stderr);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("message: ", 0) == 0) run.Messages.push_back(line.substr(9));
  return run;
}

} // namespace kelvo::test
