// The engine's own action-context objects, registered in the class registry at start-up under their class ids
// (ZC80ActionCtx_TLB.h) and ProgIDs "ZC80ActionCtx." + the creator's name without "Co": the strings object and
// iterator item list, the property and the property store, the execute, validate, design-time and mailbox
// contexts, the mailbox, the argument and the command-line builder, the variables list and the file reader
// (the environment block registers with its unit). Each is also an automation object.
#pragma once

#include "Libraries/ZC80ActionCtx/ZC80ActionCtx_TLB.h"
#include "RTL/Variants.h"

namespace Kestrix {

// Type codes of store properties.
constexpr Integer cPropTypeString = 0;
constexpr Integer cPropTypeStrings = 1;
constexpr Integer cPropTypeInteger = 2;
constexpr Integer cPropTypeBoolean = 3;
constexpr Integer cPropTypeDateTime = 4;
constexpr Integer cPropTypeDouble = 5;

// The declared interfaces carry the ids of the tables.
static_assert(IStringsObject::IID == IID_IStringsObject);
static_assert(IProperty::IID == IID_IProperty);
static_assert(IPropertyStore::IID == IID_IPropertyStore);
static_assert(IPropertyStoreBuilder::IID == IID_IPropertyStoreBuilder);
static_assert(ZC80CustomActionInterfaces::IArgument::IID == IID_IArgument);
static_assert(ICustomActionMailbox::IID == IID_ICustomActionMailbox);
static_assert(ICustomActionMailboxContext::IID == IID_ICustomActionMailboxContext);
static_assert(IActionMailboxOpener::IID == IID_IActionMailboxOpener);
static_assert(IActionMailboxPrivate::IID == IID_IActionMailboxPrivate);

}  // namespace Kestrix
