/*
 * Exercises messaging between running instances over Unix datagram sockets in a private runtime
 * folder. Pure checks come first: message numbers, the file hash and how a close request is
 * judged. The socket tests then start a listener whose thread feeds a TReceived, send to it raw or
 * through the broadcast functions, and wait for what arrives. Tests with two processes order their
 * steps by pipe signals, since a datagram sent before the other side has bound its socket would be
 * lost.
 */
#include "Core/Kestrix.Core.IPC.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What a listener handed on, waited for from the test's thread.
class TReceived {
 public:
  // Runs on the listener's thread and captures this, so a TReceived has to outlive its listener.
  // The tests declare it first, which destroys it last.
  TZCMessageListener::TCallback Callback() {
    return [this](const TZCWindowMessage& m) {
      std::lock_guard<std::mutex> g(FLock);
      FMessages.push_back(m);
      FChanged.notify_all();
    };
  }
  // The messages once there are at least count of them, or what came within the wait.
  std::vector<TZCWindowMessage> WaitFor(size_t count, std::chrono::milliseconds wait = 5000ms) {
    std::unique_lock<std::mutex> g(FLock);
    // The result of the wait is ignored: a time-out shows as a shorter vector, so callers check
    // the size themselves. A wait of 0ms just reads what is there.
    FChanged.wait_for(g, wait, [&] { return FMessages.size() >= count; });
    return FMessages;
  }

 private:
  std::mutex FLock;
  std::condition_variable FChanged;
  std::vector<TZCWindowMessage> FMessages;
};

// A datagram socket that was bound at path, without anyone reading it.
struct TBoundSocket {
  int Fd = -1;
  explicit TBoundSocket(const std::string& path) {
    Fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof(a.sun_path) - 1);
    // The fatal ASSERT macros cannot be used in a constructor, so a failed bind is recorded and
    // the test goes on.
    if (::bind(Fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) ADD_FAILURE() << "bind " << path;
  }
  ~TBoundSocket() { Close(); }
  // Closes the descriptor but leaves the socket file in place, which is how a stale socket is made
  // below. Setting Fd to -1 keeps the destructor from closing it twice.
  void Close() {
    if (Fd >= 0) ::close(Fd);
    Fd = -1;
  }
};

// Sends raw bytes to the socket at path, as any process of the user could.
bool SendRaw(const String& path, const void* bytes, size_t size) {
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, ToUTF8(path).c_str(), sizeof(a.sun_path) - 1);
  // True means that the kernel queued the whole datagram, not that the listener accepted it.
  const bool ok = ::sendto(fd, bytes, size, 0, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == ssize_t(size);
  ::close(fd);
  return ok;
}

// The datagram as it travels: 4 + 4 + 8 + 8 = 24 bytes without padding. The size tests send 12 and
// 28 bytes against it.
struct TWire {
  uint32_t Msg, Reserved;
  uint64_t WParam;
  int64_t LParam;
};

class IPC : public ::testing::Test {
 protected:
  std::string Runtime() const { return ToUTF8(TPathUtils::GetUserRuntimeFolder()); }

  // Has to stay the first member: both variables below take its path in their initialisers.
  Testing::TempDir tmp;
  Testing::TScopedEnv env{"XDG_RUNTIME_DIR", tmp.Str()};
  Testing::TScopedEnv temp{"TMPDIR", tmp.Str()};
};

TEST(IPCMessages, NumbersAreFixedByTheirTexts) {
  EXPECT_EQ(WM_ZCCLOSENICELY, ZCMessageNumberOf(u"LUMACRON5 QUIET CLOSE MESSAGE"));
  // The range keeps these numbers apart from small ones such as the 0x0010 used further down.
  for (Cardinal n : {WM_ZCCLOSENICELY, WM_ZCFORCECLOSE, WM_ZCRELOADPACKAGES}) {
    EXPECT_GE(n, 0xC000u);
    EXPECT_LE(n, 0xFFFFu);
  }
}

TEST(IPCMessages, FileHashIsThePathHashIgnoringAsciiCase) {
  // Each step multiplies by 16 and adds the lowered character: 47 for the slash, 47 * 16 + 97 =
  // 849, then 849 * 16 + 98 = 13682.
  EXPECT_EQ(13682u, ZCFileHash(u"/ab"));
  EXPECT_EQ(13682u, ZCFileHash(u"/AB"));
  // Long enough for the top bits to fold back in.
  EXPECT_EQ(226382085u, ZCFileHash(u"/projects/Build Release.lmp5"));
  EXPECT_EQ(226382085u, ZCFileHash(u"/PROJECTS/build release.LMP5"));
  // Only A to Z are lowered.
  EXPECT_EQ(61744789u, ZCFileHash(u"/x/\u00e9t\u00e9/Caf\u00c9.lmp5"));
  EXPECT_NE(ZCFileHash(u"/x/\u00e9t\u00e9/Caf\u00e9.lmp5"), ZCFileHash(u"/x/\u00e9t\u00e9/Caf\u00c9.lmp5"));
  // A relative path hashes as the absolute path it names from the current folder.
  const String absolute = FromUTF8((fs::current_path() / "sub" / "p.lmp5").string());
  EXPECT_EQ(ZCFileHash(absolute), ZCFileHash(u"sub/p.lmp5"));
  // Dot segments are resolved before hashing, and the folder "other" need not exist for that.
  EXPECT_EQ(ZCFileHash(absolute), ZCFileHash(u"./other/../sub/P.LMP5"));
}

