// A small HTTP/1.1 server on 127.0.0.1 for the client's tests: scripted answers per request, plain or over
// TLS with a certificate the test makes, recording what arrives. Never reaches the network.
#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Kestrix::Testing {

struct THttpTestRequest {
  std::string Raw;   // head and body as received
  std::string Line;  // "GET /x HTTP/1.1"
  std::string Path;  // the target
  std::string Body;
  // The value of a header (first match, name ignoring case), or "<none>".
  std::string Header(const std::string& name) const;
};

struct THttpTestReply {
  std::string Raw;        // written as is
  std::shared_ptr<const std::string> Tail;  // written after Raw, shared between replies (large bodies)
  bool Close = false;     // close the connection after writing
  bool Stall = false;     // write nothing until the client hangs up
  int DelayMs = 0;        // before writing
};

// "HTTP/1.1 <status> X" with the headers (each ending in CRLF) and a sized body.
THttpTestReply HttpTestReply(int status, const std::string& body = {}, const std::string& headers = {});

class THttpTestServer {
 public:
  using THandler = std::function<THttpTestReply(const THttpTestRequest&)>;
  // tls: the server's context (taken over), or nullptr for plain HTTP.
  explicit THttpTestServer(THandler handler, SSL_CTX* tls = nullptr);
  ~THttpTestServer();
  THttpTestServer(const THttpTestServer&) = delete;
  THttpTestServer& operator=(const THttpTestServer&) = delete;

  int Port() const { return FPort; }
  // "http://127.0.0.1:port" (https with TLS).
  std::string Base() const;
  std::vector<THttpTestRequest> Requests();
  int Connections() const { return FConnections.load(); }

 private:
  // A connection's thread, joined by the acceptor once it has ended, so a long-lived server keeps no more
  // threads than it has connections open.
  struct TWorker {
    std::thread Thread;
    bool Done = false;
  };
  void AcceptLoop();
  void JoinEndedWorkers();
  void Serve(int fd);
  THandler FHandler;
  SSL_CTX* FTls;
  int FListen = -1;
  int FPort = 0;
  std::atomic<bool> FStop{false};
  std::atomic<int> FConnections{0};
  std::mutex FLock;
  std::vector<THttpTestRequest> FRequests;
  std::list<TWorker> FWorkers;  // guarded by FLock
  std::thread FAcceptor;
};

// A TLS server context with a new self-signed EC certificate for the name (an IP address or a DNS name),
// valid from now (or expired a day ago), limited to TLS 1.3 when asked.
SSL_CTX* HttpTestTlsContext(const std::string& name, bool expired = false, bool tls13Only = false);

}  // namespace Kestrix::Testing
