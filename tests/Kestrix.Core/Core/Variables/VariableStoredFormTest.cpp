/*
 * Writes variables and parameter lists to XML text and reads them back, so the whole stored form
 * is exercised rather than single properties. RoundTrip carries the object through a writer and a
 * reader and also hands out the XML, which lets a test look at the text itself as well as at the
 * rebuilt object.
 */
#include "Core/Serialization/Kestrix.Core.Serialization.KXXML.h"
#include "Core/Variables/Kestrix.Core.Variables.TargetParamValues.h"
#include "Kestrix.Core/Core/Variables/TargetParamValuesTestSupport.h"
#include "Kestrix.Core/Core/Variables/VariablesTestSupport.h"

namespace Kestrix {
namespace {

// Uses EXPECT because ASSERT needs a function returning void. If the reader yields no object the
// result stays null, so callers assert on it before using it.
Ref<ISerializable> RoundTrip(const Ref<ISerializable>& object, String& xml) {
  Ref<IKXXMLWriter> writer(Make<TKXXMLWriter>());
  EXPECT_TRUE(writer->WriteRootObject(object));
  xml = writer->SaveAsXMLString();
  Ref<IKXXMLReader> reader(Make<TKXXMLReader>());
  EXPECT_TRUE(reader->LoadFromXMLString(xml)) << StringToUTF8(reader->GetErrorString());
  Ref<ISerializable> read;
  reader->ReadRootObject(nullptr, nullptr, read);
  return read;
}

class VariableStoredFormTest : public Testing::VariablesTest {};

TEST_F(VariableStoredFormTest, APasswordDefaultIsNeverWrittenInClear) {
  Ref<IVariableNameSpace> ns = MakeNamespace(u"Project", TVariableScope::vtProject);
  Add(ns, u"Pass", u"hunter2", TVariableType::btPassword);
  Add(ns, u"Plain", u"visible", TVariableType::btString)->SetIsMacro(true);
  String xml;
  Ref<IVariableNameSpace> read = Supports<IVariableNameSpace>(RoundTrip(Supports<ISerializable>(ns), xml));
  EXPECT_EQ(String::npos, xml.find(u"hunter2")) << StringToUTF8(xml);
  // The visible default shows that default values do reach the XML; without it, the missing
  // password could simply mean that no defaults are written.
  EXPECT_NE(String::npos, xml.find(u"visible"));
  ASSERT_TRUE(read);
  EXPECT_EQ(u"Project", read->GetName());
  ASSERT_EQ(2, read->GetCount());
  // The password comes back whole under its own type, so the XML holds enough to restore it.
  EXPECT_EQ(u"hunter2", read->GetVariable(u"Pass")->GetDefaultValue());
  EXPECT_EQ(TVariableType::btPassword, read->GetVariable(u"Pass")->GetVariableType());
  EXPECT_TRUE(read->GetVariable(u"Plain")->GetIsMacro());
}

TEST_F(VariableStoredFormTest, AParameterListKeepsItsItemsInOrder) {
  Ref<ITargetParamValueList> list(Make<TTargetParamValueList>());
  list->AddParamValue(u"One", u"%A%");
  list->AddParamValue(u"Two", u"2");
  list->AddParamValue(u"Three", u"3");
  // Only the middle item gets an out variable name, so a value attached to the wrong item shows up
  // in the comparison.
  list->GetParameterValueItem(1)->SetOutVariableName(u"Back");
  String xml;
  Ref<ITargetParamValueList> read = Supports<ITargetParamValueList>(RoundTrip(Supports<ISerializable>(list), xml));
  ASSERT_TRUE(read);
  ASSERT_EQ(3, read->GetCount());
  Testing::ExpectSameParamValues(list, read);
}

}  // namespace
}  // namespace Kestrix
