#pragma once
// OPCPartName: checks of part names and relationship targets read from a package.
#include "ostrel/String.h"

namespace Parvane {

// Names read from a package are outside input: a name that leaves the package (".."
// above the root, empty segments, a scheme, a back-slash) names no part, so it can never
// be turned into a file path or match a part by accident.
struct OPCPartName {
    // True for a well-formed absolute part name: "/" then non-empty segments separated by
    // '/', none "." or "..", none ending with '.', no final '/', no '\', '?', '#', control
    // character, malformed escape, or percent-encoded '/', '\' or unreserved character.
    static bool isValid(const Ostrel::DWFString& zName);

    // The part name an internal relationship's Target names, resolved against the uri of
    // its source part (an empty source or "/" for the package's own relationships), or the
    // empty text when the target names no part of the package.
    static Ostrel::DWFString resolve(const Ostrel::DWFString& zSourceUri, const Ostrel::DWFString& zTarget);
};

}  // namespace Parvane
