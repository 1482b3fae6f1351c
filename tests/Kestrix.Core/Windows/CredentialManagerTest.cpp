/*
 * Checks the credential store and the functions that classify logon errors. Each store test runs
 * against a temporary folder named by an environment variable, so it begins with no credentials
 * and leaves the user's own alone. The tests go through the static TCredentialManager calls, then
 * look at the store and key files directly for permissions, readable secrets and damage. Failures
 * are compared as exception class plus message. The CredApi test needs no fixture, as it only
 * passes in numbers.
 */
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "TestSupport.h"
#include "Windows/Kestrix.Windows.CredentialManager.h"

namespace Kestrix {
namespace {

class CredentialManager : public ::testing::Test {
 protected:
  // Must run before the first store call of a test, since the variable decides where the store and
  // key files go. FEnv is declared after FHome and is therefore destroyed before it.
  void SetUp() override { FEnv.Set("LUMACRON_APPDATA", FHome.Str()); }
  Testing::TempDir FHome;
  Testing::TScopedEnv FEnv;
};

using Testing::MessageOf;
using enum Testing::TMessageForm;

// Reads the file as raw bytes. A file that can't be opened gives an empty string, not an error.
std::string FileBytes(const String& name) {
  std::ifstream in(ToUTF8(name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(CredentialManager, WriteReadDelete) {
  // Reading an unknown name gives an empty reference, whereas deleting one raises an exception.
  EXPECT_FALSE(TCredentialManager::ReadCredential(u"Lumacron:build"));
  TCredentialManager::WriteCredential(u"Lumacron:build", u"builder", u"S3cret \u00e4", u"nightly",
                                      TCredentialPersistence::LocalMachine);
  // Lookup ignores case, but the credential keeps the name as it was written.
  Ref<ICredential> c = TCredentialManager::ReadCredential(u"LUMACRON:BUILD");
  ASSERT_TRUE(c);
  EXPECT_EQ(u"Lumacron:build", c->GetApplicationName());
  EXPECT_EQ(u"builder", c->GetUserName());
  EXPECT_EQ(u"S3cret \u00e4", c->GetSecret());
  EXPECT_EQ(u"nightly", c->GetComment());
  EXPECT_EQ(CRED_TYPE_GENERIC, c->GetCredentialType());
  // The text form carries everything except the secret, so it shows no password when printed.
  EXPECT_EQ(u"CredentialType: 1, ApplicationName: Lumacron:build, UserName: builder, Comment: nightly", c->ToString());

  // Types are apart; writing again replaces.
  EXPECT_FALSE(TCredentialManager::ReadCredential(u"Lumacron:build", CRED_TYPE_DOMAIN_PASSWORD));
  // Replacing covers the whole record: this overload takes no comment, and the earlier "nightly"
  // is gone afterwards.
  TCredentialManager::WriteCredential(u"Lumacron:build", u"other", u"new", TCredentialPersistence::Session);
  EXPECT_EQ(u"new", TCredentialManager::ReadCredential(u"Lumacron:build")->GetSecret());
  EXPECT_EQ(u"", TCredentialManager::ReadCredential(u"Lumacron:build")->GetComment());

  TCredentialManager::DeleteCredential(u"lumacron:Build");
  EXPECT_FALSE(TCredentialManager::ReadCredential(u"Lumacron:build"));
  EXPECT_EQ(u"EOSError: Element not found.",
            MessageOf([] { TCredentialManager::DeleteCredential(u"Lumacron:build"); }, ClassAndMessage));
  EXPECT_EQ(u"EArgumentNilException: applicationName is required",
            MessageOf([] { TCredentialManager::DeleteCredential(u""); }, ClassAndMessage));
}

TEST_F(CredentialManager, SecretsAreEncryptedInPrivateFiles) {
  TCredentialManager::WriteCredential(u"App", u"user", u"VerySecretValue", TCredentialPersistence::LocalMachine);
  for (const String& f : {TCredentialManager::StoreFile(), TCredentialManager::KeyFile()}) {
    struct stat st;
    ASSERT_EQ(0, ::stat(ToUTF8(f).c_str(), &st)) << ToUTF8(f);
    // Exactly read and write for the owner, with nothing for group or others.
    EXPECT_EQ(0600u, st.st_mode & 0777) << ToUTF8(f);
  }
  const std::string bytes = FileBytes(TCredentialManager::StoreFile());
  // The secret is searched for in two forms: as UTF-16 little-endian, where each ASCII character
  // is followed by a zero byte, and as plain bytes. The stat check above has already shown that
  // the file exists, so an empty read for want of a file can't pass.
  std::string utf16;
  for (char c : std::string("VerySecretValue")) {
    utf16 += c;
    utf16 += '\0';
  }
  EXPECT_EQ(std::string::npos, bytes.find(utf16));
  EXPECT_EQ(std::string::npos, bytes.find("VerySecretValue"));
  EXPECT_EQ(32u, FileBytes(TCredentialManager::KeyFile()).size());

  // Files and folder that others could read are made private again by the next write.
  ::chmod(ToUTF8(TCredentialManager::KeyFile()).c_str(), 0644);
  ::chmod(ToUTF8(TCredentialManager::StoreFile()).c_str(), 0644);
  // The folder is whatever precedes the last slash of the store's path.
  const std::string store = ToUTF8(TCredentialManager::StoreFile());
  const std::string folder = store.substr(0, store.rfind('/'));
  ::chmod(folder.c_str(), 0755);
  TCredentialManager::WriteCredential(u"App", u"user", u"VerySecretValue", TCredentialPersistence::LocalMachine);
  for (const std::string& f : {store, ToUTF8(TCredentialManager::KeyFile()), folder}) {
    struct stat st;
    ASSERT_EQ(0, ::stat(f.c_str(), &st)) << f;
    // Tests only the group and other bits, because the folder, unlike the files, also needs its
    // owner's execute bit.
    EXPECT_EQ(0u, st.st_mode & 077) << f;
  }

  // Another key cannot open the secret.
  std::ofstream(ToUTF8(TCredentialManager::KeyFile()), std::ios::binary | std::ios::trunc) << std::string(32, 'k');
  // The replacement key is again 32 bytes long, so the length alone gives no reason to refuse it.
  // Reading has to throw rather than return a wrongly decrypted secret.
  EXPECT_THROW(TCredentialManager::ReadCredential(u"App"), EOSError);
}

TEST_F(CredentialManager, ArgumentChecksComeFirstAndInOrder) {
  const auto p = TCredentialPersistence::LocalMachine;
  // The first cases break several rules at once, and the message shows which check came first:
  // application name, then user name, then secret. The size limits are one step over: 1281
  // characters at 2 bytes each make 2562 bytes against 2560, and the comment has 256 characters
  // where 255 is the most accepted.
  const std::pair<std::function<void()>, const char16_t*> cases[] = {
      {[&] { TCredentialManager::WriteCredential(u"", u"", u"", p); },
       u"EArgumentNilException: applicationName is required"},
      {[&] { TCredentialManager::WriteCredential(u"a", u"", u"", p); }, u"EArgumentNilException: userName is required"},
      {[&] { TCredentialManager::WriteCredential(u"a", u"u", u"", p); }, u"EArgumentNilException: secret is required"},
      {[&] { TCredentialManager::WriteCredential(u"a", u"u", String(1281, u'x'), p); },
       u"EArgumentOutOfRangeException: The secret message has exceeded 2560 bytes."},
      {[&] { TCredentialManager::WriteCredential(u"a", u"u", u"s", String(256, u'c'), p); },
       u"EArgumentOutOfRangeException: The comment message has exceeded 256 characters."},
  };
  for (const auto& [call, expected] : cases) EXPECT_EQ(expected, MessageOf(call, ClassAndMessage));
  EXPECT_FALSE(std::filesystem::exists(ToUTF8(TCredentialManager::StoreFile())));  // nothing was written

  // The largest sizes still accepted, 1280 characters being exactly 2560 bytes. They must come
  // back uncut.
  TCredentialManager::WriteCredential(u"a", u"u", String(1280, u'x'), String(255, u'c'), p, CRED_TYPE_DOMAIN_PASSWORD);
  Ref<ICredential> c = TCredentialManager::ReadCredential(u"a", CRED_TYPE_DOMAIN_PASSWORD);
  ASSERT_TRUE(c);
  EXPECT_EQ(1280u, c->GetSecret().size());
  EXPECT_EQ(255u, c->GetComment().size());
  EXPECT_EQ(String::npos, c->ToString().find(u"xxxx"));
}

}  // namespace
}  // namespace Kestrix

#include "Windows/Kestrix.Windows.CredApi.h"

namespace Kestrix {
namespace {

// An error may arrive as a plain Win32 code, as that code wrapped in an HRESULT, as an NT status,
// or as an NT status with the NT flag. For example, 0x8007052E carries 0x052E, which is 1326, in
// its low word, and the flag 0x10000000 turns 0xC000006D into 0xD000006D.
TEST(CredApi, ClassifiesPlainAndResultForms) {
  EXPECT_TRUE(CREDUIP_IS_USER_PASSWORD_ERROR(1326));
  EXPECT_TRUE(CREDUIP_IS_USER_PASSWORD_ERROR(0x8007052Eu));  // the Win32 code as a result
  EXPECT_TRUE(CREDUIP_IS_USER_PASSWORD_ERROR(0xC000006Du));
  EXPECT_TRUE(CREDUIP_IS_USER_PASSWORD_ERROR(0xD000006Du));  // the NT status with the NT flag
  EXPECT_FALSE(CREDUIP_IS_USER_PASSWORD_ERROR(2));
  EXPECT_TRUE(CREDUIP_IS_EXPIRED_ERROR(HResultFromWin32(1907)));
  EXPECT_TRUE(CREDUIP_IS_DOWNGRADE_ERROR(0xC0000388u));
  EXPECT_TRUE(CREDUI_IS_AUTHENTICATION_ERROR(1330));
  // The same code falls into different groups: 1909 is no authentication error, yet it belongs to
  // those for which prompting again is ruled out.
  EXPECT_FALSE(CREDUI_IS_AUTHENTICATION_ERROR(1909));
  EXPECT_TRUE(CREDUI_NO_PROMPT_AUTHENTICATION_ERROR(1909));
  EXPECT_TRUE(CREDUI_NO_PROMPT_AUTHENTICATION_ERROR(HResultFromNT(0xC0000072u)));
  EXPECT_FALSE(CREDUI_NO_PROMPT_AUTHENTICATION_ERROR(0));
}

TEST_F(CredentialManager, ADamagedStoreIsAnErrorNamingItsFile) {
  // Writes a valid credential first, so the store and key exist and only the store's content is
  // then spoiled.
  TCredentialManager::WriteCredential(u"App", u"user", u"secret", TCredentialPersistence::LocalMachine);
  Testing::WriteFileBytes(ToUTF8(TCredentialManager::StoreFile()), std::string(8192, 'x'));
  const String expected = u"EOSError: file is not a database (database \"" + TCredentialManager::StoreFile() + u"\")";
  EXPECT_EQ(expected, MessageOf([] { TCredentialManager::ReadCredential(u"App"); }, ClassAndMessage));
  // Writing must fail as well, and not quietly replace the damaged store with a new one.
  EXPECT_EQ(expected, MessageOf([] {
              TCredentialManager::WriteCredential(u"App", u"user", u"secret", TCredentialPersistence::LocalMachine);
            }, ClassAndMessage));
  EXPECT_EQ(expected, MessageOf([] { TCredentialManager::DeleteCredential(u"App"); }, ClassAndMessage));
}

}  // namespace
}  // namespace Kestrix
