/*
 * Checks how an options service turns registered classes into one list of option objects, and how
 * that list moves values to and from the user and machine INI files. The tests register classes,
 * fetch the list, change objects through typed references and compare exact file bytes or the
 * message of the save error. SaveOptions takes two flags: the first forces the save past failures,
 * the second adds the version stamp. Values are loaded when an object joins the list, so files a
 * test depends on are written before that point.
 */
#include "Core/Options/Kestrix.Core.Options.Logging.h"
#include "OptionsTestSupport.h"
#include "RTL/Reflection.h"

namespace Kestrix {
namespace {

namespace fs = std::filesystem;
using Testing::TBrokenOptions;
using Testing::TMachineProbeOptions;
using Testing::TProbeOptions;

using OptionsList = Testing::OptionsTest;

TEST_F(OptionsList, AClassRegisteredTwiceHasOneRecordAndOneObject) {
  Register<TProbeOptions>(u"PROBEBMP");
  Register<TProbeOptions>(u"OTHER");
  ASSERT_EQ(1, service->GetOptionInfoCount());
  const TOptionInfo* info = service->GetOptionInfo(0);
  EXPECT_EQ(u"Tests\\Probe", info->Name);
  EXPECT_EQ(u"Tests", info->Category);
  // The first registration wins: the bitmap name OTHER from the second call is dropped along with
  // its record.
  EXPECT_EQ(u"PROBEBMP", info->BitmapName);
  EXPECT_EQ(nullptr, info->Bitmap);
  EXPECT_EQ(u"probe test", info->SearchKeyWords);
  EXPECT_EQ(ktMachine, info->OptionType);  // what the record says; the object knows better
  EXPECT_EQ(u"", info->OptionTypeID);
  // An index past the end or below zero gives null rather than an exception.
  EXPECT_EQ(nullptr, service->GetOptionInfo(1));
  EXPECT_EQ(nullptr, service->GetOptionInfo(-1));
  Ref<IZCOptionsList> list = service->OptionsList();
  EXPECT_EQ(1, list->GetCount());
  EXPECT_EQ(list.get(), service->OptionsList().get());
  EXPECT_EQ(info, service->FindOptionInfo(list->GetOptionsObjectByIndex(0)));
  EXPECT_EQ(nullptr, list->GetOptionsObjectByIndex(1));
}

TEST_F(OptionsList, PagesJoinTheRegistrationOfTheirClassOrObject) {
  Register<TProbeOptions>();
  const TClass a = ClassInfo<TObject>(), b = ClassInfo<TInterfacedObject>();
  service->RegisterOptionPages(OptionsClassOf<TProbeOptions>(), {a});
  service->RegisterObjectOptionPages(service->LookupOptionsObject(u"Tests", u"Probe"), {b, a});
  service->RegisterOptionPages(OptionsClassOf<TBrokenOptions>(), {b});  // not registered: nothing
  const TOptionInfo* info = service->GetOptionInfo(0);
  EXPECT_EQ(3, info->GetPageClassCount());
  // Pages are appended in call order and repeats are kept: a by class, then b and a by object,
  // which makes three entries.
  EXPECT_EQ((TOptionPages{a, b, a}), info->FPageClasses);
  EXPECT_EQ(1, service->GetOptionInfoCount());
}

TEST_F(OptionsList, ObjectsAreFoundByKeyScriptNameOrPartOfTheirSection) {
  Register<TProbeOptions>();
  Register<TZCLogOptions>();
  Register<TMachineProbeOptions>();
  // Case is ignored, and a fragment may span the separator: s\P is found inside Tests\Probe.
  // MACHINE PROBE is no part of Tests\Machine, so that row depends on the script name.
  const struct {
    const char16_t* name;
    const char16_t* found;  // the option key, or empty for none
  } finds[] = {
      {u"Probe", u"Tests\\Probe"},
      {u"MACHINE PROBE", u"Tests\\Machine"},
      {u"logging", u"Lumacron\\Logging"},  // no script name "logging": part of the key
      {u"machine", u"Tests\\Machine"},
      {u"s\\P", u"Tests\\Probe"},
      {u"Tests.Probe", u""},  // the name is text, not a pattern
      {u"Nothing", u""},
  };
  for (const auto& f : finds) {
    Ref<IZCOptionsObject> o = service->FindOptionsObject(f.name);
    EXPECT_EQ(f.found, o ? o->GetOptionKey() : String()) << ToUTF8(f.name);
  }
  EXPECT_EQ(u"Tests\\Probe", service->LookupOptionsObject(u"TESTS", u"probe")->GetOptionKey());
  // Logging is registered, but under Lumacron, so the category Tests must not find it.
  EXPECT_EQ(nullptr, service->LookupOptionsObject(u"Tests", u"Logging"));
}

TEST_F(OptionsList, SavedValuesLoadBackAndTheModifiedFlagFollowsTheSetters) {
  Register<TProbeOptions>();
  Register<TMachineProbeOptions>();
  Ref<IZCOptionsList> list = service->OptionsList();
  EXPECT_EQ(u"default", Object<TProbeOptions>()->Value());
  EXPECT_FALSE(list->IsModified());
  // Storing the value already held is no change, so the flag stays clear.
  Object<TProbeOptions>()->SetValue(u"default");
  EXPECT_FALSE(list->IsModified());
  Object<TProbeOptions>()->SetValue(u"two\r\nlines");
  Object<TMachineProbeOptions>()->SetValue(u"machine");
  EXPECT_TRUE(list->IsModified());
  list->SaveOptions(false, false);
  EXPECT_FALSE(list->IsModified());
  // The line break is written as a mark because an INI value has to fit on one line.
  EXPECT_EQ(Testing::OptionsTest::Bom() + "[Tests\\Probe]\r\nValue=two{[CRLF]}lines\r\n",
            Testing::ReadFileBytes(UserFile()));
  EXPECT_EQ(Testing::OptionsTest::Bom() + "[Tests\\Machine]\r\nValue=machine\r\n",
            Testing::ReadFileBytes(MachineFile()));

  // Another process's service reads them back from the files.
  const pid_t child = Testing::SpawnChild([&] {
    auto other = Make<TOptionsService>();
    other->RegisterOptionsClass(OptionsClassOf<TProbeOptions>(), u"");
    other->RegisterOptionsClass(OptionsClassOf<TMachineProbeOptions>(), u"");
    auto* probe = dynamic_cast<TProbeOptions*>(other->LookupOptionsObject(u"Tests", u"Probe").get());
    // The lookup name is Machine Probe although the file section is Tests\Machine; name and key
    // are separate.
    auto* machine = dynamic_cast<TMachineProbeOptions*>(other->LookupOptionsObject(u"Tests", u"Machine Probe").get());
    return probe->Value() == u"two\r\nlines" && machine->Value() == u"machine";
  });
  EXPECT_EQ(0, Testing::WaitChild(child));
}

// A registration made once the list exists joins it, loaded from the files on its own; the other objects keep
// what was changed and not yet saved.
TEST_F(OptionsList, ARegistrationAfterTheListWasBuiltJoinsIt) {
  // The stored value must be on disk before the class is registered below, since joining the list
  // is what loads it.
  WriteMachineFile("[Tests\\Machine]\r\nValue=stored\r\n");
  Register<TProbeOptions>();
  Ref<IZCOptionsList> list = service->OptionsList();
  Ref<TProbeOptions> probe = Object<TProbeOptions>();
  probe->SetValue(u"unsaved");
  Register<TMachineProbeOptions>();
  EXPECT_EQ(list.get(), service->OptionsList().get());
  ASSERT_EQ(2, list->GetCount());
  // The same pointers show that the list was extended in place; a rebuild would have replaced the
  // probe and lost its unsaved text.
  EXPECT_EQ(probe.get(), Object<TProbeOptions>().get());
  EXPECT_EQ(u"unsaved", probe->Value());
  EXPECT_TRUE(probe->IsModified());
  EXPECT_EQ(u"stored", Object<TMachineProbeOptions>()->Value());
  EXPECT_FALSE(Object<TMachineProbeOptions>()->IsModified());
}

TEST_F(OptionsList, AResetListLosesItsUnsavedChangesAndIsNoLongerSaved) {
  Register<TProbeOptions>();
  // The old list is held in a reference across the reset. That keeps it alive for the count below,
  // and its address cannot be reused by the new list, which keeps the pointer comparison
  // meaningful.
  Ref<IZCOptionsList> old = service->OptionsList();
  Ref<TProbeOptions> oldProbe = Object<TProbeOptions>();
  oldProbe->SetValue(u"unsaved");
  service->ResetRegisteredOptionsList();
  EXPECT_EQ(0, old->GetCount());
  EXPECT_NE(old.get(), service->OptionsList().get());
  EXPECT_EQ(u"default", Object<TProbeOptions>()->Value());
  service->OptionsList()->SaveOptions(false, false);
  // The new object writes its default even though nothing was changed, and the text set on the old
  // object does not appear.
  EXPECT_EQ(Testing::OptionsTest::Bom() + "[Tests\\Probe]\r\nValue=default\r\n", Testing::ReadFileBytes(UserFile()));
}

// The failure is listed and the loop goes on; the object's half-written section does not reach the file.
TEST_F(OptionsList, AUserOptionThatFailsToSaveKeepsItsOldSection) {
  WriteUserFile("[Tests\\Broken]\r\nFirst=old\r\nSecond=old\r\n");
  Register<TBrokenOptions>();
  Register<TProbeOptions>();
  Register<TMachineProbeOptions>();
  Ref<IZCOptionsList> list = service->OptionsList();
  Object<TProbeOptions>()->SetValue(u"saved");
  EXPECT_EQ(u"\r\nThe following options could not be saved: \r\nBroken (failed writing to Lumacron User INI)",
            Testing::MessageOf([&] { list->SaveOptions(false, false); }));
  // Broken is registered first, so the saved Probe section and the machine file below show that
  // the save carried on after the failure.
  EXPECT_EQ(Testing::OptionsTest::Bom() +
                "[Tests\\Broken]\r\nFirst=old\r\nSecond=old\r\n[Tests\\Probe]\r\nValue=saved\r\n",
            Testing::ReadFileBytes(UserFile()));
  EXPECT_EQ(Testing::OptionsTest::Bom() + "[Tests\\Machine]\r\nValue=default\r\n",
            Testing::ReadFileBytes(MachineFile()));
  // Forced, the same failure is not raised.
  EXPECT_NO_THROW(list->SaveOptions(true, false));
}

// The machine options are skipped and named; the user options are written all the same. A machine file
// without write permission is read-only for root too.
TEST_F(OptionsList, AReadOnlyMachineFileSkipsTheMachineOptions) {
  const std::string machine = Testing::OptionsTest::Bom() + "[Lumacron\\Logging]\r\nLogHistoryCount=7\r\n";
  WriteFile(MachineFile(), machine);
  fs::permissions(MachineFile(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  Register<TProbeOptions>();
  Register<TZCLogOptions>();
  Ref<IZCOptionsList> list = service->OptionsList();
  Object<TProbeOptions>()->SetValue(u"saved");
  // The file says 7 and the object 9, so the bytes compared below tell whether a skipped option
  // was written anyway.
  Object<TZCLogOptions>()->SetLogHistoryCount(9);
  EXPECT_EQ(u"\r\nThe following options could not be saved: \r\nLogging (failed writing to Lumacron INI)",
            Testing::MessageOf([&] { list->SaveOptions(false, false); }));
  EXPECT_EQ(machine, Testing::ReadFileBytes(MachineFile()));
  EXPECT_EQ(Testing::OptionsTest::Bom() + "[Tests\\Probe]\r\nValue=saved\r\n", Testing::ReadFileBytes(UserFile()));
  // Forced, the write is tried; the folder allows the file to be replaced.
  list->SaveOptions(true, false);
  EXPECT_NE(std::string::npos, Testing::ReadFileBytes(MachineFile()).find("LogHistoryCount=9\r\n"));
}

TEST_F(OptionsList, TheVersionStampGoesIntoTheMachineFile) {
  Register<TProbeOptions>();
  service->OptionsList()->SaveOptions(false, true);
  // With no machine option registered, the stamp is the whole content of the machine file.
  EXPECT_EQ(Testing::OptionsTest::Bom() + "[Zelcor]\r\nZCVersion=7.0.0.2101\r\n", Testing::ReadFileBytes(MachineFile()));
}

}  // namespace
}  // namespace Kestrix
