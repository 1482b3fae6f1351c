/*
 * Exercises the action that encrypts an action package, from validation through a run to saving it
 * in a project. The fixture builds the action with its three inputs, and the tests read the result
 * back through the ordinary package loader or project reader instead of looking into the encrypted
 * bytes. Runs that fail must leave the output path as it was.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.PackageDef.h"
#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.Service.h"
#include "Core/Project/Kestrix.Core.Project.Utils.h"
#include "Core/Validation/Kestrix.Core.Validation.ErrorList.h"
#include "RTL/Encoding.h"
#include "ZCProfessionalTestSupport.h"

namespace ZCProfessional::Testing {
namespace {

class ZCEncryptPackage : public TProfessionalTest {
 protected:
  static String Package() { return FromUTF8(std::string(LUMACRON_FIXTURES) + "/packages/handwritten.pkg"); }
  Ref<IZCAction> Encrypt(const String& input, const String& output, const String& password = u"pw") {
    return Action(u"Encrypt ActionPackage",
                  {{u"ActionPackageFile", input}, {u"OutputEncryptedFile", output}, {u"PWDCookie", password}});
  }
  // Validates the object behind the interface and expects it to report failure, so this suits only
  // actions with at least one error. The lines keep the order in which they were recorded, each as
  // a name, an equals sign and the message.
  static std::vector<String> Errors(const Ref<IZCAction>& action) {
    Ref<IZCActionValidationError> errors = Make<TZCActionValidationError>(u"a", u"encrypt", u"l", u"Default", 0);
    EXPECT_FALSE(dynamic_cast<TZCAction*>(action->GetObjectImplmentation())->Validate(errors));
    std::vector<String> lines;
    for (Integer i = 0; i < errors->GetErrors()->Count(); ++i) lines.push_back((*errors->GetErrors())[i]);
    return lines;
  }
};

TEST_F(ZCEncryptPackage, ValidationNamesEveryMissingInput) {
  EXPECT_EQ((std::vector<String>{u"ActionPackageFile=ActionPackageFile has not been set",
                                 u"Password=Password has not been set",
                                 u"OutputEncryptedFile=OutputEncryptedFile has not been set"}),
            Errors(Action(u"Encrypt ActionPackage", {})));
  // An empty password counts as not set. The two file names are accepted although the test creates
  // neither file, so validation asks only whether they are given.
  EXPECT_EQ((std::vector<String>{u"Password=Password has not been set"}), Errors(Encrypt(u"a.pkg", u"b.pkgx", u"")));
}

TEST_F(ZCEncryptPackage, ThePackageIsEncryptedAndReadsBack) {
  ASSERT_TRUE(Run(Encrypt(Package(), P("out.pkgx")))) << ToUTF8(Messages().back());
  EXPECT_TRUE(Logged(u"Success: ActionPackage encrypted to: " + P("out.pkgx")));
  // The package name must not stand in the output as plain text; loading the file below shows that
  // it is still there in encrypted form.
  EXPECT_EQ(std::string::npos, Read("out.pkgx").find("Hand Made"));
  Ref<IZCUserActionPackageDef> back = TCustomActionPackageDef::NewActionPackageDef(String());
  String error;
  ASSERT_TRUE(back->LoadFromFile(P("out.pkgx"), error)) << ToUTF8(error);
  EXPECT_EQ(u"Hand Made", back->GetName());
}

TEST_F(ZCEncryptPackage, AReadOnlyOutputIsKept) {
  Write("out.pkgx", "old", 0444);
  EXPECT_FALSE(Run(Encrypt(Package(), P("out.pkgx"))));
  // The first "Error: " is the status tag put before each logged text, the second belongs to the
  // message itself.
  EXPECT_TRUE(Logged(u"Error: Error: Cannot overwrite read only file!"));
  EXPECT_EQ("old", Read("out.pkgx"));
}

TEST_F(ZCEncryptPackage, AMissingPackageIsAnErrorAndWritesNothing) {
  EXPECT_FALSE(Run(Encrypt(P("none.pkg"), P("out.pkgx"))));
  EXPECT_TRUE(Logged(u"Error: Error loading action package: " + P("none.pkg") + u"\r\nFile not found"));
  EXPECT_FALSE(Exists("out.pkgx"));
}

TEST_F(ZCEncryptPackage, PackageVersionZeroReadsAsEighty) {
  // Zero is replaced by 80 on reading, while another number such as 72 comes back unchanged.
  Ref<IZCAction> a = Action(u"Encrypt ActionPackage", {{u"PackageVersion", u"0"}});
  EXPECT_EQ(u"80", Get(a, u"PackageVersion"));
  Set(a, u"PackageVersion", u"72");
  EXPECT_EQ(u"72", Get(a, u"PackageVersion"));
}

TEST_F(ZCEncryptPackage, TheProjectStoresThePasswordEncryptedAndReadsItBack) {
  Write("plain.lmp5",
        "project\nbegin\n  name = P\n  target\n  begin\n    name = Default\n    rootaction\n    begin\n"
        "      action.ostinel.package.encrypt\n      begin\n        actionpackagefile = \"a.pkg\"\n"
        "        pwdcookie = \"S3cretPass\"\n      end\n    end\n  end\nend\n");
  // A password stored in plain text still loads.
  Ref<IZCProject> project = TProjectReaderFactory::CreateReader(P("plain.lmp5"))->LoadFromFile(P("plain.lmp5"));
  ASSERT_TRUE(project);
  Ref<IZCAction> action = project->GetActionLists()->GetListByName(u"Default")->GetRootAction()->GetChildAction(0);
  Set(action, u"PWDCookie", u"S3cretPass");
  ASSERT_TRUE(TProjectWriterFactory::CreateWriter(P("saved.lmp5"))->WriteToFile(project, P("saved.lmp5"), TEncoding::UTF8()));
  const std::string saved = Read("saved.lmp5");
  // The two searches belong together: the password text must be gone, yet its property must still
  // be written, so a writer that simply dropped the password would not pass.
  EXPECT_EQ(std::string::npos, saved.find("S3cretPass"));
  EXPECT_NE(std::string::npos, saved.find("pwdcookie")) << saved;
  // A second project object is loaded from the saved file, so the password compared below comes
  // from the disk and not from the object that was written.
  Ref<IZCProject> back = TProjectReaderFactory::CreateReader(P("saved.lmp5"))->LoadFromFile(P("saved.lmp5"));
  Ref<IZCAction> reread = back->GetActionLists()->GetListByName(u"Default")->GetRootAction()->GetChildAction(0);
  EXPECT_EQ(u"S3cretPass", Get(reread, u"PWDCookie"));
}

}  // namespace
}  // namespace ZCProfessional::Testing
