/*
 * Checks that a file set survives being written to XML and read back, and being copied as a
 * serializable object. One sample with patterns and filters is built, and original and result are
 * each turned into text by walking their published properties and children. Equal text then means
 * equal classes, values and order throughout the tree.
 */
#include "Core/Serialization/Kestrix.Core.Serialization.KXXML.h"
#include "FileSetTestSupport.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "RTL/DateUtils.h"

namespace Kestrix {
namespace {

// Values differ from known defaults where it matters, such as semicolon for comma and no quotes
// for double quotes: a property lost in storage would fall back to its default and show up in the
// comparison.
Ref<TZCFileSetObject> SampleFileSet() {
  auto fs = Make<TZCFileSetObject>();
  fs->SetName(u"Sources");
  fs->SetBaseDirectory(u"%SRC%\\project");
  fs->SetRecurseHiddenSystem(true);
  fs->SetSortBy(TFileSetSorting::fsDate);
  fs->SetSortAscending(true);
  fs->SetOutputSeparator(TFileSetSepType::spSemiColon);
  fs->SetOutputQuoting(TFileSetQuoteType::qtNone);
  auto p = fs->GetPatternList()->AddFileSetPattern();
  p->SetItem(u"\\src\\*.cpp");
  // The angle brackets here, like the double quotes in the Contains text below, have to be escaped
  // in XML and restored on reading.
  p->SetComment(u"C++ <sources>");
  p->SetRecurse(true);
  p->SetIncludedAttributes(TIncludedAttributes::FilesOnly);
  fs->GetPatternList()->AddFileSetPattern()->SetItem(u"*.h");
  fs->GetExcludePatternList()->AddFileSetPattern()->SetItem(u"obj\\");
  auto filters = fs->GetFilterList();
  auto reg = TCoreFileSets::FilterRegistry();
  // Filters are created by their registered names. Add hands the filter back, and it is then asked
  // for the interface that carries its own settings.
  auto contains = Supports<IZCFileSetFilterContains>(filters->Add(reg->CreateFilter(u"Contains")));
  contains->SetCompareText(u"TODO \"now\"");
  contains->SetCaseSensitive(true);
  auto path = Supports<IZCFileSetFilterPathContains>(filters->Add(reg->CreateFilter(u"Path Contains")));
  path->SetCompareText(u"[/\\\\]gen[/\\\\]");
  path->SetIsRegexp(true);
  Supports<IZCFileSetFilterAttribs>(filters->Add(reg->CreateFilter(u"Attributes")))->SetAttribs(u"rh");
  auto date = Supports<IZCFileSetFilterDate>(filters->Add(reg->CreateFilter(u"Date/Time")));
  date->SetTheDateTime(EncodeDateTime(2024, 6, 1, 12, 30, 0, 0));
  // The date is held both as a value and as text with a variable; both have to survive.
  date->SetTheDateTimeAsStr(u"%BUILD_DATE%");
  date->SetWhen(TFilterWhen::swAfter);
  date->SetGranularity(90);
  date->SetFileDateAttrib(TFileDateAttrib::daAccessed);
  auto size = Supports<IZCFileSetFilterSize>(filters->Add(reg->CreateFilter(u"Size")));
  size->SetSize(12);
  size->SetCompareBy(TSizeCompare::scMore);
  size->SetUnits(TFileSizeUnits::fsuMBs);
  return fs;
}

// Every published property of the object and of its children, as text, in order.
String Describe(const Ref<ISerializable>& obj) {
  String out;
  TObject* o = obj->GetImplementation();
  // The class name comes first, so a child read back as another class differs even if its values
  // agree.
  out += ClassNameOf(o) + u"{";
  for (const auto* prop : ClassOf(o)->GetProperties()) {
    if (prop->Visibility() != TMemberVisibility::mvPublished) continue;
    // Interface values have no useful text form; the lists behind them are covered as children
    // below.
    if (prop->PropType()->Kind == TTypeKind::tkVariant || prop->PropType()->Kind == TTypeKind::tkInterface) continue;
    out += prop->Name() + u"=" + GetPropAsString(o, prop) + u";";
  }
  // Children follow inside the parent's braces, so nesting and order are part of the text.
  obj->GetChildren([&](const Ref<ISerializable>& child) { out += Describe(child); });
  return out + u"}";
}

TEST(FileSetStorage, RoundTripThroughKXXML) {
  auto fs = SampleFileSet();
  Ref<TKXXMLWriter> writer = Make<TKXXMLWriter>();
  ASSERT_TRUE(writer->WriteRootObject(Ref<ISerializable>(fs.get())));
  const String xml = writer->SaveAsXMLString();

  Ref<TKXXMLReader> reader = Make<TKXXMLReader>();
  ASSERT_TRUE(reader->LoadFromXMLString(xml)) << StringToUTF8(reader->GetErrorString());
  Ref<ISerializable> obj;
  reader->ReadRootObject(nullptr, nullptr, obj);
  // Stops here if nothing usable was read, because Describe dereferences the object.
  ASSERT_TRUE(Supports<IZCFileSet>(obj)) << StringToUTF8(xml);
  EXPECT_EQ(Describe(Ref<ISerializable>(fs.get())), Describe(obj)) << StringToUTF8(xml);
  auto back = Supports<IZCFileSet>(obj);
  EXPECT_EQ(2, back->GetPatternList()->GetCount());
  EXPECT_EQ(1, back->GetExcludePatternList()->GetCount());
  EXPECT_EQ(5, back->GetFilterList()->GetCount());

  Ref<ISerializable> copy;
  CopyKXXMLObject(Ref<ISerializable>(fs.get()), nullptr, copy);
  ASSERT_TRUE(copy);
  EXPECT_EQ(Describe(Ref<ISerializable>(fs.get())), Describe(copy));
}

}  // namespace
}  // namespace Kestrix
