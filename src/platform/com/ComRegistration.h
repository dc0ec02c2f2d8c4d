#pragma once
// The registry entries of an in-process server's class: program identifiers,
// the class key with its server path and threading model.
#include <string>

#include "platform/com/ComStandin.h"

namespace comstandin {

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hex.
std::string guidToString(const GUID& guid);
// Parses that form (braces required); false when malformed.
bool guidFromString(const std::string& text, GUID& guid);

struct ClassRegistration {
    CLSID clsid;
    std::string progId;                   // e.g. "Kestrin.KestrinImplementor.1"
    std::string versionIndependentProgId;  // e.g. "Kestrin.KestrinImplementor"
    std::string friendlyName;
    std::string serverPath;               // the module's file
    std::string threadingModel;           // e.g. "apartment"
};

// Writes the entries below HKEY_CLASSES_ROOT; false when the registry cannot be written.
bool registerClass(const ClassRegistration& entry);
// Removes them; false when the registry cannot be written.
bool unregisterClass(const ClassRegistration& entry);

// The server path registered for a program identifier (through its class
// identifier), or empty when the chain is incomplete.
std::string serverForProgId(const std::string& progId, CLSID* clsid);

}  // namespace comstandin
