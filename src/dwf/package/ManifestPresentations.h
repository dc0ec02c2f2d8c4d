#pragma once
// DWFManifestPresentations: what a manifest needs of the package's presentations.
#include <cstddef>

#include "ostrel/Core.h"
#include "ostrel/String.h"

namespace Ostrel {
class DWFXMLSerializer;
}

namespace Parvane {

// The package-level presentations as the manifest sees them. The presentations themselves are
// built above this library, so the manifest holds, writes and deletes them through this
// interface alone.
class DWFManifestPresentations {
public:
    virtual ~DWFManifestPresentations() {}

    // The manifest entry (eManifest) or the presentations document (ePresentation).
    virtual void serializeXML(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) = 0;
    // How many presentations are held; nothing is listed or stored without one.
    virtual std::size_t heldPresentationCount() const = 0;
    // The member name of the document; known once the manifest entry was written.
    virtual const Ostrel::DWFString& href() const = 0;
    // Reads the presentations document from the package the entry was read from, so that the
    // manifest holds them; nothing for presentations made for writing. Errors pass through.
    virtual void loadDocument() = 0;
};

}  // namespace Parvane
