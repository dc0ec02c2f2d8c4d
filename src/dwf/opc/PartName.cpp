#include "dwf/opc/PartName.h"

#include <string>
#include <vector>

using namespace Ostrel;

namespace Parvane {

namespace {

typedef std::u16string tUnits;

tUnits units(const DWFString& z) {
    const DWFWChar* p = z;
    return tUnits(p, z.chars());
}

int hexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

bool isUnreserved(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

bool segmentIsValid(const tUnits& zSegment) {
    if (zSegment.empty() || zSegment.back() == u'.') {
        // Covers "." and ".." as well.
        return false;
    }
    for (std::size_t i = 0; i < zSegment.size(); ++i) {
        const char16_t c = zSegment[i];
        if (c < 0x20 || c == 0x7F || c == u'\\' || c == u'?' || c == u'#' || c == u':') {
            return false;
        }
        if (c == u'%') {
            if (i + 2 >= zSegment.size()) {
                return false;  // an unfinished escape
            }
            const int nHigh = hexValue(zSegment[i + 1]);
            const int nLow = hexValue(zSegment[i + 2]);
            if (nHigh < 0 || nLow < 0) {
                return false;
            }
            // An escaped '/' or '\' would split the segment once decoded, and an escaped
            // unreserved character ("%2e%2e" is "..") must be written plainly.
            const int nDecoded = nHigh * 16 + nLow;
            if (nDecoded == '/' || nDecoded == '\\' || isUnreserved(nDecoded)) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

bool OPCPartName::isValid(const DWFString& zName) {
    const tUnits z = units(zName);
    if (z.size() < 2 || z[0] != u'/' || z.back() == u'/') {
        return false;
    }
    std::size_t iStart = 1;
    while (iStart <= z.size()) {
        std::size_t iEnd = z.find(u'/', iStart);
        if (iEnd == tUnits::npos) iEnd = z.size();
        if (!segmentIsValid(z.substr(iStart, iEnd - iStart))) {
            return false;
        }
        iStart = iEnd + 1;
    }
    return true;
}

DWFString OPCPartName::resolve(const DWFString& zSourceUri, const DWFString& zTarget) {
    const tUnits zTargetUnits = units(zTarget);
    if (zTargetUnits.empty()) {
        return DWFString();
    }
    // Only the path form is a part reference; a scheme or network path leaves the package.
    for (char16_t c : zTargetUnits) {
        if (c == u'/') break;
        if (c == u':') return DWFString();
    }
    if (zTargetUnits.compare(0, 2, u"//") == 0) {
        return DWFString();
    }
    // The base is the source part's folder; an absolute target starts from the root.
    std::vector<tUnits> oSegments;
    tUnits zPath;
    if (zTargetUnits[0] == u'/') {
        zPath = zTargetUnits;
    } else {
        tUnits zSource = units(zSourceUri);
        if (zSource.empty() || zSource[0] != u'/') zSource.insert(zSource.begin(), u'/');
        zPath = zSource.substr(0, zSource.rfind(u'/') + 1) + zTargetUnits;
    }
    std::size_t iStart = 1;
    while (iStart <= zPath.size()) {
        std::size_t iEnd = zPath.find(u'/', iStart);
        if (iEnd == tUnits::npos) iEnd = zPath.size();
        const tUnits zSegment = zPath.substr(iStart, iEnd - iStart);
        if (zSegment == u"..") {
            if (oSegments.empty()) {
                return DWFString();  // above the package root
            }
            oSegments.pop_back();
        } else if (zSegment != u".") {
            // Empty segments stay, so the result fails the name check below.
            oSegments.push_back(zSegment);
        }
        iStart = iEnd + 1;
    }
    tUnits zResult;
    for (const tUnits& zSegment : oSegments) {
        zResult += u'/';
        zResult += zSegment;
    }
    DWFString zName(zResult.c_str());
    return isValid(zName) ? zName : DWFString();
}

}  // namespace Parvane
