/*
 * Keeps one project's working data in memory and moves it to and from an XML side file. Changes to
 * the shared TData happen under FLock, usually setting FModified in the same locked step, and
 * getters copy values out under that lock. Save hands TSideFiles::Save a lambda that builds the
 * XML from TData; Load parses the file into locals and then takes the lock once to apply them.
 * When the side file does not exist, Load can fill the data from two older formats through the
 * public setters. FLock is not recursive, so code holding it must not call another method that
 * locks.
 */
#include "Core/Project/Kestrix.Core.Project.Info.h"

#include <cmath>

#include "Core/Classes/Kestrix.Core.Classes.IniFile.h"
#include "Core/Utils/Kestrix.Core.Utils.XML.h"
#include "Core/Variables/Kestrix.Core.Variables.Interfaces.h"
#include "RTL/Classes.h"
#include "RTL/DateUtils.h"

namespace Kestrix {

namespace {

using TPairs = std::vector<std::pair<String, String>>;

// Name=value entries in the order they were added, names compared ignoring case.
TPairs::iterator FindPair(TPairs& pairs, const String& name) {
  for (auto it = pairs.begin(); it != pairs.end(); ++it)
    if (AnsiSameText(it->first, name)) return it;
  return pairs.end();
}

// Overwrites in place, so an entry keeps its position and the spelling it was first stored under:
// "Path"=1 followed by "PATH"=2 leaves the single entry "Path"=2.
void SetPair(TPairs& pairs, const String& name, const String& value) {
  auto it = FindPair(pairs, name);
  if (it != pairs.end())
    it->second = value;
  else
    pairs.emplace_back(name, value);
}

// One action's or property set's values. Only PersistValue adds a section to a list, so keys stay
// unique ignoring case and a section holds at least one value.
struct TSection {
  String Key;
  TPairs Values;
};
using TSections = std::vector<TSection>;

// Returns a pointer into the vector, which dangles once a section is added or erased. For the
// shared data it must be used while FLock is still held.
TSection* FindSection(TSections& sections, const String& key) {
  for (TSection& s : sections)
    if (AnsiSameText(s.Key, key)) return &s;
  return nullptr;
}

void PersistValue(TSections& sections, const String& key, const String& name, const String& value) {
  TSection* section = FindSection(sections, key);
  if (!section) {
    sections.push_back(TSection{key, {}});
    // Taken after push_back, because growing the vector may move the sections.
    section = &sections.back();
  }
  SetPair(section->Values, name, value);
}

// An unknown section, an unknown name and a stored empty value all give the same empty string.
String RetrieveValue(TSections& sections, const String& key, const String& name) {
  TSection* section = FindSection(sections, key);
  if (!section) return String();
  auto it = FindPair(section->Values, name);
  return it == section->Values.end() ? String() : it->second;
}

void ClearSection(TSections& sections, const String& key) {
  for (auto it = sections.begin(); it != sections.end(); ++it)
    if (AnsiSameText(it->Key, key)) {
      // erase invalidates the iterator, so the loop has to end here; with unique keys there is no
      // second match to look for.
      sections.erase(it);
      return;
    }
}

constexpr const char16_t* cWhat = u"project information file";
constexpr const char16_t* cWhatSaving = u"project info file";

// A character XML cannot hold would make the whole file unreadable on the next load.
TXMLNode AddElement(TXMLDocument* doc, TXMLNode parent, const String& name, const String& text = String()) {
  TXMLNode element = parent.AppendChild(doc->CreateElement(name));
  if (!text.empty()) element.AppendChild(doc->CreateTextNode(StripInvalidXML(text)));
  return element;
}

// The data goes in without the stripping AddElement does. Callers pass it through EscapeForXML
// first, and Load undoes that with UnEscapeForXML.
TXMLNode AddCData(TXMLDocument* doc, TXMLNode parent, const String& name, const String& data) {
  TXMLNode element = parent.AppendChild(doc->CreateElement(name));
  element.AppendChild(doc->CreateCDATASection(data));
  return element;
}

// Value names become element names, so they are encoded here and ReadSections must decode them
// with the matching call. The key "A" with the value Size=10 gives one element whose attribute is
// "A", holding a child named by the encoded "Size" with the text 10.
void AddSections(TXMLDocument* doc, TXMLNode parent, const TSections& sections, const String& elementName,
                 const String& attributeName) {
  for (const TSection& s : sections) {
    TXMLNode element = AddElement(doc, parent, elementName);
    element.SetAttribute(attributeName, StripInvalidXML(s.Key));
    for (const auto& [name, value] : s.Values) AddElement(doc, element, TSideFiles::EncodeElementName(name), value);
  }
}

// Leaves out white space and comments between the elements, which would otherwise be taken for
// entries.
std::vector<TXMLNode> ChildElements(const TXMLNode& node) {
  std::vector<TXMLNode> out;
  for (const TXMLNode& c : node.ChildNodes())
    if (c.NodeType() == TXMLNodeType::ntElement) out.push_back(c);
  return out;
}

// The CDATA text of an element whose first child is a CDATA section.
bool FirstCData(const TXMLNode& element, String& data) {
  // Only the very first child counts: an empty element, or one with text before the CDATA section,
  // returns false and leaves data as it was.
  TXMLNode first = element.FirstChild();
  if (!first || first.NodeType() != TXMLNodeType::ntCData) return false;
  data = first.NodeValue();
  return true;
}

// Goes through PersistValue, so repeated elements with the same key merge and the last value of a
// name wins. An element without children leaves no section.
void ReadSections(TXMLDocument* doc, const String& xpath, const String& attributeName, TSections& into) {
  for (const TXMLNode& element : doc->SelectNodes(xpath)) {
    const String key = element.GetAttribute(attributeName);
    for (const TXMLNode& value : ChildElements(element))
      PersistValue(into, key, TSideFiles::DecodeElementName(value.NodeName()), value.Text());
  }
}

// present separates a missing node from one with empty text, since both return an empty string.
// Load needs that difference only for LastBuildState.
String NodeText(TXMLDocument* doc, const String& xpath, bool& present) {
  TXMLNode node = doc->SelectSingleNode(xpath);
  present = static_cast<bool>(node);
  return node ? node.Text() : String();
}

}  // namespace

// The state guarded by FLock. LastBuildRun is a duration in days, so 0.5 is twelve hours, while
// LastBuildStart is a point in time.
struct TZCProjectInfo::TData {
  String FileName;
  std::vector<String> Watches;
  String CollapsedNodes;
  TSections ActionPersist;
  TSections PropertySets;
  TPairs PersistentVariables;  // in the order they were stored
  TDateTime LastBuildRun = 0;
  TDateTime LastBuildStart = 0;
  bool LastBuildState = false;
  String ProjectAuthor;
  String ProjectNotes;
};

TZCProjectInfo::TZCProjectInfo() : F(std::make_unique<TData>()) {}

// Delegates first, so that F exists before SetProjectFilename writes to it.
TZCProjectInfo::TZCProjectInfo(const String& AProjectFilename) : TZCProjectInfo() {
  SetProjectFilename(AProjectFilename);
}

// Defined here because unique_ptr needs the complete TData to delete it, and the header only
// declares that type.
TZCProjectInfo::~TZCProjectInfo() = default;

// Changes the path alone: data already in memory stays, and so does the modified flag.
void TZCProjectInfo::SetProjectFilename(const String& AFilename) {
  const String name = TSideFiles::SideFileName(AFilename, u".lmpInf");
  std::lock_guard<std::mutex> g(FLock);
  F->FileName = name;
}

String TZCProjectInfo::GetProjectInfoFilename() {
  std::lock_guard<std::mutex> g(FLock);
  return F->FileName;
}

// ---- Editor state -------------------------------------------------------------------------------------------

void TZCProjectInfo::GetWatchesList(TStrings* AList) {
  std::lock_guard<std::mutex> g(FLock);
  AList->Clear();
  for (const String& w : F->Watches) AList->Add(w);
}

void TZCProjectInfo::SetWatchesList(TStrings* AList) {
  std::vector<String> watches;
  // The list is copied before locking, so no code of the caller's TStrings runs under the lock.
  for (Integer i = 0; i < AList->Count(); ++i) watches.push_back(AList->Strings(i));
  std::lock_guard<std::mutex> g(FLock);
  F->Watches = std::move(watches);
  FModified = true;
}

void TZCProjectInfo::GetCollapsedNodeStates(TStrings* AList) {
  String text;
  {
    std::lock_guard<std::mutex> g(FLock);
    text = F->CollapsedNodes;
  }
  AList->SetCommaText(text);
}

void TZCProjectInfo::SetCollapsedNodeStates(TStrings* AList) {
  const String text = AList->CommaText();
  std::lock_guard<std::mutex> g(FLock);
  F->CollapsedNodes = text;
  FModified = true;
}

// ---- Persisted values ---------------------------------------------------------------------------------------

void TZCProjectInfo::ActionPersistValue(const String& AActionID, const String& AValueName, const String& AValue) {
  std::lock_guard<std::mutex> g(FLock);
  PersistValue(F->ActionPersist, AActionID, AValueName, AValue);
  // Set even when the new value equals the old one; nothing compares them.
  FModified = true;
}

String TZCProjectInfo::ActionRetrieveValue(const String& AActionID, const String& AValueName) {
  std::lock_guard<std::mutex> g(FLock);
  return RetrieveValue(F->ActionPersist, AActionID, AValueName);
}

void TZCProjectInfo::ActionClearPersistValues(const String& AActionID) {
  std::lock_guard<std::mutex> g(FLock);
  ClearSection(F->ActionPersist, AActionID);
  FModified = true;
}

void TZCProjectInfo::PropertySetPersistValue(const String& APropSetName, const String& AValueName,
                                             const String& AValue) {
  std::lock_guard<std::mutex> g(FLock);
  PersistValue(F->PropertySets, APropSetName, AValueName, AValue);
  FModified = true;
}

String TZCProjectInfo::PropertySetRetrieveValue(const String& APropSetName, const String& AValueName) {
  std::lock_guard<std::mutex> g(FLock);
  return RetrieveValue(F->PropertySets, APropSetName, AValueName);
}

void TZCProjectInfo::PropertySetClearValues(const String& APropSetName) {
  std::lock_guard<std::mutex> g(FLock);
  ClearSection(F->PropertySets, APropSetName);
  FModified = true;
}

bool TZCProjectInfo::PropertySetSectionExists(const String& APropSetName) {
  std::lock_guard<std::mutex> g(FLock);
  return FindSection(F->PropertySets, APropSetName) != nullptr;
}

// Names come in the order they were first stored. An unknown property set leaves ANamesSL empty.
void TZCProjectInfo::PropertySetGetNames(const String& APropSetName, TStrings* ANamesSL) {
  std::vector<String> names;
  {
    std::lock_guard<std::mutex> g(FLock);
    if (TSection* s = FindSection(F->PropertySets, APropSetName))
      for (const auto& entry : s->Values) names.push_back(entry.first);
  }
  ANamesSL->Clear();
  for (const String& n : names) ANamesSL->Add(n);
}

// ---- Persistent variables -----------------------------------------------------------------------------------

void TZCProjectInfo::SetPersistentVariableValue(const String& AVarName, const String& AVarValue) {
  std::lock_guard<std::mutex> g(FLock);
  SetPair(F->PersistentVariables, AVarName, AVarValue);
  FModified = true;
}

String TZCProjectInfo::GetPersistentVariableValue(const String& AVarName) {
  std::lock_guard<std::mutex> g(FLock);
  auto it = FindPair(F->PersistentVariables, AVarName);
  return it == F->PersistentVariables.end() ? String() : it->second;
}

bool TZCProjectInfo::PersistentVariableExists(const String& AVarName) {
  std::lock_guard<std::mutex> g(FLock);
  return FindPair(F->PersistentVariables, AVarName) != F->PersistentVariables.end();
}

void TZCProjectInfo::ClearPersistentVariables() {
  std::lock_guard<std::mutex> g(FLock);
  F->PersistentVariables.clear();
}

namespace {

// The stored forms of the namespace's persistent variables, read outside the data lock: a value may expand.
TPairs PersistentValues(TCryptoAlgorithm cryptoAlgorithm, const Ref<IVariableNameSpace>& variableNameSpace) {
  // A null namespace gives an empty list. Scope is not checked here, unlike in
  // LoadPersistentVariables.
  TPairs values;
  if (!variableNameSpace) return values;
  for (const Ref<IVariable>& v : variableNameSpace->Variables()) {
    if (!v->GetIsPersistent() || !v->CanConvertToString()) continue;
    String value = v->GetAsString();
    // The encrypted text is what gets stored, so LoadPersistentVariables must be given the same
    // algorithm to recover the password.
    if (v->GetVariableType() == TVariableType::btPassword) value = TCryptoUtils::EncryptString(cryptoAlgorithm, value);
    values.emplace_back(v->GetName(), value);
  }
  return values;
}

}  // namespace

// Replaces the stored set, while UpdatePersistentVariables only adds and overwrites. With A and B
// stored and a namespace holding B and C, this leaves B and C; the update leaves A, B and C.
void TZCProjectInfo::SavePersistentVariables(TCryptoAlgorithm cryptoAlgorithm,
                                             const Ref<IVariableNameSpace>& variableNameSpace) {
  TPairs values = PersistentValues(cryptoAlgorithm, variableNameSpace);
  std::lock_guard<std::mutex> g(FLock);
  // Clearing and refilling under one lock keeps readers from seeing a half-filled store.
  F->PersistentVariables.clear();
  for (const auto& [name, value] : values) SetPair(F->PersistentVariables, name, value);
  if (!values.empty()) FModified = true;
}

void TZCProjectInfo::UpdatePersistentVariables(TCryptoAlgorithm cryptoAlgorithm,
                                               const Ref<IVariableNameSpace>& variableNameSpace) {
  TPairs values = PersistentValues(cryptoAlgorithm, variableNameSpace);
  std::lock_guard<std::mutex> g(FLock);
  for (const auto& [name, value] : values) SetPair(F->PersistentVariables, name, value);
  if (!values.empty()) FModified = true;
}

// A stored name without a matching variable is ignored, and a variable without a stored value
// keeps the one it has.
void TZCProjectInfo::LoadPersistentVariables(TCryptoAlgorithm cryptoAlgorithm,
                                             const Ref<IVariableNameSpace>& variableNameSpace) {
  if (!variableNameSpace) return;
  for (const Ref<IVariable>& v : variableNameSpace->Variables()) {
    if (v->GetVariableScope() != TVariableScope::vtProject || !v->GetIsPersistent() || v->GetIsProxy()) continue;
    String value;
    {
      // The lock covers just the lookup and the copy. SetAsVariant runs without it, so a variable
      // that calls back into this object does not deadlock.
      std::lock_guard<std::mutex> g(FLock);
      auto it = FindPair(F->PersistentVariables, v->GetName());
      if (it == F->PersistentVariables.end()) continue;
      value = it->second;
    }
    if (v->GetVariableType() == TVariableType::btPassword) value = TCryptoUtils::DecryptString(cryptoAlgorithm, value);
    v->SetAsVariant(Variant(value));
  }
}

// ---- Project properties -------------------------------------------------------------------------------------

void TZCProjectInfo::ApplyProjectProperties(const String& AProjectAuthor, const String& AProjectNotes,
                                            TDateTime ALastBuildStart, TDateTime ALastBuildRun, bool ALastBuildState,
                                            const String&) {
  // The five fields change under one lock, but the getters below lock separately, so a start and a
  // duration read one after the other may belong to different runs.
  std::lock_guard<std::mutex> g(FLock);
  F->ProjectAuthor = AProjectAuthor;
  F->ProjectNotes = AProjectNotes;
  F->LastBuildStart = ALastBuildStart;
  F->LastBuildRun = ALastBuildRun;
  F->LastBuildState = ALastBuildState;
  FModified = true;
}

TDateTime TZCProjectInfo::GetLastBuildRun() {
  std::lock_guard<std::mutex> g(FLock);
  return F->LastBuildRun;
}
TDateTime TZCProjectInfo::GetLastBuildStart() {
  std::lock_guard<std::mutex> g(FLock);
  return F->LastBuildStart;
}
bool TZCProjectInfo::GetLastBuildState() {
  std::lock_guard<std::mutex> g(FLock);
  return F->LastBuildState;
}
String TZCProjectInfo::GetProjectAuthor() {
  std::lock_guard<std::mutex> g(FLock);
  return F->ProjectAuthor;
}
String TZCProjectInfo::GetProjectNotes() {
  std::lock_guard<std::mutex> g(FLock);
  return F->ProjectNotes;
}

// value is in days. Under a day it is written as a time of day; from a day on the hours are
// computed: 1.5 days is 129600000 ms, then 129600 s, then "36:00:00".
String TZCProjectInfo::FormatRunDuration(TDateTime value) {
  constexpr double cMSecsPerDay = 86400000.0;
  // Rounding to whole milliseconds settles the branch: 0.9999999999 of a day is about 86399999.99
  // ms, rounds to 86400000 and comes out as "24:00:00".
  const double ms = std::round(value * cMSecsPerDay);
  if (ms < cMSecsPerDay) return FormatDateTime(u"hh:mm:ss", value);
  // A day or longer: the hours go on, where the time-of-day form would start again at 00.
  const Int64 seconds = static_cast<Int64>(ms) / 1000;
  return Format(u"%.2d:%.2d:%.2d", {seconds / 3600, (seconds / 60) % 60, seconds % 60});
}

// Reverses FormatRunDuration. Only durations of 24 hours and more are worked out here; shorter
// ones and other forms are left to TryStrToTime.
bool TZCProjectInfo::TryParseRunDuration(const String& text, TDateTime& value) {
  const String s = Trim(text);
  // "hours:mm:ss" with any number of hours, as long runs are written.
  const size_t first = s.find(u':');
  const size_t second = first == String::npos ? String::npos : s.find(u':', first + 1);
  // Checks the shape before reading digits: two characters each for minutes and seconds, and one
  // to nine for the hours, which keeps the sums well within Int64. In "36:05:09" first is 2,
  // second is 5 and the size is 8.
  if (first != String::npos && second == first + 3 && s.size() == second + 3 && first > 0 && first <= 9) {
    Int64 parts[3] = {0, 0, 0};
    const StringView fields[3] = {StringView(s).substr(0, first), StringView(s).substr(first + 1, 2),
                                  StringView(s).substr(second + 1, 2)};
    bool digits = true;
    for (size_t k = 0; k < 3 && digits; ++k)
      for (Char c : fields[k]) {
        if (c < u'0' || c > u'9') {
          digits = false;
          break;
        }
        parts[k] = parts[k] * 10 + (c - u'0');
      }
    // "36:05:09" gives 129600 + 300 + 9 = 129909 seconds, divided by 86400 to get about 1.5036
    // days. value is written only once the whole text has passed.
    if (digits && parts[0] > 23 && parts[1] < 60 && parts[2] < 60) {
      value = static_cast<double>(parts[0] * 3600 + parts[1] * 60 + parts[2]) / 86400.0;
      return true;
    }
  }
  return TryStrToTime(s, value);
}

// ---- The file -----------------------------------------------------------------------------------------------

void TZCProjectInfo::Save() {
  // GetProjectInfoFilename has released FLock again before the mutex is passed on. The lambda
  // reads F directly and not through the public getters, which would lock FLock themselves.
  TSideFiles::Save(GetProjectInfoFilename(), FFileLock, cWhatSaving, FLock, FModified,
                   [this](TXMLDocument& document, TXMLNode& project) {
                     TXMLDocument* d = &document;
                     // The element names written from here on must match the XPath expressions in
                     // Load.
                     TXMLNode watches = AddElement(d, project, u"watches");
                     for (const String& w : F->Watches) AddElement(d, watches, u"watch", w);
                     AddElement(d, project, u"collapsedNodes", F->CollapsedNodes);
                     AddSections(d, AddElement(d, project, u"actions"), F->ActionPersist, u"action", u"id");
                     AddSections(d, AddElement(d, project, u"propertysets"), F->PropertySets, u"propertyset",
                                 u"name");
                     TXMLNode variables = AddElement(d, project, u"variables");
                     for (const auto& [name, value] : F->PersistentVariables)
                       AddCData(d, variables, TSideFiles::EncodeElementName(name), EscapeForXML(value, true, false));
                     TXMLNode properties = AddElement(d, project, u"properties");
                     AddElement(d, properties, u"Author", F->ProjectAuthor);
                     AddCData(d, properties, u"Notes", EscapeForXML(F->ProjectNotes, false, false));
                     // Kept to the second, so a reloaded duration may differ from the one in
                     // memory by a fraction.
                     AddElement(d, properties, u"LastBuildRun", FormatRunDuration(F->LastBuildRun));
                     // Load reads this with TryStrToDateTime, so both calls must agree on the
                     // format; a text it cannot read becomes 0.
                     AddElement(d, properties, u"LastBuildStart", DateTimeToStr(F->LastBuildStart));
                     AddElement(d, properties, u"LastBuildState", F->LastBuildState ? u"True" : u"False");
                   });
}

// Watches, collapsed nodes, author and last-build values are replaced by what the file gives.
// Persisted values and variables are merged: an entry the file lacks survives, and one in both
// takes the file's value.
void TZCProjectInfo::Load(bool AttemptToUpgrade) {
  const String path = GetProjectInfoFilename();
  if (!TSideFiles::Exists(path)) {
    if (AttemptToUpgrade) ImportOlderFiles();
    return;
  }
  Ref<TXMLDocument> doc = TSideFiles::Load(path, FFileLock, cWhat);

  // Everything is read first; the data changes in one step.
  std::vector<String> watches;
  for (const TXMLNode& w : doc->SelectNodes(u"/project/watches/watch")) watches.push_back(w.Text());
  bool present = false;
  const String collapsed = NodeText(doc.get(), u"/project/collapsedNodes", present);
  TSections actions, propertySets;
  ReadSections(doc.get(), u"/project/actions/action", u"id", actions);
  ReadSections(doc.get(), u"/project/propertysets/propertyset", u"name", propertySets);
  TPairs variables;
  if (TXMLNode node = doc->SelectSingleNode(u"/project/variables"))
    for (const TXMLNode& v : ChildElements(node)) {
      // A variable whose first child is not CDATA is skipped, not stored as empty.
      String data;
      if (FirstCData(v, data)) SetPair(variables, TSideFiles::DecodeElementName(v.NodeName()), UnEscapeForXML(data));
    }
  const String author = NodeText(doc.get(), u"/project/properties/Author", present);
  String notes;
  // Missing notes, or notes without leading CDATA, keep the text in memory, whereas a missing
  // Author element empties the author.
  bool hasNotes = false;
  if (TXMLNode node = doc->SelectSingleNode(u"/project/properties/Notes")) {
    hasNotes = FirstCData(node, notes);
    if (hasNotes) notes = UnEscapeForXML(notes);
  }
  TDateTime run = 0, start = 0;
  // A missing or unreadable duration becomes 0, whatever the failed parse left in run.
  if (!TryParseRunDuration(NodeText(doc.get(), u"/project/properties/LastBuildRun", present), run)) run = 0;
  if (!TryStrToDateTime(NodeText(doc.get(), u"/project/properties/LastBuildStart", present), start)) start = 0;
  bool state = true;
  const String stateText = NodeText(doc.get(), u"/project/properties/LastBuildState", present);
  // A missing element or a text that is no boolean counts as true, although a new TData starts
  // with false.
  if (!present || !TryStrToBool(stateText, state)) state = true;

  std::lock_guard<std::mutex> g(FLock);
  F->Watches = std::move(watches);
  F->CollapsedNodes = collapsed;
  for (const TSection& s : actions)
    for (const auto& [name, value] : s.Values) PersistValue(F->ActionPersist, s.Key, name, value);
  for (const TSection& s : propertySets)
    for (const auto& [name, value] : s.Values) PersistValue(F->PropertySets, s.Key, name, value);
  for (const auto& [name, value] : variables) SetPair(F->PersistentVariables, name, value);
  F->ProjectAuthor = author;
  if (hasNotes) F->ProjectNotes = notes;
  F->LastBuildRun = run;
  F->LastBuildStart = start;
  F->LastBuildState = state;
  // Cleared before the lock is released, so a setter waiting for it raises the flag afterwards and
  // its change still counts as unsaved.
  FModified = false;
}

// Must be called without FLock held, since the setters used here take it. They also set FModified,
// so imported data counts as unsaved, whereas a normal load ends with the flag clear.
void TZCProjectInfo::ImportOlderFiles() {
  const String path = GetProjectInfoFilename();
  if (path.empty()) return;
  // The variables of older versions: one element per variable below the document element.
  const String variablesFile = TSideFiles::SideFileName(path, u".zcv");
  if (TSideFiles::Exists(variablesFile)) {
    Ref<TXMLDocument> doc = NewXMLDocument();
    // Best effort, like the values file below: an unreadable file imports nothing.
    if (doc->Load(variablesFile))
      if (TXMLNode root = doc->DocumentElement())
        for (const TXMLNode& v : ChildElements(root)) {
          String data;
          if (FirstCData(v, data))
            SetPersistentVariableValue(TSideFiles::DecodeElementName(v.NodeName()), UnEscapeForXML(data));
        }
  }
  // The persisted values of older versions: sections named "{...}" are action ids, the others property sets.
  const String valuesFile = TSideFiles::SideFileName(path, u".zcd");
  if (TSideFiles::Exists(valuesFile)) {
    // Values are stored one at a time, so those read before an exception stay.
    try {
      TKestrixIniFile ini(valuesFile);
      TStringList sections, lines;
      ini.ReadSections(sections);
      for (Integer i = 0; i < sections.Count(); ++i) {
        const String section = sections[i];
        ini.ReadSectionValues(section, lines);
        for (Integer k = 0; k < lines.Count(); ++k) {
          const String name = lines.Names(k), value = lines.ValueFromIndex(k);
          // The section "{A1}" is stored under the action id "{A1}", braces included, while
          // "Build" becomes the property set "Build".
          if (StartsStr(u"{", section))
            ActionPersistValue(section, name, value);
          else
            PropertySetPersistValue(section, name, value);
        }
      }
    } catch (const Exception&) {
      // An older file that cannot be read is left behind.
    }
  }
}

}  // namespace Kestrix
