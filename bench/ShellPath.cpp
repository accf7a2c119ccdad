// Path (s): kelvo-sql writing the whole table as text, as a user runs it
// from a shell, read by this program through a pipe as fast as it comes.
#include <chrono>
#include <cstdlib>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "BenchPaths.h"

extern char** environ;

namespace kelvo::bench {

TShellRun RunShell(const TBenchTarget& target, const std::string& format) {
  // The password goes where kelvo-sql takes it from, never into its URL.
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("KELVO_", 0) != 0) env.emplace_back(*e);
  env.push_back("KELVO_PASSWORD=" + target.Password);
  const std::string url =
      target.PostgreSql
          ? "kdbc:postgresql://" + target.HostName + ":" + std::to_string(target.Port) + "/" +
                target.DatabaseName + "?UID=" + target.User
          : "kdbc:firebird-2.0:///" + target.DatabaseName + "?UID=" + target.User;
  std::vector<std::string> args = {KELVO_SQL_PROGRAM, "--format", format, url, SelectAllRows};
  std::vector<char*> argv, envp;
  for (std::string& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  for (std::string& entry : env)
    envp.push_back(entry.data());
  envp.push_back(nullptr);

  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("no pipe for kelvo-sql");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    throw std::runtime_error("could not start " + std::string(KELVO_SQL_PROGRAM));
  }

  // The first row is the third line of a table (after the titles and the
  // rule), the second of CSV.
  const int64_t firstRowLine = format == "table" ? 3 : 2;
  TShellRun run;
  char chunk[65536];
  for (;;) {
    const ssize_t got = read(out[0], chunk, sizeof chunk);
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i) {
      if (chunk[i] != '\n') continue;
      if (++run.Lines == firstRowLine)
        run.FirstRowSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
  }
  close(out[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.PeakKilobytes = usage.ru_maxrss;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("kelvo-sql failed on the table");
  return run;
}

} // namespace kelvo::bench