TEST(IPCMessages, CloseRequestsAreCheckedAgainstTheFileAndTheOwnIdentifier) {
  const String file = u"/work/Project.lmp5";
  const Int64 hash = ZCFileHash(file);
  const Cardinal own = 7;
  const struct {
    const char* name;
    // Holds the number, the sender's identifier and the file hash, in that order. With own = 7, a
    // force message from 8 with the right hash closes, while the same message from 7 does not.
    TZCWindowMessage message;
    TZCCloseMessageType expected;
  } cases[] = {
      {"quiet from another", {WM_ZCCLOSENICELY, 8, hash}, zcCloseNiceMessage},
      {"force from another", {WM_ZCFORCECLOSE, 8, hash}, zcForceCloseMessage},
      {"the path in other letter case", {WM_ZCFORCECLOSE, 8, ZCFileHash(u"/WORK/project.lmp5")}, zcForceCloseMessage},
      {"own identifier", {WM_ZCFORCECLOSE, own, hash}, zcNotCloseMessage},
      {"another file", {WM_ZCCLOSENICELY, 8, hash + 1}, zcNotCloseMessage},
      {"reload message", {WM_ZCRELOADPACKAGES, 8, hash}, zcNotCloseMessage},
      {"any other number", {0x0010, 8, hash}, zcNotCloseMessage},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, ZCCheckForCloseZelcorRequest(c.message, file, own)) << c.name;
  EXPECT_TRUE(ZCMessageIsPackageReloadRequest({WM_ZCRELOADPACKAGES, 0, 0}));
  EXPECT_FALSE(ZCMessageIsPackageReloadRequest({WM_ZCCLOSENICELY, 0, 0}));
}

// The listener's thread hands messages to the test's thread.
using IPCConcurrency = IPC;

TEST_F(IPCConcurrency, TheListenerLivesInTheRuntimeFolderAndRemovesItsSocket) {
  String path;
  {
    TReceived received;
    TZCMessageListener listener(received.Callback());
    path = listener.SocketPath();
    // Position 0 makes the folder a prefix, and the added slash rules out a sibling folder whose
    // name merely starts the same.
    EXPECT_EQ(0u, path.find(FromUTF8(Runtime()) + u"/"));
    struct stat st{};
    // lstat does not follow links, so the path itself has to be the socket.
    ASSERT_EQ(0, lstat(ToUTF8(path).c_str(), &st));
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    struct stat folder{};
    ASSERT_EQ(0, stat(Runtime().c_str(), &folder));
    EXPECT_EQ(0700u, folder.st_mode & 0777);
  }
  EXPECT_FALSE(fs::exists(ToUTF8(path)));
}

// Only a datagram of the message's size from the user's own process reaches the callback.
TEST_F(IPCConcurrency, DatagramsOfAnotherSizeAreDropped) {
  TReceived received;
  TZCMessageListener listener(received.Callback());
  const TWire good{WM_ZCRELOADPACKAGES, 0, 5, -6};
  const char shorter[12] = {};
  char longer[sizeof(TWire) + 4] = {};
  // The wrong sizes go first. Datagrams to one socket arrive in order, so once the good one is
  // received the other two have already been dealt with, and a count of exactly 1 proves they were
  // dropped.
  ASSERT_TRUE(SendRaw(listener.SocketPath(), shorter, sizeof(shorter)));
  ASSERT_TRUE(SendRaw(listener.SocketPath(), longer, sizeof(longer)));
  ASSERT_TRUE(SendRaw(listener.SocketPath(), &good, sizeof(good)));
  const auto messages = received.WaitFor(1);
  ASSERT_EQ(1u, messages.size());
  EXPECT_EQ(WM_ZCRELOADPACKAGES, messages[0].Msg);
  EXPECT_EQ(5u, messages[0].WParam);
  EXPECT_EQ(-6, messages[0].LParam);
}

TEST_F(IPC, DatagramsOfAnotherUserAreDropped) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to send as another user";
  TReceived received;
  TZCMessageListener listener(received.Callback());
  const std::string path = ToUTF8(listener.SocketPath());
  const pid_t child = Testing::SpawnChild([&] {
    // Connected while still allowed into the private folder, then sent as another user.
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof(a.sun_path) - 1);
    // The folder's permissions are checked here, at connect; the later send needs no path lookup
    // and so still works after the change of user.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) return false;
    // The group has to change first, because after setuid the process no longer has the right to
    // change it.
    if (setgid(65534) != 0 || setuid(65534) != 0) return false;
    const TWire foreign{WM_ZCFORCECLOSE, 0, 1, 1};
    return ::send(fd, &foreign, sizeof(foreign), 0) == ssize_t(sizeof(foreign));
  });
  // Waiting for the child puts its datagram in the queue ahead of the test's own, so the single
  // message received below shows that the foreign one was dropped.
  ASSERT_EQ(0, Testing::WaitChild(child));
  const TWire own{WM_ZCRELOADPACKAGES, 0, 0, 0};
  ASSERT_TRUE(SendRaw(listener.SocketPath(), &own, sizeof(own)));
  const auto messages = received.WaitFor(1);
  ASSERT_EQ(1u, messages.size());
  EXPECT_EQ(WM_ZCRELOADPACKAGES, messages[0].Msg);
}

