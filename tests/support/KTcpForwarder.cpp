#include "support/KTcpForwarder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <utility>

#include "kelvo/platform/Exceptions.h"

namespace kelvo {

namespace {

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

[[noreturn]] void Fail(const std::string& what) {
  throw Exception("TCP forwarder: " + what + ": " + std::strerror(errno));
}

bool WriteAll(int to, const char* data, size_t size) {
  while (size > 0) {
    // send may take only part of the data, so the loop goes on with the rest: 10000 of 16384 bytes
    // leaves 6384. MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that
    // would end the process.
    const ssize_t written = send(to, data, size, MSG_NOSIGNAL);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

} // namespace

TKTcpForwarder::TKTcpForwarder(uint16_t targetPort) : targetPort_(targetPort) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) Fail("socket");
  // Port 0 lets the system pick a free port, which getsockname reads back below.
  sockaddr_in address = Loopback(0);
  socklen_t length = sizeof address;
  int pipeEnds[2];
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 16) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      pipe2(pipeEnds, O_CLOEXEC) != 0) {
    // close may overwrite errno, which Fail still has to report.
    const int error = errno;
    close(listener_);
    errno = error;
    Fail("listen");
  }
  port_ = ntohs(address.sin_port);
  wakeRead_ = pipeEnds[0];
  wakeWrite_ = pipeEnds[1];
  // Started last, since the thread uses the listener and the pipe at once.
  acceptor_ = std::thread([this] { Accept(); });
}

TKTcpForwarder::~TKTcpForwarder() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  resumed_.notify_all();
  const char wake = 1;
  // The byte stays in the pipe until it is read, so the wake-up holds even if the acceptor is not
  // in poll yet.
  static_cast<void>(write(wakeWrite_, &wake, 1));
  // The acceptor must be gone before CutPairs, or it could add a pair after the list was emptied.
  acceptor_.join();
  CutPairs();
  close(listener_);
  close(wakeRead_);
  close(wakeWrite_);
}

void TKTcpForwarder::CloseAll() {
  CutPairs();
}

void TKTcpForwarder::Stall() {
  const std::lock_guard<std::mutex> lock(mutex_);
  stalled_ = true;
}

void TKTcpForwarder::Resume() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stalled_ = false;
  }
  resumed_.notify_all();
  const char wake = 1;
  static_cast<void>(write(wakeWrite_, &wake, 1));
}

bool TKTcpForwarder::WaitWhileStalled(const TPair& pair) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Returns false once the pair is cut or the forwarder stops, even during a stall, so that a held
  // pump can end and be joined.
  resumed_.wait(lock, [&] { return !stalled_ || stopping_ || pair.Cut; });
  return !stopping_ && !pair.Cut;
}

void TKTcpForwarder::Accept() {
  for (;;) {
    bool stalled;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
      stalled = stalled_;
    }
    // While stalled only the wake-up pipe is watched: a new connection waits
    // in the listen queue unanswered.
    pollfd watched[2] = {{wakeRead_, POLLIN, 0}, {listener_, POLLIN, 0}};
    if (poll(watched, stalled ? 1 : 2, -1) < 0 && errno != EINTR) return;
    if (watched[0].revents & POLLIN) {
      char drained[16];
      static_cast<void>(read(wakeRead_, drained, sizeof drained));
      // Going round again rereads both flags under the lock before anything is accepted.
      continue;
    }
    if (stalled || !(watched[1].revents & POLLIN)) continue;

    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in target = Loopback(targetPort_);
    if (server < 0 ||
        connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
      if (server >= 0) close(server);
      close(client);
      continue;
    }
    // Held until both threads are assigned: a new pump blocks on this mutex first, and CutPairs
    // cannot see a pair that is half set up.
    const std::lock_guard<std::mutex> lock(mutex_);
    TPair& pair = pairs_.emplace_back();
    pair.Client = client;
    pair.Server = server;
    pair.Up = std::thread([this, &pair] { Pump(pair, pair.Client, pair.Server); });
    pair.Down = std::thread([this, &pair] { Pump(pair, pair.Server, pair.Client); });
    ++accepted_;
  }
}

void TKTcpForwarder::Pump(const TPair& pair, int from, int to) {
  char buffer[16384];
  for (;;) {
    if (!WaitWhileStalled(pair)) break;
    const ssize_t got = recv(from, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    // Bytes read just as the stall began are held back with the rest.
    if (!WaitWhileStalled(pair)) break;
    if (!WriteAll(to, buffer, static_cast<size_t>(got))) break;
  }
  // One side ended: the other learns it as it would from a real peer.
  shutdown(to, SHUT_WR);
  // The sockets are only shut down here because the other pump may still use them; CutPairs closes
  // them after joining both.
  shutdown(from, SHUT_RD);
}

void TKTcpForwarder::CutPairs() {
  // The pairs move to a local list so that the joins run without the mutex, which a pump needs in
  // order to notice the cut and finish.
  std::list<TPair> cut;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (TPair& pair : pairs_) {
      pair.Cut = true;
      // Shutting down wakes a pump blocked in recv or send, while the descriptor stays reserved
      // until the pump has ended.
      shutdown(pair.Client, SHUT_RDWR);
      shutdown(pair.Server, SHUT_RDWR);
    }
    // The nodes move, so the pumps' references to them stay good.
    cut.splice(cut.end(), pairs_);
  }
  resumed_.notify_all(); // a pump held by a stall sees the cut too
  for (TPair& pair : cut) {
    pair.Up.join();
    pair.Down.join();
    close(pair.Client);
    close(pair.Server);
  }
}

} // namespace kelvo
