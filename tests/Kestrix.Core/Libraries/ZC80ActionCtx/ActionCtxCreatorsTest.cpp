/*
 * Checks the action context objects from both sides: as C++ callers hold them, through typed
 * interfaces, and as scripts reach them, by member name through IDispatch. Objects come from a
 * class's Create or from CreateComObject with a class id and an interface id. A scripted call
 * looks the name up, invokes the id it got and turns a reported exception back into a C++ one, so
 * both routes can be compared by result and by message. The id tables are checked against fixed
 * counts, and the dispatch ids against the position of each name. Each test makes its own objects,
 * so the tests can run in any order.
 */
#include "Libraries/ZC80ActionCtx/ZC80ActionCtx_TLB.h"

#include <fstream>
#include <functional>

#include "Core/CommandLine/Kestrix.Core.CommandLine.Builder.h"
#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.DispatchBase.h"
#include "Libraries/ZC80ActionCtx/ZC80ActionCtx.h"
#include "RTL/ComObj.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

using Testing::MessageOf;

TEST(ActionCtxCreators, StringsAndPropertyStoreAreMadeInProcess) {
  Ref<IStringsObject> strings = CoStringsImpl::Create();
  ASSERT_NE(nullptr, strings);
  strings->Add(u"one");
  EXPECT_EQ(1, strings->Get_Count());
  Ref<IPropertyStore> store = CoPropertyStoreImpl::Create();
  ASSERT_NE(nullptr, store);
  EXPECT_EQ(0, store->Get_Count());
  // Each call makes a new object.
  EXPECT_NE(strings, CoStringsImpl::Create());
}

// No machine serves any class remotely.
TEST(ActionCtxCreators, RemoteCreationIsNotRegistered) {
  // The creators belong to different classes, so each call is wrapped in a std::function that
  // drops the returned object. Message holds only the end of the expected text, the class name and
  // its id; the check puts the common beginning in front.
  struct Case {
    const char* Name;
    std::function<void()> Create;
    String Message;
  } cases[] = {
      {"remote strings", [] { CoStringsImpl::CreateRemote(u"buildhost"); },
       u"CoStringsImpl {498847E7-2A06-401A-BB1B-AD7A15C4C65C}"},
      {"remote execute context", [] { CoCustomActionExecuteContext::CreateRemote(u"buildhost"); },
       u"CoCustomActionExecuteContext {54A2BA0F-9716-4E52-BDDB-A4B81146746A}"},
      {"remote argument", [] { CoArgument::CreateRemote(u""); }, u"CoArgument {B13D33CE-C02C-474A-9FFA-97A8378AD132}"},
      {"remote mailbox", [] { CoCustomActionMailbox::CreateRemote(u"buildhost"); },
       u"CoCustomActionMailbox {2C4AA769-7903-4392-A263-B5F43435DE05}"},
  };
  for (const auto& c : cases) {
    try {
      c.Create();
      // ADD_FAILURE does not stop the test, so the cases after a creator that raised nothing still
      // run. An exception of a type other than EOleSysError is not caught here and ends the test.
      ADD_FAILURE() << c.Name << ": nothing raised";
    } catch (const EOleSysError& e) {
      EXPECT_EQ(u"Class not registered: " + c.Message, e.Message()) << c.Name;
      EXPECT_EQ(REGDB_E_CLASSNOTREG, e.ErrorCode) << c.Name;
    }
  }
}

