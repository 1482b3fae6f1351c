/*
 * Keeps a message's name and parameter text behind one lock and offers them to scripts through a
 * dispatch table. Each accessor locks for its one field, so reading the name and then the
 * parameters is two steps, between which another thread may change either.
 */
#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.Message.h"

namespace Kestrix {

String TZCCustomActionMessageImpl::Get_Name() {
  TLockGuard g(FLock);
  return FName;
}

void TZCCustomActionMessageImpl::Set_Name(const String& value) {
  TLockGuard g(FLock);
  FName = value;
}

String TZCCustomActionMessageImpl::Get_Params() {
  TLockGuard g(FLock);
  return FParams;
}

void TZCCustomActionMessageImpl::Set_Params(const String& value) {
  TLockGuard g(FLock);
  FParams = value;
}

const TDispatchTable<TZCCustomActionMessageImpl>& TZCCustomActionMessageImpl::DispatchMembers() {
  using S = TZCCustomActionMessageImpl;
  using A = std::span<Variant>;
  // Built on the first call and then shared by all messages.
  static const TDispatchTable<S> table{
      {u"Get_Name", 200, dkProperty, 0, [](S& s, A) { return Variant(s.Get_Name()); }},
      {u"Set_Name", 201, dkMethod, 1, [](S& s, A a) { return s.Set_Name(a[0].AsString()), Variant(); }},
      {u"Get_Params", 202, dkProperty, 0, [](S& s, A) { return Variant(s.Get_Params()); }},
      {u"Set_Params", 203, dkMethod, 1, [](S& s, A a) { return s.Set_Params(a[0].AsString()), Variant(); }},
  };
  return table;
}

}  // namespace Kestrix
