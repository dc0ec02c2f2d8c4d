#pragma once
// The identifiers and names under which the component is known to the host.
// The class and program identifiers are the host's to know: they stand in the COM stand-in.
#include "platform/com/ComponentIds.h"

// The module's application identifier.
constexpr GUID APPID_Kestrin = {0x82A20103, 0x7341, 0x46A5,
                                {0xAE, 0x83, 0xBC, 0x6E, 0xFA, 0x3A, 0xB2, 0x91}};
// The type library.
constexpr GUID LIBID_Kestrin = {0xCAFC5FB6, 0xB7A6, 0x4DD7,
                                {0xA5, 0xD2, 0xF8, 0xDE, 0xB4, 0x06, 0x74, 0x3A}};

constexpr const char* kKestrinFriendlyName = "CKestrinImplementor Object";
