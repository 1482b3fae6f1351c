// The engine is compiled with hidden visibility: only what carries KX_API is seen by plug-ins, ZCForms and
// hosts. Put it on a class plug-ins or hosts use (all its members, its vtable and its type information are
// exported, so dynamic_cast and exceptions work across the libraries), on a free function or variable they
// call, and on the entries a plug-in or COM server library exports itself. Everything else stays inside the
// library; test programs of the internals link the static archive instead.
#pragma once

#define KX_API __attribute__((visibility("default")))
