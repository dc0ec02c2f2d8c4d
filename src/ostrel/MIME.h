#pragma once
// The table between MIME types and file extensions of package parts.
#include "ostrel/Core.h"

namespace Ostrel {

// MIME types known to packages, with the file extension of each.
class DWFMIME {
public:
    // The extension registered for zMIMEType (static text), or null when the type is
    // unknown. Lookup is exact and case-sensitive.
    static const DWFWChar* LookupExtension(const DWFWChar* zMIMEType);

    // False for types whose data is already compressed (stored without deflating).
    static bool IsCompressible(const DWFWChar* zMIMEType);
};

}  // namespace Ostrel
