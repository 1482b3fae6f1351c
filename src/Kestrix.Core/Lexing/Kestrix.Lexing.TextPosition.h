#pragma once

#include "Lexing/Kestrix.Lexing.Interfaces.h"

namespace Kestrix {

// A line/character/offset triple; (-1, -1, -1) is the empty position.
class TTextPosition : public TInterfacedObject, public virtual ITextPosition {
 public:
  TTextPosition(Integer offset, Integer character, Integer line)
      : FLine(line), FCharacter(character), FOffset(offset) {}

  static ITextPositionRef Create(Integer offset, Integer character, Integer line);
  static ITextPositionRef Empty();
  static ITextPositionRef Zero();
  // The earlier of two positions (a on a tie) and the later one (b on a tie).
  static ITextPositionRef First(const ITextPositionRef& a, const ITextPositionRef& b);
  static ITextPositionRef Last(const ITextPositionRef& a, const ITextPositionRef& b);

  Integer GetCharacter() const override { return FCharacter; }
  Integer GetLine() const override { return FLine; }
  bool GetIsEmpty() const override { return FLine == -1; }
  Integer GetOffset() const override { return FOffset; }
  ITextPositionRef Clone() const override;
  Integer CompareTo(const ITextPosition& other) const override;
  bool IsEqualTo(const ITextPosition& other) const override;
  String ToString() const override;

 private:
  Integer FLine;
  Integer FCharacter;
  Integer FOffset;
};

}  // namespace Kestrix