// The tables list every interface and class once, with its own id.
TEST(ActionCtxCreators, TablesHoldDistinctIds) {
  // The ids of all three tables go into one list, so a class that shares its id with an interface
  // is found as well as a repeat within one table.
  std::vector<TGUID> ids;
  for (const auto& i : cCustomActionInterfaces) ids.push_back(i.IID);
  for (const auto& i : cActionCtxInterfaces) ids.push_back(i.IID);
  for (const auto& c : cActionCtxCoClasses) ids.push_back(c.CLSID);
  // A fixed total of 57: a row added to or taken from any of the tables must be matched here.
  EXPECT_EQ(36u + 7u + 14u, ids.size());
  // Compares each pair once by starting j after i, which is 57 * 56 / 2 = 1596 comparisons for 57
  // ids. The two numbers in a failure are positions in the joined list, counted from 0 in the
  // order the tables were appended.
  for (size_t i = 0; i < ids.size(); ++i)
    for (size_t j = i + 1; j < ids.size(); ++j) EXPECT_FALSE(ids[i] == ids[j]) << i << " " << j;
}

// Searches the two interface tables in turn and answers the operation count of the first row with
// that name. An unknown name is recorded as a failure and counts as 0, so a misspelled name in a
// case below does not pass unnoticed.
Integer OperationsOf(StringView name) {
  for (const auto& i : cCustomActionInterfaces)
    if (name == i.Name) return i.Operations;
  for (const auto& i : cActionCtxInterfaces)
    if (name == i.Name) return i.Operations;
  ADD_FAILURE() << "no interface " << ToUTF8(String(name));
  return 0;
}

