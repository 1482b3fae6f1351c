/*
 * Keeps credentials in a SQLite table, one row for each pair of type and case-folded application
 * name, with the secret encrypted under a key from a separate file. A write checks its arguments,
 * gets or makes the key, encrypts, and then inserts or replaces the row; a read copies the row out
 * and decrypts it with the same key and associated data. TStore owns the connection and the
 * transaction, so a change lasts only once Commit has run. Operating-system and database failures
 * both reach the caller as EOSError.
 */
#include "Windows/Kestrix.Windows.CredentialManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "Core/Utils/Kestrix.Core.Utils.LibCrypto.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "Core/Utils/Kestrix.Core.Utils.SQLite.h"
#include "RTL/Encoding.h"
#include "RTL/SysUtils.h"

namespace Kestrix {

namespace {

// Sizes in bytes for AES-256-GCM. Stored data depends on them: ReadKey wants a full key, and
// Decrypt refuses a nonce of another length and cuts the tag off the end by cTagSize.
constexpr size_t cKeySize = 32;
constexpr size_t cNonceSize = 12;
constexpr size_t cTagSize = 16;

// Callers pass errno as the argument, before another call can change it. Without a text of its own
// the error takes the system's message for the code.
[[noreturn]] void RaiseOS(int code, const String& what = String()) {
  throw EOSError(what.empty() ? SysErrorMessage(code) : what, code);
}

std::string Folder() {
  // Trailing slashes are dropped before the subfolder is appended: "/data//" becomes "/data".
  std::string base = ToUTF8(TPathUtils::GetUserAppDataFolder());
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/Lumacron/Credentials";
}

void MakeFolder(const std::string& dir) {
  // Searching from index 1 skips the root slash. For "/a/b" the loop makes "/a" with mode 0755,
  // then finds no further slash, makes "/a/b" with mode 0700 and stops. A part that exists already
  // is accepted.
  for (size_t p = dir.find('/', 1);; p = dir.find('/', p + 1)) {
    const std::string part = p == std::string::npos ? dir : dir.substr(0, p);
    const bool last = p == std::string::npos;
    if (::mkdir(part.c_str(), last ? 0700 : 0755) != 0 && errno != EEXIST) RaiseOS(errno);
    if (last) break;
  }
  // A folder that was there already (made by hand or by a copy) is made private as well.
  ::chmod(dir.c_str(), 0700);
}

// The key, or nothing when the file is missing or short. A key file that others may read is made private.
TBytes ReadKey(const std::string& path) {
  // O_NOFOLLOW makes the open fail when the key file is a symbolic link; such a file counts as
  // missing.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return TBytes();
  struct stat st;
  // The mask picks out the group and other bits: 0644 & 077 is 044, so that file is set to 0600,
  // while 0600 gives 0 and is left alone.
  if (::fstat(fd, &st) == 0 && (st.st_mode & 077) != 0) ::fchmod(fd, 0600);
  TBytes key(cKeySize);
  const ssize_t n = ::read(fd, key.data(), cKeySize);
  ::close(fd);
  return n == static_cast<ssize_t>(cKeySize) ? key : TBytes();
}

// The key of the store, made on first use. A new key is written to a private file and linked into place, so
// that two processes making one at the same time end up with the same key.
TBytes StoreKey(bool create) {
  const std::string dir = Folder();
  std::string path = dir;
  path.append("/credentials.key");
  TBytes existing = ReadKey(path);
  // A reader passes false and may get an empty key back, which Decrypt refuses by its size.
  if (!existing.empty() || !create) return existing;
  MakeFolder(dir);
  TBytes key(cKeySize);
  if (RAND_bytes(key.data(), static_cast<int>(cKeySize)) != 1) RaiseOS(EIO, u"No random bytes for the credential key");
  std::string temp = path;
  temp.append(".XXXXXX");
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) RaiseOS(errno);
  // The key is complete and synced before it gets its final name, so another process cannot open a
  // half-written key under that name.
  const bool written = ::write(fd, key.data(), cKeySize) == static_cast<ssize_t>(cKeySize) && ::fsync(fd) == 0;
  ::close(fd);
  // link fails with EEXIST when the name is taken, where a rename would replace a key that another
  // process may already have encrypted with.
  const int linked = written ? ::link(temp.c_str(), path.c_str()) : -1;
  // Saved now because the unlink below may change errno.
  const int linkError = errno;
  ::unlink(temp.c_str());
  if (!written) RaiseOS(EIO);
  if (linked != 0 && linkError != EEXIST) RaiseOS(linkError);
  // Read back instead of returning the new bytes: the process that lost the race takes the
  // winner's key. A short key file that was there before also ends here; it raises an error and is
  // not replaced.
  TBytes stored = ReadKey(path);
  if (stored.empty()) RaiseOS(EIO, u"The credential key file is damaged");
  return stored;
}

// The folded name serves both as part of the primary key and in the associated data, so a change
// to the folding would make stored rows impossible to find or to decrypt.
std::string Fold(StringView s) { return ToUTF8(AnsiLowerCase(s)); }

// The stored form binds the secret to its credential: the type and the folded name are authenticated data.
std::string AssociatedData(TCredentialType type, const std::string& fold) { return std::to_string(type) + ":" + fold; }

// Frees the context on every way out, a thrown error included. A failed allocation leaves Ctx
// null, which the users test first and the free function accepts.
struct TCipherCtx {
  EVP_CIPHER_CTX* Ctx = EVP_CIPHER_CTX_new();
  ~TCipherCtx() { EVP_CIPHER_CTX_free(Ctx); }
};

TBytes Encrypt(const TBytes& key, const TBytes& plain, const std::string& aad, TBytes& nonce) {
  // Each encryption draws a new nonce, since GCM must not use one twice under the same key. It
  // goes back to the caller, who has to store it with the result.
  nonce.assign(cNonceSize, 0);
  if (RAND_bytes(nonce.data(), static_cast<int>(cNonceSize)) != 1) RaiseOS(EIO, u"No random bytes for the credential");
  TCipherCtx c;
  // GCM output is as long as its input, with the tag appended: a secret of 3 UTF-16 units is 6
  // bytes and gives 22.
  TBytes out(plain.size() + cTagSize);
  int len = 0, total = 0;
  // The update without an output buffer feeds in the associated data and has to come before the
  // one that encrypts. The tag can be fetched only after the final call.
  bool ok = c.Ctx && EVP_EncryptInit_ex(c.Ctx, EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) == 1 &&
            EVP_EncryptUpdate(c.Ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                              static_cast<int>(aad.size())) == 1 &&
            EVP_EncryptUpdate(c.Ctx, out.data(), &len, plain.data(), static_cast<int>(plain.size())) == 1;
  total = len;
  ok = ok && EVP_EncryptFinal_ex(c.Ctx, out.data() + total, &len) == 1;
  total += len;
  ok = ok && EVP_CIPHER_CTX_ctrl(c.Ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(cTagSize), out.data() + total) == 1;
  if (!ok) RaiseOS(EIO, u"The credential could not be encrypted");
  out.resize(static_cast<size_t>(total) + cTagSize);
  return out;
}

bool Decrypt(const TBytes& key, const TBytes& sealed, const TBytes& nonce, const std::string& aad, TBytes& plain) {
  // Checked before the subtraction below, which would wrap around for data shorter than the tag.
  if (sealed.size() < cTagSize || nonce.size() != cNonceSize || key.size() != cKeySize) return false;
  const size_t n = sealed.size() - cTagSize;
  TCipherCtx c;
  plain.assign(n, 0);
  int len = 0;
  TBytes tag(sealed.end() - cTagSize, sealed.end());
  // The final call compares the tag, so plain may be used only when the result is true; it is
  // filled before that check.
  return c.Ctx && EVP_DecryptInit_ex(c.Ctx, EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) == 1 &&
         EVP_DecryptUpdate(c.Ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                           static_cast<int>(aad.size())) == 1 &&
         EVP_DecryptUpdate(c.Ctx, plain.data(), &len, sealed.data(), static_cast<int>(n)) == 1 &&
         EVP_CIPHER_CTX_ctrl(c.Ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(cTagSize), tag.data()) == 1 &&
         EVP_DecryptFinal_ex(c.Ctx, plain.data() + len, &len) == 1;
}

// The store's database errors are the operating-system errors the credential API raises, with the SQLite
// helper's text (which names the file).
template <class F>
auto Guard(F f) {
  // Hands on whatever f returns. Exceptions other than EDatabaseError pass through unchanged.
  try {
    return f();
  } catch (const EDatabaseError& e) {
    throw EOSError(e.Message(), EIO);
  }
}

class TStore {
 public:
  // Opens the store; a missing one is created only when writing, and a write holds the store's lock from here.
  explicit TStore(bool write) {
    const std::string dir = Folder();
    const std::string path = dir + "/credentials.db";
    if (write) {
      MakeFolder(dir);
      // The file is created here, so that it has mode 0600 from the start; the database is then
      // opened with Create off.
      const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (fd < 0) RaiseOS(errno);
      ::fchmod(fd, 0600);
      ::close(fd);
    } else if (::access(path.c_str(), F_OK) != 0) {
      // Leaves FDb null; a reader has to test Ok before it calls Db.
      return;
    }
    Guard([&] {
      TSQLiteDatabase::TOptions options;
      options.ReadOnly = !write;
      options.Create = false;
      FDb = std::make_unique<TSQLiteDatabase>(FromUTF8(path), options);
      if (write) {
        // Started before the table is created, so that a new table is rolled back as well if the
        // operation fails.
        FTransaction = std::make_unique<TSQLiteTransaction>(*FDb);
        FDb->Exec(
            "CREATE TABLE IF NOT EXISTS credentials(type INTEGER NOT NULL, fold TEXT NOT NULL, target TEXT NOT NULL, "
            "user TEXT NOT NULL, comment TEXT NOT NULL, persist INTEGER NOT NULL, nonce BLOB NOT NULL, "
            "secret BLOB NOT NULL, PRIMARY KEY(type, fold))");
      }
    });
  }
  ~TStore() { FTransaction.reset(); }  // rolls back what was not committed, before the connection closes
  bool Ok() const { return FDb != nullptr; }
  TSQLiteDatabase& Db() { return *FDb; }
  // Only for a store opened for writing, as a reading one has no transaction.
  void Commit() {
    Guard([&] { FTransaction->Commit(); });
  }

