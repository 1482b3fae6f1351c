/*
 * Builds tag descriptions from text or from ready parts, and validates, compares and ranks them.
 * Each description keeps the spelling as written next to the resolved form, plus handle, suffix
 * and prefix where the kind of tag has them. ParseTag picks the kind from the leading characters
 * and mostly hands over to the Create functions, which all go through Make. It works on the text
 * alone, without a table of declared handles, so expanding a custom handle needs a caller that
 * passes the prefix to CreateCustomTag.
 */
#include "Libraries/YAML/Kestrix.YAML.TagInfo.h"

#include "RTL/SysUtils.h"

namespace Kestrix {

TYAMLTagInfo::TYAMLTagInfo(TYAMLTagType tagType, String originalText, String resolvedTag, String handle,
                           String suffix, String prefix)
    : FTagType(tagType),
      FOriginalText(std::move(originalText)),
      FResolvedTag(std::move(resolvedTag)),
      FHandle(std::move(handle)),
      FSuffix(std::move(suffix)),
      FPrefix(std::move(prefix)) {}

// Kind and resolved tag both count, while the spelling does not: custom tags written with
// different handles are equal when prefix plus suffix give the same text.
bool TYAMLTagInfo::AreEqual(const Ref<IYAMLTagInfo>& other) {
  return other && other->GetTagType() == FTagType && SameText(other->GetResolvedTag(), FResolvedTag);
}

String TYAMLTagInfo::ToString() { return FOriginalText.empty() ? FResolvedTag : FOriginalText; }

namespace {
Ref<IYAMLTagInfo> Make(TYAMLTagType t, String original, String resolved, String handle, String suffix,
                       String prefix) {
  return Ref<IYAMLTagInfo>(New<TYAMLTagInfo>(t, std::move(original), std::move(resolved), std::move(handle),
                                             std::move(suffix), std::move(prefix)));
}
bool IsAsciiAlnum(Char c) { return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
}  // namespace

Ref<IYAMLTagInfo> TYAMLTagInfoFactory::CreateStandardTag(const String& name) {
  return Make(TYAMLTagType::ytStandard, u"!!" + name, YAMLStandardTagPrefix + name, u"!!", name,
              YAMLStandardTagPrefix);
}

Ref<IYAMLTagInfo> TYAMLTagInfoFactory::CreateLocalTag(const String& name) {
  return Make(TYAMLTagType::ytLocal, u"!" + name, u"!" + name, u"!", name, u"!");
}

// With handle "!e!", suffix "point" and prefix "app:", the original text is "!e!point" and the
// resolved tag "app:point".
Ref<IYAMLTagInfo> TYAMLTagInfoFactory::CreateCustomTag(const String& handle, const String& suffix,
                                                       const String& prefix) {
  return Make(TYAMLTagType::ytCustom, handle + suffix, prefix + suffix, handle, suffix, prefix);
}

Ref<IYAMLTagInfo> TYAMLTagInfoFactory::CreateVerbatimTag(const String& uri) {
  return Make(TYAMLTagType::ytVerbatim, u"!<" + uri + u">", uri, u"", u"", u"");
}

Ref<IYAMLTagInfo> TYAMLTagInfoFactory::CreateUnresolvedTag(const String& text) {
  return Make(TYAMLTagType::ytUnresolved, text, u"", u"", u"", u"");
}

// The order of the tests matters, since verbatim, standard, custom and local tags all begin with
// "!". The general "!" case must come last of these, or "!!str" would be split as a custom tag
// with handle "!!".
Ref<IYAMLTagInfo> TYAMLTagInfoFactory::ParseTag(const String& text) {
  const String t = Trim(text);
  if (t.empty() || t == u"?" || t == u"!") return CreateUnresolvedTag(t);
  // At least one character must stand between the brackets: "!<a:b>" has 6 characters, so
  // substr(2, 3) yields "a:b".
  if (t.size() > 3 && StartsText(u"!<", t) && t.back() == u'>') return CreateVerbatimTag(t.substr(2, t.size() - 3));
  if (StartsText(u"!!", t)) return CreateStandardTag(t.substr(2));
  if (t[0] == u'!') {
    const size_t second = t.find(u'!', 1);
    if (second == String::npos) return CreateLocalTag(t.substr(1));
    // "!e!point" has its second mark at 2, giving handle "!e!" and suffix "point". The prefix is
    // unknown here, so the resolved tag stays the text as written.
    return Make(TYAMLTagType::ytCustom, t, t, t.substr(0, second + 1), t.substr(second + 1), u"");
  }
  if (t.find(u':') != String::npos) return Make(TYAMLTagType::ytGlobal, t, t, u"", u"", u"");
  return CreateUnresolvedTag(t);
}

Ref<IYAMLTagInfo> TYAMLTagInfoFactory::CreateFromText(const String& tagText, const String& /*resolvedURI*/) {
  return ParseTag(tagText);
}

bool TYAMLTagInfoFactory::IsValidTagHandle(const String& handle) {
  if (handle == u"!!") return true;
  if (handle.size() <= 2 || handle.front() != u'!' || handle.back() != u'!') return false;
  // Checks only the characters between the two outer marks.
  for (size_t i = 1; i + 1 < handle.size(); ++i) {
    const Char c = handle[i];
    if (!IsAsciiAlnum(c) && c != u'-' && c != u'_') return false;
  }
  return true;
}

bool TYAMLTagInfoFactory::IsValidTagSuffix(const String& suffix) {
  if (suffix.empty()) return false;
  for (Char c : suffix) {
    if (!IsAsciiAlnum(c) && String(u"%-./:@_~").find(c) == String::npos) return false;
  }
  return true;
}

bool TYAMLTagInfoFactory::IsValidTagURI(const String& uri) { return uri.find(u':') != String::npos; }

namespace {
// Local, verbatim and unresolved tags share the last group with null.
int PriorityGroup(const Ref<IYAMLTagInfo>& t) {
  if (!t) return 3;
  switch (t->GetTagType()) {
    case TYAMLTagType::ytStandard: return 0;
    case TYAMLTagType::ytGlobal: return 1;
    case TYAMLTagType::ytCustom: return 2;
    default: return 3;
  }
}
}  // namespace

// Negative means the first tag ranks ahead: standard against custom gives 0 - 2 = -2. Within a
// group the resolved tags decide, null counting as empty text.
Integer TYAMLTagInfoFactory::CompareTagsByPriority(const Ref<IYAMLTagInfo>& first, const Ref<IYAMLTagInfo>& second) {
  const int a = PriorityGroup(first), b = PriorityGroup(second);
  if (a != b) return a - b;
  return CompareText(first ? first->GetResolvedTag() : String(), second ? second->GetResolvedTag() : String());
}

// Folds short and long spellings into one type name; an unlisted name comes back unchanged.
String TYAMLTagInfoFactory::GetStandardTagType(const String& name) {
  if (name == u"str" || name == u"string") return u"string";
  if (name == u"int" || name == u"integer") return u"integer";
  if (name == u"float" || name == u"real") return u"float";
  if (name == u"bool" || name == u"boolean") return u"boolean";
  if (name == u"null") return u"null";
  if (name == u"seq") return u"sequence";
  if (name == u"map") return u"mapping";
  if (name == u"set") return u"set";
  if (name == u"timestamp") return u"timestamp";
  return name;
}

}  // namespace Kestrix