// Every built-in class: made by its id as its interface, refusing another; its script names are 200 + their
// position in its interfaces, as many as the type library counts.
TEST(ActionCtxCreators, BuiltInClassesServeTheirInterfacesAndNumberTheirMembers) {
  // The order matters here and in the lists below, because a name's index gives its expected id:
  // Get_Count is 200, Get_Item 201 and LoadFromFile, the sixteenth, 215.
  const std::vector<String> strings = {u"Get_Count",     u"Get_Item", u"Set_Item",      u"Add",           u"Insert",
                                       u"Delete",        u"Clear",    u"IndexOf",       u"Get_Text",      u"Set_Text",
                                       u"Get_CommaText", u"Set_CommaText", u"Get_Names", u"Get_Values",    u"Set_Values",
                                       u"LoadFromFile"};
  // Shared by the four action contexts, and placed after each one's own names. ActionInfo is
  // therefore 218 in the execute context, which has 18 names before it, but 203 in the design-time
  // context, which has three.
  const std::vector<String> services = {u"ActionInfo", u"Properties", u"PropertySetService", u"ProjectObjectService",
                                        u"FileSetService", u"Get_IsContextValid"};
  // The 31 names run from 200 for Get_Name to 230 for Set_Encrypted. Name, type and default value
  // have a getter but no setter.
  const std::vector<String> property = {
      u"Get_Name",          u"Get_PropType",       u"Get_ValueAsString",  u"Set_ValueAsString", u"Get_Value",
      u"Set_Value",         u"Get_ValueAsInteger", u"Set_ValueAsInteger", u"Get_ValueAsBoolean", u"Set_ValueAsBoolean",
      u"Get_ValueAsFloat",  u"Set_ValueAsFloat",   u"Get_ValueAsDateTime", u"Set_ValueAsDateTime", u"Get_DefaultValue",
      u"Get_Hidden",        u"Set_Hidden",         u"Get_ReadOnly",       u"Set_ReadOnly",      u"Get_Category",
      u"Set_Category",      u"Get_Alias",          u"Set_Alias",          u"Get_Description",   u"Set_Description",
      u"Get_StringSubType", u"Set_StringSubType",  u"Get_FileFilter",     u"Set_FileFilter",    u"Get_Encrypted",
      u"Set_Encrypted"};
  // Takes the first list by value and appends to that copy, so the services list stays as it is
  // for the next context.
  auto with = [](std::vector<String> a, const std::vector<String>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    const char* Name;
    TGUID CLSID;
    // What creation is asked for, which need not be the interface the names come from: the
    // validate context is requested as ICustomActionContextBuilder, while its names are counted
    // from ICustomActionValidateContext.
    TGUID IID;
    // An interface that the class does not serve. Asking for it must raise E_NOINTERFACE, not hand
    // back an empty reference.
    TGUID WrongIID;
    std::vector<String> Members;
    Integer Operations;  // of the interfaces the members come from, less those scripts do not reach
  } cases[] = {
      {"strings", CLASS_CoStringsImpl, IID_IStringsObjectEx, IID_IFileReader, strings,
       OperationsOf(u"IStringsObject") + OperationsOf(u"IStringsObjectEx")},
      {"iterator items", CLASS_CoIteratorItemsImpl, IID_IStringsObject, IID_IPropertyStore, strings,
       OperationsOf(u"IStringsObject") + OperationsOf(u"IStringsObjectEx")},
      {"property", CLASS_CoPropertyImpl, IID_IProperty, IID_IPropertyStore, property, OperationsOf(u"IProperty")},
      {"property store", CLASS_CoPropertyStoreImpl, IID_IPropertyStoreBuilder, IID_IStringsObject,
       {u"Get_Count", u"Get_Item", u"Get_ItemByName", u"IndexOf", u"Get_ValueByName", u"Set_ValueByName",
        u"Get_ValueAsStringByName", u"Set_ValueAsStringByName", u"Get_ValueAsIntegerByName",
        u"Get_ValueAsBooleanByName", u"Get_ValueAsFloatByName", u"Get_ValueAsDateTimeByName", u"HasProperty",
        u"Get_Names", u"Get_Text", u"AssignValues", u"Clear", u"AddProperty", u"RemoveProperty"},
       OperationsOf(u"IPropertyStore") + OperationsOf(u"IPropertyStoreBuilder")},
      {"execute context", CLASS_CoCustomActionExecuteContext, IID_ICustomActionExecuteContext,
       IID_ICustomActionValidateContext,
       with({u"SendLogMessage", u"SendProgressMessage", u"ExecuteScriptEvent", u"ExpandExpression",
             u"TryExpandExpression", u"ScriptEvents", u"GetVariablesList", u"SetVariable", u"GetOptionsObject",
             u"DecryptString", u"EncryptString", u"GetVariable", u"Get_IsStopSignalled", u"StartMessageGroup",
             u"EndMessageGroup", u"SendStringMetric", u"SendIntegerMetric", u"SetLogTitle"},
            services),
       OperationsOf(u"ICustomActionExecuteContext")},
      {"validate context", CLASS_CoCustomActionValidateContext, IID_ICustomActionContextBuilder,
       IID_ICustomActionExecuteContext,
       with({u"AddError", u"TryExpandExpressionValidate", u"SendOptionsValidationError", u"ExpandExpression",
             u"GetVariable", u"GetVariablesList", u"DecryptString"},
            services),
       OperationsOf(u"ICustomActionValidateContext")},
      {"design-time context", CLASS_CoCustomActionDesignTimeContext, IID_ICustomActionDesignTimeContext,
       IID_ICustomActionValidateContext, with({u"ExpandExpression", u"GetVariable", u"GetVariablesList"}, services),
       OperationsOf(u"ICustomActionDesignTimeContext")},
      {"mailbox context", CLASS_CoCustomActionMailboxContext, IID_ICustomActionMailboxContext,
       IID_ICustomActionDesignTimeContext, with({u"ExpandExpression", u"GetVariable", u"GetVariablesList"}, services),
       OperationsOf(u"ICustomActionMailboxContext")},
      // The engine's side of the mailbox is not for scripts.
      {"mailbox", CLASS_CoCustomActionMailbox, IID_IActionMailboxPrivate, IID_ICustomActionContextBuilder,
       {u"SendMessage", u"NewMessage", u"Get_IsOpen"}, OperationsOf(u"ICustomActionMailbox")},
      {"argument", CLASS_CoArgument, IID_IArgument, IID_ICommandLineBuilder,
       {u"Get_Name", u"Set_Name", u"Get_Value", u"Set_Value", u"Get_Quoted", u"Set_Quoted", u"Get_NameSep",
        u"Set_NameSep", u"Get_Sep", u"Set_Sep", u"Get_QuoteName", u"Set_QuoteName", u"Get_IsPassword",
        u"Set_IsPassword", u"GetAsString", u"GetAsLogString"},
       OperationsOf(u"IArgument")},
      // SetEnvironment is the engine's alone.
      {"environment block", CLASS_CoEnvironmentBlock, IID_ICustomEnvironmentBlockPrivate, IID_IStringsObject,
       {u"Clear", u"LoadCurrentEnvironmentBlock", u"AddOrSet", u"RemoveVariable", u"PrivateGetEnvironmentVars",
        u"PrivateGetIsAltered"},
       OperationsOf(u"ICustomEnvironmentBlock") + OperationsOf(u"ICustomEnvironmentBlockPrivate") - 1},
      {"command-line builder", CLASS_CoCommandLineBuilder, IID_ICommandLineBuilder, IID_IArgument,
       {u"Get_DefValueSep", u"Set_DefValueSep", u"Get_DefArgSep", u"Set_DefArgSep", u"GetAsString",
        u"GetAsLogString", u"AddArgument", u"AddPasswordArgument", u"AddArgumentBefore", u"AddArgumentAfter",
        u"RemoveArgument", u"Get_Count", u"Get_ArgumentName", u"Get_ArgumentValue", u"Set_ArgumentValue",
        u"IndexOfArgument", u"Clear", u"Get_IsPassword"},
       OperationsOf(u"ICommandLineBuilder")},
      {"variables list", CLASS_CoVariablesList, IID_IVariablesListBuilder, IID_IStringsObject,
       {u"Get_Count", u"Get_Item", u"AddVariable"},
       OperationsOf(u"IVariablesList") + OperationsOf(u"IVariablesListBuilder")},
      {"file reader", CLASS_CoFileReaderImpl, IID_IFileReader, IID_IStringsObject,
       {u"LoadFromFile", u"Get_FileName", u"Get_Text", u"Get_LineCount", u"Get_Line", u"Get_Lines", u"Get_Encoding",
        u"Get_HasByteOrderMark", u"Get_Length", u"Clear"},
       OperationsOf(u"IFileReader")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Ref<IInterface> object = CreateComObject(c.CLSID, c.IID);
    // Fatal, unlike the EXPECT checks: without an object the rest of the case has nothing to work
    // on, and the cases after it are not run either.
    ASSERT_TRUE(object);
    try {
      CreateComObject(c.CLSID, c.WrongIID);
      ADD_FAILURE() << "another interface was served";
    } catch (const EOleSysError& e) {
      EXPECT_EQ(E_NOINTERFACE, e.ErrorCode);
    }
    // Catches a name list that has fallen behind the tables. The id checks below could not, since
    // they look only at the names listed here.
    EXPECT_EQ(c.Operations, static_cast<Integer>(c.Members.size()));
    Ref<IDispatch> dispatch = Supports<IDispatch>(object);
    ASSERT_TRUE(dispatch);
    for (size_t i = 0; i < c.Members.size(); ++i) {
      DISPID id = 0;
      // The names are sent in upper case, so a lookup that minds case would fail here.
      EXPECT_EQ(S_OK, DispatchGetIDOfName(dispatch.get(), AnsiUpperCase(c.Members[i]), id)) << ToUTF8(c.Members[i]);
      // A member inserted in the middle of an interface moves the ids of those behind it, and this
      // check then fails from that position on.
      EXPECT_EQ(static_cast<DISPID>(200 + i), id) << ToUTF8(c.Members[i]);
    }
    DISPID id = 0;
    EXPECT_EQ(DISP_E_UNKNOWNNAME, DispatchGetIDOfName(dispatch.get(), u"NoSuchMember", id));
  }
}

// Runs a member the way a script does and answers its result. Arguments are given in the order of
// the member's parameters, and setters are called as methods under their Set_ names, with the new
// value as the last argument.
Variant Call(const Ref<IInterface>& object, const String& name, std::vector<Variant> args = {}) {
  Ref<IDispatch> dispatch = Supports<IDispatch>(object);
  DISPID id = 0;
  EXPECT_EQ(S_OK, DispatchGetIDOfName(dispatch.get(), name, id)) << ToUTF8(name);
  Variant result;
  TExcepInfo info;
  // Both flags are passed, so one helper serves methods and property getters without the caller
  // saying which it means.
  const HRESULT hr = DispatchInvoke(dispatch.get(), id, DISPATCH_METHOD | DISPATCH_PROPERTYGET, std::move(args),
                                    &result, &info);
  // Raises the description again as an exception, so that MessageOf can compare a scripted call's
  // error with the text of a direct call. Other failing codes are recorded by the check below
  // instead.
  if (hr == DISP_E_EXCEPTION) throw Exception(info.bstrDescription);
  EXPECT_EQ(S_OK, hr) << ToUTF8(name);
  return result;
}

TEST(ActionCtxObjects, StringsObjectKeepsItemsAndLoadsFiles) {
  Ref<IStringsObjectEx> strings = CreateComObject<IStringsObjectEx>(CLASS_CoStringsImpl);
  strings->Add(u"b=2");
  strings->Insert(0, u"a=1");
  Call(strings, u"add", {Variant(u"c")});
  // Each item ends with a line break, the last one too. The order shows that Insert at 0 went in
  // front and that the scripted add went to the end.
  EXPECT_EQ(u"a=1\r\nb=2\r\nc\r\n", strings->Get_Text());
  // Names are matched without regard to case: B finds the item b=2 and answers the part after the
  // equals sign. Get_Names answers the part before it, and IndexOf compares the whole item, also
  // ignoring case.
  EXPECT_EQ(u"2", strings->Get_Values(u"B"));
  EXPECT_EQ(u"a", Call(strings, u"Get_Names", {Variant(0)}).AsString());
  EXPECT_EQ(1, strings->IndexOf(u"B=2"));
  // With three items the valid indexes are 0 to 2, so 3 is the first one past the end. The
  // expected text is taken from RaiseListIndexError itself, so its wording is not repeated here.
  EXPECT_EQ(MessageOf([] { RaiseListIndexError(3); }), MessageOf([&] { strings->Get_Item(3); }));
  EXPECT_EQ(MessageOf([] { RaiseListIndexError(-1); }), MessageOf([&] { Call(strings, u"Get_Item", {Variant(-1)}); }));
  strings->Clear();
  EXPECT_EQ(0, strings->Get_Count());

  Testing::TempDir dir;
  const std::string file = (dir.Path() / "lines.txt").string();
  // Mixes both kinds of line break and leaves the last line without one; three items must still
  // come out. The stream is a temporary that closes at the end of this statement, so the file is
  // complete before it is loaded.
  std::ofstream(file) << "one\ntwo\r\nthree";
  strings->LoadFromFile(FromUTF8(file));
  EXPECT_EQ(3, strings->Get_Count());
  EXPECT_EQ(u"three", strings->Get_Item(2));
  const String missing = dir.Text() + u"/missing.txt";
  const String message = MessageOf([&] { strings->LoadFromFile(missing); });
  // The 14 is the length of "Cannot read " (12) plus that of ": " (2). The comparison stops there,
  // so whatever reason follows is not checked.
  EXPECT_EQ(u"Cannot read " + missing + u": ", message.substr(0, missing.size() + 14));
  // A failed load keeps what the list held.
  EXPECT_EQ(3, strings->Get_Count());
}

TEST(ActionCtxObjects, PropertyStoreReadsTypedValuesAndAttributesByName) {
  Ref<IPropertyStore> store = CoPropertyStoreImpl::Create();
  // The builder is a second interface of the same object, so properties added through it are seen
  // through the store at once.
  Ref<IPropertyStoreBuilder> builder = Supports<IPropertyStoreBuilder>(store);
  ASSERT_TRUE(builder);
  Ref<IProperty> count = builder->AddProperty(u"Count", cPropTypeInteger, Variant(u"3"));
  builder->AddProperty(u"Flag", cPropTypeBoolean, Variant(u"True"));
  builder->AddProperty(u"Ratio", cPropTypeDouble, Variant(u"0.5"));
  EXPECT_EQ(3, store->Get_ValueAsIntegerByName(u"count"));
  EXPECT_TRUE(store->Get_ValueAsBooleanByName(u"FLAG"));
  EXPECT_DOUBLE_EQ(0.5, store->Get_ValueAsFloatByName(u"Ratio"));
  // Setting by name changes the very property that AddProperty returned, as count shows, while its
  // default stays at the "3" it was added with.
  store->Set_ValueByName(u"Count", Variant(7));
  EXPECT_EQ(7, count->Get_ValueAsInteger());
  EXPECT_EQ(u"3", count->Get_DefaultValue());
  EXPECT_EQ(u"Count=7\r\nFlag=True\r\nRatio=0.5\r\n", store->Get_Text());
  EXPECT_EQ(u"Property not found: Missing", MessageOf([&] { store->Get_ValueByName(u"Missing"); }));
  // The text setter takes any text, even for an integer property; the conversion fails only when
  // the value is read as an integer.
  count->Set_ValueAsString(u"x");
  EXPECT_EQ(u"'x' is not a valid integer value", MessageOf([&] { count->Get_ValueAsInteger(); }));

  // The attribute setters, also by name for scripts.
  count->Set_Hidden(true);
  Call(count, u"Set_ReadOnly", {Variant(true)});
  Call(count, u"set_category", {Variant(u"Main")});
  count->Set_Alias(u"Number");
  count->Set_Description(u"How many");
  count->Set_StringSubType(2);
  count->Set_FileFilter(u"*.txt");
  count->Set_Encrypted(true);
  EXPECT_TRUE(count->Get_Hidden());
  EXPECT_TRUE(count->Get_ReadOnly());
  EXPECT_EQ(u"Main", Call(count, u"Get_Category").AsString());
  EXPECT_EQ(u"Number", count->Get_Alias());
  EXPECT_EQ(u"How many", count->Get_Description());
  EXPECT_EQ(2, count->Get_StringSubType());
  EXPECT_EQ(u"*.txt", count->Get_FileFilter());
  EXPECT_TRUE(count->Get_Encrypted());

  // The first removal finds Flag despite the different case; the second finds nothing and answers
  // false without raising. The remaining names keep their order.
  EXPECT_TRUE(builder->RemoveProperty(u"flag"));
  EXPECT_FALSE(builder->RemoveProperty(u"flag"));
  Ref<IStringsObject> names = store->Get_Names();
  EXPECT_EQ(u"Count\r\nRatio\r\n", names->Get_Text());
}

TEST(ActionCtxObjects, VariablesListReadsNamesInTheOrderAdded) {
  Ref<IVariablesList> list = CoVariablesList::Create();
  Ref<IVariablesListBuilder> builder = Supports<IVariablesListBuilder>(list);
  ASSERT_TRUE(builder);
  // Chosen so that any sorting would show: ignoring case the order would be alpha, Mid, Zeta, and
  // by character code Mid, Zeta, alpha.
  for (const char16_t* name : {u"Zeta", u"alpha", u"Mid"}) builder->AddVariable(name);
  ASSERT_EQ(3, list->Get_Count());
  EXPECT_EQ(u"Zeta", list->Get_Item(0));
  EXPECT_EQ(u"alpha", list->Get_Item(1));
  EXPECT_EQ(u"Mid", Call(list, u"Get_Item", {Variant(2)}).AsString());
}

TEST(ActionCtxObjects, CommandLineBuilderMasksPasswordsInTheLogText) {
  auto line = CoCommandLineBuilder::Create();
  line->AddArgument(u"-user", u"me", static_cast<Integer>(TQuoted::qtNone));
  Call(line, u"AddPasswordArgument", {Variant(u"-pass"), Variant(u"secret word")});
  EXPECT_TRUE(line->AddArgumentBefore(u"-user", u"--verbose", u"", 0));
  // No argument has that name, so nothing is added and the answer is false; the text checked next
  // has no x in it.
  EXPECT_FALSE(line->AddArgumentAfter(u"-nothing", u"x", u"", 0));
  EXPECT_EQ(u"--verbose -user me -pass \"secret word\"", line->GetAsString());
  // The mask stands without quotes here, although the real value is quoted for its space.
  EXPECT_EQ(u"--verbose -user me -pass ****", Call(line, u"GetAsLogString").AsString());
  // Putting --verbose in front moved the others up by one: --verbose is 0, -user 1 and -pass 2.
  EXPECT_EQ(2, line->IndexOfArgument(u"-pass"));
  EXPECT_TRUE(line->Get_IsPassword(2));
  EXPECT_EQ(u"Invalid quoting: 9", MessageOf([&] { line->AddArgument(u"x", u"", 9); }));
}

// Made by its class id, a property stands alone: nameless, text, empty, and its value and attributes set.
TEST(ActionCtxObjects, APropertyOfItsOwn) {
  Ref<IProperty> property = CoPropertyImpl::Create();
  EXPECT_EQ(u"", property->Get_Name());
  EXPECT_EQ(cPropTypeString, property->Get_PropType());
  EXPECT_EQ(u"", property->Get_DefaultValue());
  Call(property, u"Set_ValueAsString", {Variant(u"12")});
  property->Set_Category(u"Main");
  EXPECT_EQ(12, property->Get_ValueAsInteger());
  EXPECT_EQ(u"Main", Call(property, u"Get_Category").AsString());
  EXPECT_NE(property, CoPropertyImpl::Create());
}

TEST(ActionCtxObjects, AnArgumentRendersAsTheBuildersDoAndMasksAPassword) {
  Ref<ZC80CustomActionInterfaces::IArgument> argument = CoArgument::Create();
  EXPECT_EQ(static_cast<Integer>(TQuoted::qtAutoDouble), argument->Get_Quoted());
  argument->Set_Name(u"-out");
  Call(argument, u"Set_Value", {Variant(u"a b")});
  // A new argument puts a space between name and value, and its automatic quoting adds double
  // quotes here, where the value contains a space.
  EXPECT_EQ(u"-out \"a b\"", argument->GetAsString());
  argument->Set_NameSep(u":");
  argument->Set_Quoted(static_cast<Integer>(TQuoted::qtSingle));
  EXPECT_EQ(u"-out:'a b'", Call(argument, u"GetAsString").AsString());
  EXPECT_EQ(u"-out:'a b'", argument->GetAsLogString());
  argument->Set_IsPassword(true);
  EXPECT_TRUE(argument->Get_IsPassword());
  EXPECT_EQ(u"-out:'a b'", argument->GetAsString());
  // Only the value is masked: the name, the separator and the single quotes set above stay, and
  // GetAsString still gives the real value.
  EXPECT_EQ(u"-out:'****'", argument->GetAsLogString());
  EXPECT_EQ(u"Invalid quoting: 5", MessageOf([&] { argument->Set_Quoted(5); }));
  // The refused 5 left the earlier quoting in place.
  EXPECT_EQ(static_cast<Integer>(TQuoted::qtSingle), argument->Get_Quoted());
}

// What is sent into a mailbox reaches its sink while it is open; closed or without a message it refuses.
TEST(ActionCtxObjects, AMailboxDeliversToItsSinkWhileItIsOpen) {
  // Notes each message as name(params), so content and order of delivery can be compared in a
  // single vector.
  class TSink : public TInterfacedObject, public virtual IActionMailboxOpener {
   public:
    void OnMailReceived(const Ref<ICustomActionMessage>& message) override {
      Received.push_back(message->Get_Name() + u"(" + message->Get_Params() + u")");
    }
    std::vector<String> Received;
  };
  Ref<ICustomActionMailbox> mailbox = CoCustomActionMailbox::Create();
  // The same object seen from the engine's side: opening and closing it here decides what
  // SendMessage does on the mailbox.
  Ref<IActionMailboxPrivate> engine = Supports<IActionMailboxPrivate>(mailbox);
  ASSERT_TRUE(engine);
  Ref<TSink> sink = Make<TSink>();
  engine->SetOpener(Ref<IActionMailboxOpener>(sink.get()));
  // A message can be made while the mailbox is closed; only sending it is refused.
  Ref<ICustomActionMessage> message = mailbox->NewMessage(u"first");
  EXPECT_EQ(u"", message->Get_Params());
  EXPECT_FALSE(mailbox->Get_IsOpen());
  EXPECT_EQ(u"The action mailbox is closed", MessageOf([&] { mailbox->SendMessage(message); }));

  engine->SetIsOpen(true);
  EXPECT_TRUE(Call(mailbox, u"Get_IsOpen").AsBoolean());
  mailbox->SendMessage(message);
  Variant made = Call(mailbox, u"NewMessage", {Variant(u"second")});
  Supports<ICustomActionMessage>(VariantInterface(made))->Set_Params(u"p");
  Call(mailbox, u"SendMessage", {made});
  EXPECT_EQ(sink->Received, (std::vector<String>{u"first()", u"second(p)"}));
  // Checked while the mailbox is open, so the refusal can only come from the absent message.
  EXPECT_EQ(u"No message to send", MessageOf([&] { mailbox->SendMessage(nullptr); }));

  engine->SetIsOpen(false);
  EXPECT_EQ(u"The action mailbox is closed", MessageOf([&] { Call(mailbox, u"SendMessage", {Variant::FromDispatch(message)}); }));
  // Open without a sink, mail goes nowhere.
  engine->SetOpener(nullptr);
  engine->SetIsOpen(true);
  mailbox->SendMessage(message);
  // The local reference keeps the sink alive after it is detached, so its list can still be read;
  // it holds just the two messages from before.
  EXPECT_EQ(2u, sink->Received.size());
}

TEST(ActionCtxObjects, FileReaderGivesTextAndLines) {
  Testing::TempDir dir;
  const std::string file = (dir.Path() / "text.txt").string();
  // The literal is split after the byte order mark because a hex escape takes as many hex digits
  // as follow: the f of first would otherwise become part of \xBF.
  std::ofstream(file, std::ios::binary) << "\xEF\xBB\xBF" "first\r\nsecond\r\n";
  Ref<IFileReader> reader = CoFileReaderImpl::Create();
  reader->LoadFromFile(FromUTF8(file));
  // The mark is not part of the text; it shows only in Get_HasByteOrderMark. The final line break
  // stays in the text but starts no third line.
  EXPECT_EQ(u"first\r\nsecond\r\n", reader->Get_Text());
  EXPECT_EQ(2, Call(reader, u"Get_LineCount").AsInteger());
  EXPECT_EQ(u"second", reader->Get_Line(1));
  EXPECT_EQ(u"UTF-8", reader->Get_Encoding());
  EXPECT_TRUE(reader->Get_HasByteOrderMark());
  EXPECT_EQ(2, reader->Get_Lines()->Get_Count());
  const String missing = dir.Text() + u"/none.txt";
  EXPECT_EQ(u"Cannot read " + missing + u": ", MessageOf([&] { reader->LoadFromFile(missing); }).substr(0, missing.size() + 14));
}

}  // namespace
}  // namespace Kestrix