 private:
  // Declared before the transaction, which refers to it. If the constructor throws, the destructor
  // body does not run, and the reverse order of member destruction still ends the transaction
  // first.
  std::unique_ptr<TSQLiteDatabase> FDb;
  std::unique_ptr<TSQLiteTransaction> FTransaction;
};

TBytes ToBytes(const std::string& s) { return TBytes(s.begin(), s.end()); }

}  // namespace

String TCredentialWrapper::ToString() {
  return u"CredentialType: " + UIntToStr(FCredentialType) + u", ApplicationName: " + FApplicationName +
         u", UserName: " + FUserName + u", Comment: " + FComment;
}

String TCredentialManager::StoreFile() { return FromUTF8(Folder() + "/credentials.db"); }
String TCredentialManager::KeyFile() { return FromUTF8(Folder() + "/credentials.key"); }

void TCredentialManager::WriteCredential(const String& applicationName, const String& userName,
                                         const String& secret, TCredentialPersistence persistence) {
  WriteCredential(applicationName, userName, secret, String(), persistence, CRED_TYPE_GENERIC);
}

void TCredentialManager::WriteCredential(const String& applicationName, const String& userName,
                                         const String& secret, TCredentialPersistence persistence,
                                         TCredentialType type) {
  WriteCredential(applicationName, userName, secret, String(), persistence, type);
}

