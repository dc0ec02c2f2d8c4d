#pragma once
// The identifiers under which the host knows the import component: the class the host
// creates and the program identifier it is registered under. The host and the component
// both take them from here, so neither reaches into the other's code.
#include "platform/com/ComStandin.h"

// The creatable class.
constexpr CLSID CLSID_KestrinImplementor = {0xFF5CF41E, 0xBDA4, 0x4F97,
                                            {0x89, 0x7D, 0x58, 0xBA, 0xE8, 0xCC, 0x96, 0x6D}};

constexpr const char* kKestrinProgId = "Kestrin.KestrinImplementor.1";
constexpr const char* kKestrinVersionIndependentProgId = "Kestrin.KestrinImplementor";