TEST_F(IPCConcurrency, ABroadcastSkipsTheSendersOwnSocketsAndRemovesStaleOnes) {
  TReceived received;
  TZCMessageListener listener(received.Callback());
  // An instance that ended without removing its socket file.
  const std::string stale = Runtime() + "/instance-999999999-0.sock";
  // The file stays without a socket behind it, so connecting to it is refused.
  TBoundSocket(stale).Close();
  ASSERT_TRUE(fs::exists(stale));
  ZCSendReloadPackagesMessage();
  EXPECT_FALSE(fs::exists(stale));
  // Nothing should come, so a passing run spends the full 200ms here.
  EXPECT_TRUE(received.WaitFor(1, 200ms).empty());
}

// Two instances: what one broadcasts reaches the other and never itself.
TEST_F(IPC, MessagesReachTheOtherInstance) {
  const String project = u"/work/Shared Project.lmp5";
  const Cardinal childId = 2, parentId = 1;
  Testing::TPipeSignal parentListens, childDone;
  const pid_t child = Testing::SpawnChild([&] {
    TReceived own;
    // Listening before the broadcast gives the child a socket of its own that could receive it;
    // otherwise hearing nothing would prove nothing.
    TZCMessageListener listener(own.Callback());
    if (!parentListens.WaitFor()) return false;
    ZCSendBroadcastCloseRequest(project, false, childId);
    ZCSendReloadPackagesMessage();
    childDone.Post();
    return own.WaitFor(1, 300ms).empty();
  });
  TReceived received;
  {
    TZCMessageListener listener(received.Callback());
    parentListens.Post();
    ASSERT_TRUE(childDone.WaitFor());
    // Keeps the listener alive until both messages are in, since its socket goes with the scope.
    received.WaitFor(2);
  }
  EXPECT_EQ(0, Testing::WaitChild(child)) << "the sender heard its own broadcast";
  // The listener is gone by now, so the list is final and needs no wait. One sender's datagrams
  // keep their order: the close request is at 0, the reload at 1.
  const auto messages = received.WaitFor(2, 0ms);
  ASSERT_EQ(2u, messages.size());
  EXPECT_EQ(zcCloseNiceMessage, ZCCheckForCloseZelcorRequest(messages[0], project, parentId));
  // The sender, checking its own request, sees none.
  EXPECT_EQ(zcNotCloseMessage, ZCCheckForCloseZelcorRequest(messages[0], project, childId));
  EXPECT_EQ(childId, messages[0].WParam);
  EXPECT_TRUE(ZCMessageIsPackageReloadRequest(messages[1]));
  EXPECT_EQ(0u, messages[1].WParam);
  EXPECT_EQ(0, messages[1].LParam);
}

// An instance whose queue is full costs the broadcast its time-out and is skipped; the others still get the
// message.
TEST_F(IPC, AFullQueueIsSkipped) {
  Testing::TPipeSignal childListens, got;
  const pid_t child = Testing::SpawnChild([&] {
    TReceived received;
    TZCMessageListener listener(received.Callback());
    childListens.Post();
    const auto messages = received.WaitFor(1);
    got.Post();
    return messages.size() == 1 && ZCMessageIsPackageReloadRequest(messages[0]);
  });
  ASSERT_TRUE(childListens.WaitFor());
  // Stays open and unread for the rest of the test, so its queue fills up and never drains.
  TBoundSocket full(Runtime() + "/instance-999999998-0.sock");
  const TWire filler{0x0010, 0, 0, 0};
  // The count is only an upper bound; the loop ends at the first datagram that is refused.
  for (int i = 0; i < 10000; ++i) {
    // Non-blocking, so that a full queue makes the send fail instead of hanging the test.
    // Datagrams already queued survive the closing of their sender.
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, (Runtime() + "/instance-999999998-0.sock").c_str(), sizeof(a.sun_path) - 1);
    const bool sent = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 &&
                      ::send(fd, &filler, sizeof(filler), 0) == ssize_t(sizeof(filler));
    ::close(fd);
    if (!sent) break;
  }
  ZCSendReloadPackagesMessage();
  // Proves that the broadcast got through to the child although the full socket was in the same
  // folder.
  ASSERT_TRUE(got.WaitFor());
  EXPECT_EQ(0, Testing::WaitChild(child));
}

}  // namespace
}  // namespace Kestrix
