/*
 * Writes, removes and reads back the class-root registry entries of one in-process class through
 * the registry module, naming the class by its braced identifier text. registerClass writes both
 * program identifier keys; the version-independent key's CurVer names the versioned one. It then
 * writes the class key with ProgID, server path and threading model. serverForProgId follows
 * progId\CLSID to that class key's InprocServer32 default value.
 */
#include "platform/com/ComRegistration.h"

#include <cstdio>

#include "platform/registry/Registry.h"

namespace comstandin {

namespace {
const std::string kRoot = "HKEY_CLASSES_ROOT\\";
}

// Zero-padded fixed widths: Data1 0x1A, Data2 0xB, Data3 0xC and an all-zero Data4 give
// {0000001A-000B-000C-0000-000000000000}, 38 characters, which fit text[40] with the terminator.
std::string guidToString(const GUID& g) {
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                  g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

bool guidFromString(const std::string& text, GUID& guid) {
    // 38 is 32 hex digits, four hyphens and two braces.
    if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
    unsigned values[11];
    int used = 0;
    // %n is not counted in sscanf's result, so 11 means every field was read. used is set only if
    // the closing brace matched, and it must equal 38, the whole text.
    if (std::sscanf(text.c_str(), "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}%n", &values[0],
                    &values[1], &values[2], &values[3], &values[4], &values[5], &values[6],
                    &values[7], &values[8], &values[9], &values[10], &used) != 11 ||
        used != 38) {
        return false;
    }
    guid.Data1 = values[0];
    guid.Data2 = static_cast<std::uint16_t>(values[1]);
    guid.Data3 = static_cast<std::uint16_t>(values[2]);
    for (int i = 0; i < 8; ++i) guid.Data4[i] = static_cast<std::uint8_t>(values[3 + i]);
    return true;
}

bool registerClass(const ClassRegistration& e) {
    const std::string clsid = guidToString(e.clsid);
    const std::string classKey = kRoot + "CLSID\\" + clsid;
    // Each write runs only if every earlier one succeeded, so the first failure stops the rest and
    // leaves the keys already written in place.
    bool good = registry::writeValue(kRoot + e.progId, "", e.friendlyName);
    good = good && registry::writeValue(kRoot + e.progId + "\\CLSID", "", clsid);
    good = good && registry::writeValue(kRoot + e.versionIndependentProgId, "", e.friendlyName);
    good = good && registry::writeValue(kRoot + e.versionIndependentProgId + "\\CLSID", "", clsid);
    good = good && registry::writeValue(kRoot + e.versionIndependentProgId + "\\CurVer", "", e.progId);
    good = good && registry::writeValue(classKey, "", e.friendlyName);
    good = good && registry::writeValue(classKey + "\\ProgID", "", e.progId);
    good = good && registry::writeValue(classKey + "\\VersionIndependentProgID", "",
                                        e.versionIndependentProgId);
    good = good && registry::writeValue(classKey + "\\InprocServer32", "", e.serverPath);
    good = good && registry::writeValue(classKey + "\\InprocServer32", "ThreadingModel",
                                        e.threadingModel);
    good = good && registry::writeValue(classKey + "\\Programmable", "", "");
    return good;
}

bool unregisterClass(const ClassRegistration& e) {
    // Each deletion is called before && good, so it runs even after an earlier failure and as much
    // as possible is removed.
    bool good = registry::deleteTree(kRoot + e.progId);
    good = registry::deleteTree(kRoot + e.versionIndependentProgId) && good;
    good = registry::deleteTree(kRoot + "CLSID\\" + guidToString(e.clsid)) && good;
    return good;
}

std::string serverForProgId(const std::string& progId, CLSID* clsid) {
    std::string text;
    GUID guid{};
    // Parsing and then formatting again looks the class key up in upper-case form, even when the
    // stored text is lower case, which %x also accepts.
    if (!registry::readValue(kRoot + progId + "\\CLSID", "", text) || !guidFromString(text, guid)) {
        return std::string();
    }
    std::string server;
    if (!registry::readValue(kRoot + "CLSID\\" + guidToString(guid) + "\\InprocServer32", "", server)) {
        return std::string();
    }
    // The caller's identifier is written only when the whole chain resolved.
    if (clsid != nullptr) *clsid = guid;
    return server;
}

}  // namespace comstandin
