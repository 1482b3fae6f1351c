// The contracts of the reference language: what every name of a reference evaluates to (descriptors), the
// kinds of the syntax tree and of its errors, and the resolver through which the parser binds names.
#pragma once

#include "RTL/Variants.h"

namespace Kestrix {

struct IVariable;
struct IVariableNameSpace;
struct IVariableAntiRecursion;
struct IZCProject;
struct IPropertySet;

// Ordinals are part of the language's contract: keep the order. Unknown also stands for "no hint".
enum class TVariableSenseASTNodeType : Byte {
  Source,
  ObjectExpression,
  ObjectName,
  ObjectProperty,
  CollectionExpression,
  CollectionIndex,
  VariableNamespace,
  VariableExpression,
  VariableName,
  FunctionExpression,
  Parameter,
  Literal,
  SingleQuotedText,
  DoubleQuotedText,
  Escaped,
  Unknown,
};

// The kind's own name, as node texts show it ("VariableExpression").
String VariableSenseNodeTypeName(TVariableSenseASTNodeType kind);

enum class TVariableSenseParserErrorType : Byte {
  ExpectedPercent,
  ExpectedCommaOrOpenParen,
  ExpectedCommaOrCloseParen,
  ExpectedPeriodOrClosingToken,
  ExpectedOpenParenthesis,
  ExpectedCloseParenthesis,
  ExpectedClosingToken,
  ExpectedPeriodOrPercentOrOpenBracket,
  ExpectedText,
  ExpectedPeriod,
  EmptyVariableReference,
  Unclosed,
  WhitespaceNotAllowed,
  InvalidChar,
  UnexpectedLineEnding,
  UnexpectedEscape,
  UnknownNameSpaceOrObject,
  UnknownVariableOrObject,
  UnknownVariable,
  UnknownObject,
  UnknownProperty,
  // Ours: references nested past the parser's depth bound.
  NestingTooDeep,
};

// Offered to hosts; nothing in the engine reads them.
enum class TVariableSenseObjectType : Byte { ActionListParam, PropertySet, FileSet, Collection, VariableReference, Invalid };
enum class TVariableReferenceScope : Byte { Local, Project, User, Application, Environment };
struct TMemberInfo {
  String Name;
  String ObjectType;
  String TypeName;
  String Description;
  String DefaultValue;
};

struct IDescriptor : virtual IInterface {
  KX_INTERFACE(IDescriptor, "{8A54146A-8864-4B60-96BE-F7493AD55005}")
  virtual String GetDescription() = 0;
  virtual String GetObjectTypeName() = 0;
  virtual String GetReturnTypeName() = 0;
  virtual TStringDynArray GetMemberNames() = 0;
  virtual bool HasMember(const String& value) = 0;
  virtual Variant GetValue() = 0;
  // The text written into an expanded text.
  virtual String ToString() = 0;
  // The member's descriptor; false when there is no such member.
  virtual bool TryGetMember(const String& name, Ref<IDescriptor>& descriptor) = 0;
};
using IDescriptorRef = Ref<IDescriptor>;

struct IDynamicDescriptor : virtual IDescriptor {
  KX_INTERFACE(IDynamicDescriptor, "{877FF5D1-0C2E-450C-993B-47470A0819AE}")
  // Adds the member or replaces the one of the same name (ignoring case).
  virtual void RegisterMember(const String& name, const Ref<IDescriptor>& descriptor) = 0;
};

struct IHierarchicalDescriptor : virtual IDescriptor {
  KX_INTERFACE(IHierarchicalDescriptor, "{77D720E2-DEB4-459A-9302-9CB440642384}")
  virtual String GetName() = 0;
  virtual void SetName(const String& value) = 0;
};

struct IRootDescriptor : virtual IDynamicDescriptor {
  KX_INTERFACE(IRootDescriptor, "{B98FC665-42BF-48CC-A413-1B5EB08A0D36}")
  virtual void AddInHierarchy(const Ref<IHierarchicalDescriptor>& hierarchicalDesc) = 0;
};

struct IProjectDescriptor : virtual IDescriptor {
  KX_INTERFACE(IProjectDescriptor, "{A0961EF4-05C9-43CC-8519-3DA8D6CFBC12}")
  virtual Ref<IZCProject> GetProject() = 0;
};

struct IVariableNameSpaceDescriptor : virtual IDescriptor {
  KX_INTERFACE(IVariableNameSpaceDescriptor, "{B2297C94-D613-400B-AED5-78E6EAE0A77F}")
  virtual Ref<IVariableNameSpace> VariableNamespace() = 0;
};

struct IPropertySetDescriptor : virtual IDescriptor {
  KX_INTERFACE(IPropertySetDescriptor, "{B9A1A636-47CD-488C-A854-76C7E0B9F8C6}")
  virtual Ref<IPropertySet> PropertySet() = 0;
};

// A member function: the engine hands it the call's argument texts before it reads the value.
struct IFunctionDescriptor : virtual IDescriptor {
  KX_INTERFACE(IFunctionDescriptor, "{9A1810E2-D4E3-4D4D-917F-07926BC72542}")
  virtual void SetParameters(const TStringDynArray& params) = 0;
};

struct IVariableDescriptor : virtual IDescriptor {
  KX_INTERFACE(IVariableDescriptor, "{79B784E9-4278-4A47-8E2D-F1379ACA90F3}")
  virtual Ref<IVariable> Variable() = 0;
  virtual bool GetUseDefault() = 0;
  virtual void SetUseDefault(bool value) = 0;
};

// Offered to hosts.
struct ISuggestion : virtual IInterface {
  KX_INTERFACE(ISuggestion, "{D839C17D-8CC4-47F2-B563-402402CEF3F9}")
  virtual String GetSuggestionType() = 0;
  virtual String GetValue() = 0;
};

// Raised by the engine when a text has parse errors and exceptions were asked for; the message is the joined
// error descriptions.
KX_DECLARE_EXCEPTION(EInvalidExpressionException)

// Answers the parser's question "what is this name?". Each successful lookup becomes the base of the next
// member lookup; the parser saves and restores that state around every reference.
struct IObjectTypeResolver : virtual IInterface {
  KX_INTERFACE(IObjectTypeResolver, "{62E25C3C-FDE3-40B1-915E-77D6E8C9BA86}")
  // nodeTypeHint comes in as the parser's guess and goes out as what the name turned out to be. The second
  // text is not used.
  virtual bool Resolve(const String& value, const String& unused, const Ref<IVariableAntiRecursion>& antiRecursion,
                       TVariableSenseASTNodeType& nodeTypeHint, Ref<IDescriptor>& desc) = 0;
  virtual void Reset() = 0;
  virtual void SetVariableNameSpace(const Ref<IVariableNameSpace>& value) = 0;
  virtual void PushState() = 0;
  virtual void PopState() = 0;
};

struct IExpressionEngineOptions : virtual IInterface {
  KX_INTERFACE(IExpressionEngineOptions, "{4BFAC233-9D56-4781-8ECF-5CC22B2C77CC}")
  virtual bool GetIgnoreDollarExpressions() = 0;
  virtual void SetIgnoreDollarExpressions(bool value) = 0;
  virtual bool GetIgnorePercentExpressions() = 0;
  virtual void SetIgnorePercentExpressions(bool value) = 0;
};

// Parses a text, evaluates its references and joins them with the text around them.
struct IExpressionEngine : virtual IInterface {
  KX_INTERFACE(IExpressionEngine, "{8B4E6D22-9856-4C8D-96C0-3C86024FCC43}")
  // True when there was no error; the descriptor holds what could be expanded (none when evaluation raised).
  virtual bool TryExpand(const String& text, const Ref<IVariableAntiRecursion>& antiRecursion,
                         Ref<IDescriptor>& descriptor, String& errorMessage) = 0;
  virtual bool TryExpandDefaults(const String& text, const Ref<IVariableAntiRecursion>& antiRecursion,
                                 Ref<IDescriptor>& descriptor, String& errorMessage) = 0;
  // Raises EInvalidExpressionException with the error text when there was one and throwIfNotParsable is set.
  virtual Ref<IDescriptor> ExpandExpression(const String& text, const Ref<IVariableAntiRecursion>& antiRecursion,
                                            bool throwIfNotParsable) = 0;
  virtual Ref<IDescriptor> ExpandExpressionDefaults(const String& text,
                                                    const Ref<IVariableAntiRecursion>& antiRecursion,
                                                    bool throwIfNotParsable) = 0;
  virtual Ref<IVariableNameSpace> GetVariableNameSpace() = 0;
  virtual void SetVariableNameSpace(const Ref<IVariableNameSpace>& value) = 0;
  virtual void PushState() = 0;
  virtual void PopState() = 0;
};

}  // namespace Kestrix
