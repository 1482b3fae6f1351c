/*
 * Serves scripted HTTP/1.1 replies on a loopback port picked by the kernel and keeps a copy of
 * each complete request. An acceptor thread starts one thread per connection, which cuts the byte
 * stream into requests, records each, asks the handler for a reply and writes it. Waiting threads
 * poll FStop, so the destructor can end them without a signal. FLock guards the recorded requests
 * and the worker list but is not held while a handler runs, so handlers can run at the same time
 * and may call Requests().
 */
#include "HttpTestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace Kestrix::Testing {

namespace {

// Polls fd until readable; false when the server stops or limitMs passes.
bool HttpTestWaitReadable(int fd, const std::atomic<bool>& stop, int limitMs) {
  // Waits in slices of 50 ms so that a stop is noticed soon. A hang-up or socket error also makes
  // poll return, and the following read then reports it.
  for (int waited = 0; !stop.load() && waited < limitMs; waited += 50) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) > 0) return true;
  }
  return false;
}

// One connection's byte stream, plain when Ssl is null. Pending may hold the start of the next
// request, so it lives as long as the connection.
struct THttpTestConnection {
  int Fd;
  SSL* Ssl = nullptr;
  const std::atomic<bool>& Stop;
  std::string Pending;

  // Appends what arrives; false on end of stream, error or stop.
  bool Receive() {
    // OpenSSL may already hold decrypted bytes while the socket has none; polling would then wait
    // for data that has already arrived.
    if (!(Ssl && SSL_pending(Ssl) > 0) && !HttpTestWaitReadable(Fd, Stop, 10000)) return false;
    char buffer[65536];
    const int n = Ssl ? SSL_read(Ssl, buffer, sizeof buffer) : static_cast<int>(::recv(Fd, buffer, sizeof buffer, 0));
    if (n <= 0) return false;
    Pending.append(buffer, static_cast<size_t>(n));
    return true;
  }
  bool Send(const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
      // Either call may write only part of the data, hence the loop. MSG_NOSIGNAL turns a write to
      // a closed peer into an error instead of a SIGPIPE that would end the test process.
      const int n = Ssl ? SSL_write(Ssl, data.data() + done, static_cast<int>(data.size() - done))
                        : static_cast<int>(::send(Fd, data.data() + done, data.size() - done, MSG_NOSIGNAL));
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
};

}  // namespace

std::string THttpTestRequest::Header(const std::string& name) const {
  // Starts at the end of the request line and stops at the blank line, so neither the request line
  // nor the body is searched for headers.
  size_t at = Raw.find("\r\n");
  const size_t end = Raw.find("\r\n\r\n");
  while (at != std::string::npos && at < end) {
    const size_t next = Raw.find("\r\n", at + 2);
    const std::string line = Raw.substr(at + 2, next - at - 2);
    const size_t colon = line.find(':');
    // The colon must stand exactly at the name's length, so "Content" does not match
    // "Content-Type".
    if (colon == name.size() && strncasecmp(line.c_str(), name.c_str(), name.size()) == 0) {
      size_t v = colon + 1;
      while (v < line.size() && line[v] == ' ') ++v;
      return line.substr(v);
    }
    at = next;
  }
  return "<none>";
}

THttpTestReply HttpTestReply(int status, const std::string& body, const std::string& headers) {
  THttpTestReply reply;
  // Content-Length tells the client where the body ends, which lets the connection stay open for
  // the next request.
  reply.Raw = "HTTP/1.1 " + std::to_string(status) + " X\r\n" + headers +
              "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  return reply;
}

THttpTestServer::THttpTestServer(THandler handler, SSL_CTX* tls) : FHandler(std::move(handler)), FTls(tls) {
  FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The zeroed address leaves the port at 0, so the kernel picks a free one; getsockname then
  // reads it back.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (FListen < 0 || ::bind(FListen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(FListen, 16) != 0 || ::getsockname(FListen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("test server cannot listen");
  FPort = ntohs(address.sin_port);
  // Started last, since the loop uses the listening socket at once.
  FAcceptor = std::thread([this] { AcceptLoop(); });
}

THttpTestServer::~THttpTestServer() {
  FStop = true;
  // FLock is not held for the joins that follow, because each ending worker needs it to set Done.
  FAcceptor.join();
  // The acceptor has stopped: nothing adds to the list any more.
  for (TWorker& w : FWorkers) w.Thread.join();
  ::close(FListen);
  if (FTls) SSL_CTX_free(FTls);
}

std::string THttpTestServer::Base() const {
  return std::string(FTls ? "https" : "http") + "://127.0.0.1:" + std::to_string(FPort);
}

std::vector<THttpTestRequest> THttpTestServer::Requests() {
  std::lock_guard<std::mutex> guard(FLock);
  return FRequests;
}

