// Stored credentials of the user: a name and a secret kept for an application (target) name. Here the store
// is a per-user file (mode 0600) whose secrets are encrypted with AES-256-GCM under a key kept in a 0600 key
// file beside it, both below the per-user application data folder.
#pragma once

#include "RTL/System.h"

namespace Kestrix {

// The credential types and persistences keep the system's numbers.
using TCredentialType = Cardinal;
constexpr TCredentialType CRED_TYPE_GENERIC = 1;
constexpr TCredentialType CRED_TYPE_DOMAIN_PASSWORD = 2;

// Stored as given; every credential here lasts until it is deleted.
enum class TCredentialPersistence : Cardinal { Session = 1, LocalMachine = 2, Enterprise = 3 };

struct ICredential : virtual IInterface {
  KX_INTERFACE_NOGUID(ICredential)
  virtual String GetApplicationName() = 0;
  virtual String GetUserName() = 0;
  virtual String GetSecret() = 0;
  virtual String GetComment() = 0;
  virtual TCredentialType GetCredentialType() = 0;
  // Type, names and comment; never the secret.
  virtual String ToString() = 0;
};

class TCredentialWrapper : public TInterfacedObject, public virtual ICredential {
 public:
  TCredentialWrapper(String applicationName, String userName, String secret, String comment,
                     TCredentialType type)
      : FApplicationName(std::move(applicationName)),
        FUserName(std::move(userName)),
        FSecret(std::move(secret)),
        FComment(std::move(comment)),
        FCredentialType(type) {}
  String GetApplicationName() override { return FApplicationName; }
  String GetUserName() override { return FUserName; }
  String GetSecret() override { return FSecret; }
  String GetComment() override { return FComment; }
  TCredentialType GetCredentialType() override { return FCredentialType; }
  String ToString() override;

 private:
  String FApplicationName, FUserName, FSecret, FComment;
  TCredentialType FCredentialType;
};

struct TCredentialManager {
  // Argument errors come first: EArgumentNilException "applicationName is required", "userName is required",
  // "secret is required"; EArgumentOutOfRangeException "The secret message has exceeded 2560 bytes." (the
  // secret as UTF-16) and "The comment message has exceeded 256 characters." (256 characters or more). A
  // store that cannot be written raises EOSError.
  static void WriteCredential(const String& applicationName, const String& userName, const String& secret,
                              TCredentialPersistence persistence);
  static void WriteCredential(const String& applicationName, const String& userName, const String& secret,
                              TCredentialPersistence persistence, TCredentialType type);
  static void WriteCredential(const String& applicationName, const String& userName, const String& secret,
                              const String& comment, TCredentialPersistence persistence);
  static void WriteCredential(const String& applicationName, const String& userName, const String& secret,
                              const String& comment, TCredentialPersistence persistence, TCredentialType type);
  // None when there is no such credential. Application names compare ignoring case.
  static Ref<ICredential> ReadCredential(const String& applicationName, TCredentialType type = CRED_TYPE_GENERIC);
  // EOSError "Element not found." when there is no such credential.
  static void DeleteCredential(const String& applicationName, TCredentialType type = CRED_TYPE_GENERIC);

  // Where the store and its key live.
  static String StoreFile();
  static String KeyFile();
};

}  // namespace Kestrix
