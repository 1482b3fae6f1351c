// Tag information of YAML nodes: the kind of a tag text and its handle, prefix and suffix.
#pragma once

#include "RTL/System.h"

namespace Kestrix {

// A tag info has exactly one of these kinds. The six Is... predicates of TYAMLTagInfo each compare
// with one value, so just one of them holds for a given object, and a kind added here needs a
// predicate of its own or none will hold for it.
enum class TYAMLTagType : Byte { ytStandard, ytGlobal, ytLocal, ytCustom, ytVerbatim, ytUnresolved };

// IInterface is a virtual base, so a class that reaches it along several virtual paths still holds
// it once.
struct IYAMLTagInfo : virtual IInterface {
  KX_INTERFACE(IYAMLTagInfo, "{A1B2C3D4-E5F6-4789-A012-3456789ABCDE}")
  virtual TYAMLTagType GetTagType() = 0;
  virtual String GetOriginalText() = 0;
  virtual String GetResolvedTag() = 0;
  virtual String GetHandle() = 0;
  virtual String GetSuffix() = 0;
  virtual String GetPrefix() = 0;
  virtual bool IsStandardTag() = 0;
  virtual bool IsGlobalTag() = 0;
  virtual bool IsLocalTag() = 0;
  virtual bool IsCustomTag() = 0;
  virtual bool IsVerbatimTag() = 0;
  virtual bool IsUnresolved() = 0;
  virtual bool AreEqual(const Ref<IYAMLTagInfo>& other) = 0;
  // The YAML writer puts this text and a space straight in front of the value, so it has to be in
  // tag syntax that a YAML reader accepts. For an unresolved info the writer takes the tag text of
  // the value itself instead.
  virtual String ToString() = 0;
};

// Immutable once made.
class TYAMLTagInfo : public TInterfacedObject, public IYAMLTagInfo {
 public:
  // Five strings stand side by side, so the compiler cannot catch swapped arguments: the suffix
  // comes before the prefix.
  TYAMLTagInfo(TYAMLTagType tagType, String originalText, String resolvedTag, String handle, String suffix,
               String prefix);
  TYAMLTagType GetTagType() override { return FTagType; }
  String GetOriginalText() override { return FOriginalText; }
  String GetResolvedTag() override { return FResolvedTag; }
  String GetHandle() override { return FHandle; }
  String GetSuffix() override { return FSuffix; }
  String GetPrefix() override { return FPrefix; }
  bool IsStandardTag() override { return FTagType == TYAMLTagType::ytStandard; }
  bool IsGlobalTag() override { return FTagType == TYAMLTagType::ytGlobal; }
  bool IsLocalTag() override { return FTagType == TYAMLTagType::ytLocal; }
  bool IsCustomTag() override { return FTagType == TYAMLTagType::ytCustom; }
  bool IsVerbatimTag() override { return FTagType == TYAMLTagType::ytVerbatim; }
  bool IsUnresolved() override { return FTagType == TYAMLTagType::ytUnresolved; }
  bool AreEqual(const Ref<IYAMLTagInfo>& other) override;
  String ToString() override;

 private:
  TYAMLTagType FTagType;
  String FOriginalText;
  String FResolvedTag;
  String FHandle;
  String FSuffix;
  String FPrefix;
};

// YAML 1.2's global prefix of the secondary handle "!!".
inline constexpr const Char* YAMLStandardTagPrefix = u"tag:yaml.org,2002:";

// Holds no state: its functions are static, and those that make a tag info hand it out as a Ref to
// the interface, not to TYAMLTagInfo.
struct TYAMLTagInfoFactory {
  static Ref<IYAMLTagInfo> CreateStandardTag(const String& name);
  static Ref<IYAMLTagInfo> CreateLocalTag(const String& name);
  // Takes handle, suffix, prefix in the same order as the constructor of TYAMLTagInfo.
  static Ref<IYAMLTagInfo> CreateCustomTag(const String& handle, const String& suffix, const String& prefix);
  static Ref<IYAMLTagInfo> CreateVerbatimTag(const String& uri);
  static Ref<IYAMLTagInfo> CreateUnresolvedTag(const String& text);
  static Ref<IYAMLTagInfo> ParseTag(const String& text);
  // The resolved URI is not used: the result is the parse of the tag text alone.
  static Ref<IYAMLTagInfo> CreateFromText(const String& tagText, const String& resolvedURI);
  static bool IsValidTagHandle(const String& handle);
  static bool IsValidTagSuffix(const String& suffix);
  static bool IsValidTagURI(const String& uri);
  static Integer CompareTagsByPriority(const Ref<IYAMLTagInfo>& first, const Ref<IYAMLTagInfo>& second);
  static String GetStandardTagType(const String& name);
};

}  // namespace Kestrix
