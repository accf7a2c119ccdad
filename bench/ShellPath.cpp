// Path (s): kelvo-sql writing the whole table as text, as a user runs it
// from a shell, read by this program through a pipe as fast as it comes.
//
// A child's peak resident memory (wait4's ru_maxrss) starts from what the
// process it was forked or spawned from held then, and by the time (s) runs
// this one holds the other paths' tables. So kelvo-sql is started by a
// spawner forked at the very start, while this process is small: it runs
// each request and sends back the exit status and the peak.
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchPaths.h"

extern char** environ;

namespace kelvo::bench {
namespace {

// The spawner, and this process's end of its socket; when this process
// ends, the spawner reads the end of the socket, exits and is waited for.
struct TSpawner {
  int Socket = -1;
  pid_t Pid = -1;
  ~TSpawner() {
    if (Socket < 0) return;
    close(Socket);
    waitpid(Pid, nullptr, 0);
  }
} spawner;

struct TSpawned {
  int Status = 0;
  long PeakKilobytes = 0;
};

constexpr size_t MaxRequestBytes = 256 * 1024;

// A request is the program's arguments, then its environment, each string
// ending in a NUL and each list in an empty string; the write end of the
// output pipe comes with it.
std::string EncodeRequest(const std::vector<std::string>& args,
                          const std::vector<std::string>& env) {
  std::string request;
  for (const auto* list : {&args, &env}) {
    for (const std::string& entry : *list)
      request.append(entry).push_back('\0');
    request.push_back('\0');
  }
  if (request.size() > MaxRequestBytes) throw std::runtime_error("kelvo-sql's request is too long");
  return request;
}

// Splits a request back into NUL-terminated lists for execve.
void DecodeRequest(char* data, size_t size, std::vector<char*>& argv, std::vector<char*>& envp) {
  std::vector<char*>* list = &argv;
  for (size_t at = 0; at < size && list;) {
    char* entry = data + at;
    const size_t length = std::strlen(entry);
    at += length + 1;
    if (length == 0) {
      list->push_back(nullptr);
      list = list == &argv ? &envp : nullptr;
    } else {
      list->push_back(entry);
    }
  }
}

[[noreturn]] void ServeSpawns(int socket) {
  std::vector<char> buffer(MaxRequestBytes);
  for (;;) {
    iovec data{buffer.data(), buffer.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t got = recvmsg(socket, &message, 0);
    if (got <= 0) _exit(0); // the benchmark has ended
    const cmsghdr* header = CMSG_FIRSTHDR(&message);
    if (header == nullptr || header->cmsg_type != SCM_RIGHTS) _exit(1);
    int output = -1;
    std::memcpy(&output, CMSG_DATA(header), sizeof output);

    std::vector<char*> argv, envp;
    DecodeRequest(buffer.data(), static_cast<size_t>(got), argv, envp);
    TSpawned spawned;
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(output, 1);
      close(output);
      close(socket);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    close(output);
    rusage usage{};
    if (pid < 0 || wait4(pid, &spawned.Status, 0, &usage) != pid) spawned.Status = -1;
    spawned.PeakKilobytes = usage.ru_maxrss;
    if (send(socket, &spawned, sizeof spawned, 0) != static_cast<ssize_t>(sizeof spawned)) _exit(1);
  }
}

// Starts args with env through the spawner, its standard output on output.
void SendRequest(const std::string& request, int output) {
  iovec data{const_cast<char*>(request.data()), request.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(header), &output, sizeof output);
  if (sendmsg(spawner.Socket, &message, 0) != static_cast<ssize_t>(request.size()))
    throw std::runtime_error("could not start " + std::string(KELVO_SQL_PROGRAM));
}

} // namespace

void StartShellSpawner() {
  int sockets[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets) != 0) return;
  const pid_t pid = fork();
  if (pid == 0) {
    close(sockets[0]);
    ServeSpawns(sockets[1]);
  }
  close(sockets[1]);
  if (pid < 0) {
    close(sockets[0]);
    return;
  }
  spawner.Socket = sockets[0];
  spawner.Pid = pid;
}

TShellRun RunShell(const TBenchTarget& target, const std::string& format) {
  if (spawner.Socket < 0) throw std::runtime_error("kelvo-sql's spawner did not start");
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
  const std::string request =
      EncodeRequest({KELVO_SQL_PROGRAM, "--format", format, url, SelectAllRows}, env);

  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("no pipe for kelvo-sql");
  const auto start = std::chrono::steady_clock::now();
  try {
    SendRequest(request, out[1]);
  } catch (...) {
    close(out[0]);
    close(out[1]);
    throw;
  }
  close(out[1]);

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
  TSpawned spawned;
  if (recv(spawner.Socket, &spawned, sizeof spawned, 0) != static_cast<ssize_t>(sizeof spawned))
    throw std::runtime_error("kelvo-sql's spawner ended");
  run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.PeakKilobytes = spawned.PeakKilobytes;
  if (!WIFEXITED(spawned.Status) || WEXITSTATUS(spawned.Status) != 0)
    throw std::runtime_error("kelvo-sql failed on the table");
  return run;
}

} // namespace kelvo::bench
