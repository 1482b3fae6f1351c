/*
 * Pins down how the burning actions and their options present themselves to the rest of the
 * program: category, registration order, lock ID, published properties, editor lists and stored
 * text. The tests obtain an action by its display name through NewAction and reach the class
 * behind the interface with GetObjectImplmentation and a dynamic_cast. No action is run here; only
 * metadata and the serialized form are examined. The expected values are literals, so a rename or
 * a reordering on the action side has to be matched here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Core/Actions/Kestrix.Core.Actions.Service.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Options/Kestrix.Core.Options.Interfaces.h"
#include "Core/Serialization/Kestrix.Core.Serialization.DSL.h"
#include "RTL/Classes.h"
#include "RTL/Encoding.h"
#include "RTL/Reflection.h"
#include "ZCCDBurnerUtils.h"
#include "ZCFileTestSupport.h"

namespace ZCCDBurner::Testing {
namespace {

using namespace ZCFile::Testing;

TEST(ZCCDBurnerRegistration, TheFiveActionsAreRegisteredInOrderUnderTheirCategory) {
  Ref<ICoreActionServiceEx> service = Supports<ICoreActionServiceEx>(ActionService());
  ASSERT_TRUE(service);
  std::vector<String> registered;
  // Joining category and class name lets one comparison check membership, category and order
  // together, with entries such as "CD/DVD Burning|TZCCDBurnCDAction". The package filter keeps
  // actions of other packages out, so their presence does not matter.
  for (const auto& category : service->GetCategories())
    for (const auto& info : category->GetActions())
      if (info->GetPackage().find(u"ZCCDBurner") != String::npos)
        registered.push_back(category->GetName() + u"|" + info->GetClassName());
  EXPECT_EQ(registered, (std::vector<String>{u"CD/DVD Burning|TZCCDBurnCDAction",
                                             u"CD/DVD Burning|TZCCDCreateISOAction",
                                             u"CD/DVD Burning|TZCCDBurnISOAction",
                                             u"CD/DVD Burning|TZCCDCheckReadyAction",
                                             u"CD/DVD Burning|TZCCDEraseCDRWAction"}));
  for (const char16_t* name :
       {u"Burn CD/DVD", u"Create ISO Image", u"Burn ISO Image", u"Check CD Ready", u"Erase CD/DVD RW disc"}) {
    Ref<IZCAction> action = NewAction(name);
    ASSERT_TRUE(action);
    // The five actions must return the identical ID; one with an ID of its own fails here.
    EXPECT_EQ(dynamic_cast<TZCAction*>(action->GetObjectImplmentation())->GetObjectLockID(), u"VerodADUduvud");
  }
}

// What the editor shows of each action: the alias picked from the options, the file list hidden, and the image
// settings of Burn CD/DVD and Create ISO Image published, named and explained alike at their places.
TEST(ZCCDBurnerRegistration, TheEditorListsAndThePublishedOrderOfEachAction) {
  // Taking the getter as a member pointer lets one helper read all four editor lists. The lines
  // are copied into a vector because the TStringList ends with the call.
  auto listOf = [](const Ref<IZCAction>& action, void (TZCAction::*get)(TStrings*)) {
    TStringList list;
    (dynamic_cast<TZCAction*>(action->GetObjectImplmentation())->*get)(&list);
    std::vector<String> lines;
    for (Integer i = 0; i < list.Count(); ++i) lines.push_back(list.Strings(i));
    return lines;
  };
  // Matches a whole line exactly and says nothing about its position or the other lines in the
  // list.
  auto contains = [](const std::vector<String>& lines, const String& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  for (const char16_t* name :
       {u"Burn CD/DVD", u"Create ISO Image", u"Burn ISO Image", u"Check CD Ready", u"Erase CD/DVD RW disc"}) {
    SCOPED_TRACE(StringToUTF8(name));
    Ref<IZCAction> action = NewAction(name);
    ASSERT_TRUE(action);
    EXPECT_TRUE(contains(listOf(action, &TZCAction::GetReadOnlyProperties), u"CDBurner"));
    EXPECT_TRUE(contains(listOf(action, &TZCAction::GetHiddenProperties), u"FileListStr"));
  }
  // Published is the complete list in order, while AliasTail covers only the last lines of the
  // alias list, so aliases ahead of them are not checked.
  struct TCase {
    const char16_t* Name;
    std::vector<String> Published, AliasTail;
  } cases[] = {
      {u"Burn CD/DVD",
       {u"FileListStr", u"CDBurner", u"CloseDisc", u"TestWrite", u"JolietFS", u"UDFFS", u"EjectAfter", u"VolumeLabel",
        u"ImportSession", u"FailIfFilesMissing", u"ReportFilesAdded", u"FailIfBigImage", u"MaxImageSize",
        u"UseFileSet", u"FileSetName", u"IncludeHiddenFiles", u"BootImage", u"BurnVerificationLevel",
        u"PreserveFileDateTime"},
       {u"ImportSession=Import Session", u"FailIfFilesMissing=Fail if files missing",
        u"ReportFilesAdded=Report Files Added", u"FailIfBigImage=Fail if Image too Large",
        u"MaxImageSize=Max Image Size"}},
      {u"Create ISO Image",
       {u"FileListStr", u"JolietFS", u"UDFFS", u"VolumeLabel", u"ISOFile", u"FailIfFilesMissing", u"ReportFilesAdded",
        u"FailIfBigImage", u"MaxImageSize", u"UseFileSet", u"FileSetName", u"IncludeHiddenFiles", u"BootImage",
        u"PreserveFileDateTime"},
       {u"ISOFile=ISO Filename", u"FailIfFilesMissing=Fail if files missing", u"ReportFilesAdded=Report Files Added",
        u"FailIfBigImage=Fail if Image too Large", u"MaxImageSize=Max Image Size"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.Name));
    Ref<IZCAction> action = NewAction(c.Name);
    TClass info = ClassOf(dynamic_cast<TZCAction*>(action->GetObjectImplmentation()));
    ASSERT_TRUE(info);
    std::vector<String> published;
    // An added, dropped or moved property fails the comparison, not just a renamed one.
    for (const auto& p : info->DeclaredProperties()) published.push_back(p->Name());
    EXPECT_EQ(published, c.Published);
    const std::vector<String> aliases = listOf(action, &TZCAction::GetPropertyAlias);
    // Guards the iterator arithmetic below: with five expected aliases and a shorter list, the
    // start would fall before begin(). With twelve aliases, entries 7 to 11 are compared.
    ASSERT_GE(aliases.size(), c.AliasTail.size());
    EXPECT_EQ(std::vector<String>(aliases.end() - static_cast<long>(c.AliasTail.size()), aliases.end()), c.AliasTail);
    const std::vector<String> help = listOf(action, &TZCAction::GetPropertyHelp);
    // Must stop the test, since back() on an empty vector is undefined.
    ASSERT_FALSE(help.empty());
    EXPECT_EQ(help.back(), u"MaxImageSize=Specifies the maximum size of the image in MegaBytes (MB)");
  }
}

// The options object has to answer to both interfaces: it is fetched as IZCCDOptions and then
// queried for IZCOptionsObject.
TEST(ZCCDBurnerRegistration, TheOptionObjectIsRegisteredWithItsIdentity) {
  Ref<IZCCDOptions> options = CDOptions();
  ASSERT_TRUE(options);
  Ref<IZCOptionsObject> object = Supports<IZCOptionsObject>(options.get());
  ASSERT_TRUE(object);
  EXPECT_EQ(object->GetOptionKey(), u"CDBurning");
  EXPECT_EQ(object->GetOptionType(), ktMachine);
  EXPECT_EQ(object->GetOptionsName(), u"CD/DVD Burning");
  EXPECT_EQ(object->GetOptionsCategory(), u"Other");
}

// Copies the bytes with an explicit size, so no terminator is needed, and the string outlives the
// local stream.
std::string WriteDSL(const Ref<IZCProject>& project) {
  TMemoryStream stream;
  TDSLWriterFactory::CreateWriter()->WriteToStream(project, stream, TEncoding::UTF8());
  return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
}

// Compares text with text, not object with object, so a setting that the writer leaves out would
// go unnoticed.
TEST(ZCCDBurnerRegistration, AProjectOfAllFiveActionsRoundTripsThroughTheTextFormat) {
  Ref<IZCProject> project = TCoreIoC::Resolve<IZCProject>();
  struct TCase {
    const char16_t* Name;
    const char* StoredId;
    const char16_t* Property;
    const char16_t* Value;
  };
  const TCase cases[] = {
      {u"Burn CD/DVD", "action.burner.burn", u"BurnVerificationLevel", u"Full"},
      {u"Create ISO Image", "action.iso.create", u"VolumeLabel", u"LABEL"},
      {u"Burn ISO Image", "action.burner.burniso", u"ISOFile", u"/tmp/x.iso"},
      {u"Check CD Ready", "action.burner.checkready", u"Action2", u"cdatWait60sec"},
      {u"Erase CD/DVD RW disc", "action.cd-dvd.erase", u"QuickErase", u"False"},
  };
  for (const TCase& c : cases) {
    Ref<IZCAction> action = NewAction(c.Name);
    Set(action, c.Property, c.Value);
    // Gives the action a place in the project's first list, which is what brings it into the text
    // written below.
    action->SetParent(project->GetActionLists()->GetListByIndex(0)->GetRootAction());
  }
  const std::string text = WriteDSL(project);
  // Without this search, a project that had lost its actions on the first write could still round
  // trip to equal text.
  for (const TCase& c : cases) EXPECT_NE(text.find(c.StoredId), std::string::npos) << c.StoredId << text;
  TMemoryStream stream;
  stream.WriteBuffer(text.data(), static_cast<Int64>(text.size()));
  // Writing leaves the position at the end of the stream, so the reader would find nothing without
  // going back to the start.
  stream.SetPosition(0);
  Ref<IZCProject> loaded;
  TDSLReaderFactory::CreateReader()->LoadFromStream(stream, loaded);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(WriteDSL(loaded), text);
}

}  // namespace
}  // namespace ZCCDBurner::Testing