void TCredentialManager::WriteCredential(const String& applicationName, const String& userName,
                                         const String& secret, const String& comment,
                                         TCredentialPersistence persistence) {
  WriteCredential(applicationName, userName, secret, comment, persistence, CRED_TYPE_GENERIC);
}

void TCredentialManager::WriteCredential(const String& applicationName, const String& userName,
                                         const String& secret, const String& comment,
                                         TCredentialPersistence persistence, TCredentialType type) {
  if (applicationName.empty()) throw EArgumentNilException(u"applicationName is required");
  if (userName.empty()) throw EArgumentNilException(u"userName is required");
  if (secret.empty()) throw EArgumentNilException(u"secret is required");
  // Two bytes for each UTF-16 unit: 1280 units make 2560 bytes and pass, 1281 make 2562 and are
  // refused.
  if (secret.size() * 2 > 2560) throw EArgumentOutOfRangeException(u"The secret message has exceeded 2560 bytes.");
  if (comment.size() >= 256) throw EArgumentOutOfRangeException(u"The comment message has exceeded 256 characters.");

  // Key and encryption come before the store is opened, so the lock is held just for the insert
  // and a failure here leaves the database untouched.
  const TBytes key = StoreKey(true);
  const std::string fold = Fold(applicationName);
  TBytes nonce;
  const TBytes sealed = Encrypt(key, TEncoding::Unicode()->GetBytes(secret), AssociatedData(type, fold), nonce);
  TStore store(true);
  Guard([&] {
    // A second write replaces the row: "App" and then "APP" leave one row whose target reads
    // "APP". Nonce and secret have to be replaced together, since one cannot be decrypted without
    // the other.
    TSQLiteStatement up(store.Db(),
                        "INSERT INTO credentials(type, fold, target, user, comment, persist, nonce, secret) "
                        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) ON CONFLICT(type, fold) DO UPDATE SET "
                        "target = excluded.target, user = excluded.user, comment = excluded.comment, "
                        "persist = excluded.persist, nonce = excluded.nonce, secret = excluded.secret");
    up.Bind(1, static_cast<int64_t>(type)).BindUTF8(2, fold).BindUTF8(3, ToUTF8(applicationName));
    up.BindUTF8(4, ToUTF8(userName)).BindUTF8(5, ToUTF8(comment)).Bind(6, static_cast<int64_t>(persistence));
    up.BindBlob(7, nonce.data(), nonce.size()).BindBlob(8, sealed.data(), sealed.size()).Run();
  });
  store.Commit();
}

