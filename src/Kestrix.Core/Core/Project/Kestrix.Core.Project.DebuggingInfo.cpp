/*
 * Keeps a project's breakpoints in memory and moves them to and from an XML side file whose path
 * is derived from the project's file name. Load and SetBreakpoints both gather the new items in a
 * local vector and then refill the same list object, so a reference from GetBreakpoints shows the
 * new content. FLock guards the path and these replacements, while FModified is set by
 * SetBreakpoints and cleared by Load.
 */
#include "Core/Project/Kestrix.Core.Project.DebuggingInfo.h"

#include <vector>

#include "Core/Actions/Kestrix.Core.Actions.BreakPoint.h"
#include "Core/Utils/Kestrix.Core.Utils.XML.h"

namespace Kestrix {

namespace {

// A missing child reads as empty text, so Load treats an absent element and an empty one alike.
String ChildText(const TXMLNode& element, const char16_t* name) {
  TXMLNode child = element.SelectSingleNode(name);
  return child ? child.Text() : String();
}

// Empty text leaves the element without a text node; ChildText is the reader for what is written
// here.
void AddElement(TXMLDocument* doc, TXMLNode parent, const char16_t* name, const String& text) {
  TXMLNode element = parent.AppendChild(doc->CreateElement(name));
  if (!text.empty()) element.AppendChild(doc->CreateTextNode(text));
}

}  // namespace

TProjectDebuggingInfo::TProjectDebuggingInfo(const String& AProjectFilename)
    : FFilename(TSideFiles::SideFileName(AProjectFilename, u".lmpbrk")), FBreakPoints(Make<TActionBreakPointList>()) {}

TProjectDebuggingInfo::~TProjectDebuggingInfo() = default;

String TProjectDebuggingInfo::FileName() {
  std::lock_guard<std::mutex> g(FLock);
  return FFilename;
}

// Changes only the path: the list and the modified flag stay, and the next Load or Save uses the
// new name.
void TProjectDebuggingInfo::SetProjectFilename(const String& AFilename) {
  const String name = TSideFiles::SideFileName(AFilename, u".lmpbrk");
  std::lock_guard<std::mutex> g(FLock);
  FFilename = name;
}

void TProjectDebuggingInfo::SetBreakpoints(const Ref<IActionBreakPointList>& ABreakPoints) {
  std::lock_guard<std::mutex> g(FLock);
  // Taken first: our own list handed back must not come out empty.
  std::vector<Ref<IActionBreakPoint>> items;
  // A null list gives no items, so passing null clears all breakpoints and still marks the project
  // modified.
  for (Integer i = 0; ABreakPoints && i < ABreakPoints->GetCount(); ++i) items.push_back(ABreakPoints->GetByIndex(i));
  FBreakPoints->Clear();
  for (const auto& bp : items) FBreakPoints->Add(bp);
  FModified = true;
}

void TProjectDebuggingInfo::Load() {
  const String path = FileName();
  if (!TSideFiles::Exists(path)) return;
  Ref<TXMLDocument> doc = TSideFiles::Load(path, FFileLock, u"project debugging information file");
  // Parsed without FLock into a local vector; an exception in this loop therefore leaves
  // FBreakPoints and FModified untouched.
  std::vector<Ref<IActionBreakPoint>> items;
  for (const TXMLNode& element : doc->SelectNodes(u"/project/breakpoints/breakpoint")) {
    Ref<IActionBreakPoint> bp = Make<TActionBreakPoint>();
    bp->SetActionID(ChildText(element, u"actionid"));
    bool enabled = true;
    // Text that is no boolean counts as enabled, whatever the failed try left in the variable.
    if (!TryStrToBool(ChildText(element, u"enabled"), enabled)) enabled = true;
    bp->SetEnabled(enabled);
    bp->SetCondition(UnEscapeForXML(ChildText(element, u"condition")));
    bp->SetConditionLang(UnEscapeForXML(ChildText(element, u"language")));
    Integer passCount = 0;
    if (!TryStrToInt(ChildText(element, u"passcount"), passCount)) passCount = 0;
    bp->SetPassCount(static_cast<Cardinal>(passCount));
    items.push_back(bp);
  }
  std::lock_guard<std::mutex> g(FLock);
  FBreakPoints->Clear();
  for (const auto& bp : items) FBreakPoints->Add(bp);
  FModified = false;
}

void TProjectDebuggingInfo::Save() {
  // FileName() takes and releases FLock before the call receives that mutex. The callback reads
  // FBreakPoints without locking and must not call FileName(), as std::mutex is not recursive.
  TSideFiles::Save(FileName(), FFileLock, u"project debugging info file", FLock, FModified,
                   [this](TXMLDocument& document, TXMLNode& project) {
                     TXMLDocument* d = &document;
                     TXMLNode list = project.AppendChild(d->CreateElement(u"breakpoints"));
                     for (Integer i = 0; i < FBreakPoints->GetCount(); ++i) {
                       Ref<IActionBreakPoint> bp = FBreakPoints->GetByIndex(i);
                       TXMLNode element = list.AppendChild(d->CreateElement(u"breakpoint"));
                       AddElement(d, element, u"actionid", StripInvalidXML(bp->GetActionID()));
                       AddElement(d, element, u"enabled", BoolToStr(bp->GetEnabled()));
                       // Condition and language are escaped here and unescaped in Load, so both
                       // sides must change together; the action ID is only stripped and is read
                       // back as it stands.
                       AddElement(d, element, u"condition", EscapeForXML(bp->GetCondition(), true, false));
                       AddElement(d, element, u"language", EscapeForXML(bp->GetConditionLang(), true, false));
                       AddElement(d, element, u"passcount", UIntToStr(bp->GetPassCount()));
                     }
                   });
}

}  // namespace Kestrix
