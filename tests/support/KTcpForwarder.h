// A loopback TCP forwarder between a client and a server (the local Firebird
// server by default), for tests of lost and stalled connections: it can cut
// every forwarded connection on both sides, as a stopped server would, and
// it can stall, i.e. keep the connections open while it forwards nothing.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <thread>

namespace kelvo {

class TKTcpForwarder {
public:
  // Listens on 127.0.0.1 at a free port and forwards each connection it
  // accepts to 127.0.0.1:targetPort. Raises Exception when it cannot listen.
  explicit TKTcpForwarder(uint16_t targetPort = 3050);
  TKTcpForwarder(const TKTcpForwarder&) = delete;
  TKTcpForwarder& operator=(const TKTcpForwarder&) = delete;
  // Closes everything and ends its threads.
  ~TKTcpForwarder();

  // The port clients connect to.
  uint16_t Port() const noexcept { return port_; }

  // Closes both sides of every forwarded connection; connections that come
  // later are accepted and forwarded as before.
  void CloseAll();
  // Stops forwarding without closing anything: bytes already on their way
  // are held back, and the peers wait for bytes that do not come. New
  // connections are taken by the system but not answered.
  void Stall();
  // Forwards again what was held back, and what comes after.
  void Resume();

  // Connections accepted and forwarded so far.
  int Accepted() const noexcept { return accepted_.load(); }

private:
  // One forwarded connection: a thread per direction.
  struct TPair {
    int Client = -1;
    int Server = -1;
    std::thread Up;
    std::thread Down;
    bool Cut = false; // under the mutex
  };

  void Accept();
  // Copies from one socket to the other until either side ends or is cut.
  void Pump(const TPair& pair, int from, int to);
  // Blocks while stalled; false when the pair is cut or the forwarder stops.
  bool WaitWhileStalled(const TPair& pair);
  // Ends the pairs: both sides shut down, threads joined, sockets closed.
  void CutPairs();

  uint16_t port_ = 0;
  uint16_t targetPort_;
  int listener_ = -1;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  std::mutex mutex_;
  std::condition_variable resumed_;
  std::list<TPair> pairs_;
  bool stalled_ = false;
  bool stopping_ = false;
  std::atomic<int> accepted_{0};
  std::thread acceptor_;
};

} // namespace kelvo