Ref<ICredential> TCredentialManager::ReadCredential(const String& applicationName, TCredentialType type) {
  TStore store(false);
  // No store yet means no credential, which is not an error.
  if (!store.Ok()) return nullptr;
  const std::string fold = Fold(applicationName);
  String target, user, comment;
  TBytes nonce, sealed;
  // The row is copied into locals because the statement ends with the lambda.
  const bool found = Guard([&] {
    TSQLiteStatement q(store.Db(),
                       "SELECT target, user, comment, nonce, secret FROM credentials WHERE type = ?1 AND fold = ?2");
    q.Bind(1, static_cast<int64_t>(type)).BindUTF8(2, fold);
    if (!q.Step()) return false;
    target = FromUTF8(q.UTF8(0));
    user = FromUTF8(q.UTF8(1));
    comment = FromUTF8(q.UTF8(2));
    nonce = ToBytes(q.Blob(3));
    sealed = ToBytes(q.Blob(4));
    return true;
  });
  if (!found) return nullptr;
  TBytes plain;
  // A lost key file, a changed row and a row moved to another type or name all fail here with the
  // same error.
  if (!Decrypt(StoreKey(false), sealed, nonce, AssociatedData(type, fold), plain))
    throw EOSError(u"The stored credential cannot be decrypted.", EIO);
  return Make<TCredentialWrapper>(target, user, TEncoding::Unicode()->GetString(plain), comment, type);
}

void TCredentialManager::DeleteCredential(const String& applicationName, TCredentialType type) {
  if (applicationName.empty()) throw EArgumentNilException(u"applicationName is required");
  // Tested first because opening for writing would create an empty store just to find nothing in
  // it.
  if (::access((Folder() + "/credentials.db").c_str(), F_OK) != 0) throw EOSError(u"Element not found.", ENOENT);
  TStore store(true);
  const int changes = Guard([&] {
    TSQLiteStatement del(store.Db(), "DELETE FROM credentials WHERE type = ?1 AND fold = ?2");
    del.Bind(1, static_cast<int64_t>(type)).BindUTF8(2, Fold(applicationName)).Run();
    return store.Db().Changes();
  });
  // The transaction is left uncommitted and the store's destructor rolls it back.
  if (changes == 0) throw EOSError(u"Element not found.", ENOENT);
  store.Commit();
}

}  // namespace Kestrix