void THttpTestServer::AcceptLoop() {
  while (!FStop.load()) {
    JoinEndedWorkers();
    if (!HttpTestWaitReadable(FListen, FStop, 100)) continue;
    const int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++FConnections;
    // Held until the new thread is stored in its list entry. A std::list keeps the iterator valid
    // while other entries come and go.
    std::lock_guard<std::mutex> guard(FLock);
    auto worker = FWorkers.emplace(FWorkers.end());
    // The thread marks its entry under the lock, so it waits until the entry holds it.
    worker->Thread = std::thread([this, fd, worker] {
      Serve(fd);
      std::lock_guard<std::mutex> done(FLock);
      worker->Done = true;
    });
  }
}

void THttpTestServer::JoinEndedWorkers() {
  std::list<TWorker> ended;
  {
    std::lock_guard<std::mutex> guard(FLock);
    for (auto it = FWorkers.begin(); it != FWorkers.end();) {
      // Fetched before the splice, after which the entry belongs to the other list. The joins
      // happen after the lock is released, so other connections are not held up.
      auto next = std::next(it);
      if (it->Done) ended.splice(ended.end(), FWorkers, it);
      it = next;
    }
  }
  for (TWorker& w : ended) w.Thread.join();
}

void THttpTestServer::Serve(int fd) {
  THttpTestConnection c{fd, nullptr, FStop, {}};
  if (FTls) {
    c.Ssl = SSL_new(FTls);
    SSL_set_fd(c.Ssl, fd);
    // A failed handshake skips the request loop but still reaches the cleanup, which closes the fd
    // parameter and not this field.
    if (SSL_accept(c.Ssl) != 1) c.Fd = -1;
  }
  while (c.Fd >= 0) {
    size_t headEnd;
    while ((headEnd = c.Pending.find("\r\n\r\n")) == std::string::npos)
      if (!c.Receive()) goto done;
    {
      THttpTestRequest request;
      const std::string head = c.Pending.substr(0, headEnd + 4);
      request.Raw = head;
      request.Line = head.substr(0, head.find("\r\n"));
      const size_t sp = request.Line.find(' ');
      // For "GET /x HTTP/1.1" the spaces are at 3 and 6, so two characters from position 4 give
      // "/x".
      request.Path = request.Line.substr(sp + 1, request.Line.rfind(' ') - sp - 1);
      const std::string length = request.Header("Content-Length");
      const size_t bodyLength = length == "<none>" ? 0 : std::stoul(length);
      while (c.Pending.size() < head.size() + bodyLength)
        if (!c.Receive()) goto done;
      request.Body = c.Pending.substr(head.size(), bodyLength);
      request.Raw += request.Body;
      c.Pending.erase(0, head.size() + bodyLength);
      {
        // Recorded before the handler runs, so a test can see a request that is still waiting for
        // its reply.
        std::lock_guard<std::mutex> guard(FLock);
        FRequests.push_back(request);
      }
      const THttpTestReply reply = FHandler(request);
      if (reply.DelayMs > 0) ::poll(nullptr, 0, reply.DelayMs);
      if (reply.Stall) {
        // Discards further input until the client hangs up, the server stops or 10 seconds pass
        // without data.
        while (c.Receive()) {
        }
        break;
      }
      if (!c.Send(reply.Raw) || (reply.Tail && !c.Send(*reply.Tail)) || reply.Close) break;
    }
  }
done:
  if (c.Ssl) {
    SSL_shutdown(c.Ssl);
    SSL_free(c.Ssl);
  }
  ::close(fd);
}

SSL_CTX* HttpTestTlsContext(const std::string& name, bool expired, bool tls13Only) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  // Offsets are seconds from now. An expired certificate ran from two days ago to one day ago; a
  // valid one starts a minute back.
  X509_gmtime_adj(X509_getm_notBefore(cert), expired ? -2 * 86400 : -60);
  X509_gmtime_adj(X509_getm_notAfter(cert), expired ? -86400 : 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* subject = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(name.c_str()), -1,
                             -1, 0);
  X509_set_issuer_name(cert, subject);
  const bool isAddress = name.find_first_not_of("0123456789.") == std::string::npos;
  X509V3_CTX v3;
  X509V3_set_ctx_nodb(&v3);
  X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
  const std::string san = (isAddress ? "IP:" : "DNS:") + name;
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, NID_subject_alt_name, san.c_str());
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
  // The signature covers everything set above, so it has to come last.
  X509_sign(cert, key, EVP_sha256());
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate(ctx, cert);
  SSL_CTX_use_PrivateKey(ctx, key);
  if (tls13Only) SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION);
  // The context holds its own references to certificate and key. The caller owns the returned
  // context, usually by handing it to a server.
  X509_free(cert);
  EVP_PKEY_free(key);
  return ctx;
}

}  // namespace Kestrix::Testing
