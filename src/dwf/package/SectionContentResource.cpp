/*
 * Binds a resource to one DWFContent and writes that content's instances for this resource as a
 * SectionContent XML document. When publishing, the constructor draws a new id from the content's
 * id provider, moves the content's entry from the empty id to it, and becomes the owner. When
 * reading, parseAttributeList finds the content by its first content id, through the package
 * reader's manifest and content manager. _pContent is the one shared link: the destructor, a
 * repeated parseAttributeList and onOwnableDeleted can clear it, and getInputStream and
 * serializeXML throw without it.
 */
#include "dwf/package/SectionContentResource.h"

#include <cstring>
#include <new>

#include "dwf/package/Content.h"
#include "dwf/package/ContentManager.h"
#include "dwf/package/Manifest.h"
#include "dwf/package/reader/PackageReader.h"
#include "dwf/package/utility/WebHost.h"
#include "ostrel/BufferInputStream.h"
#include "ostrel/BufferOutputStream.h"
#include "ostrel/Exception.h"
#include "ostrel/XMLSerializer.h"

using namespace Ostrel;

namespace Parvane {

namespace {

// Role given to the base resource; the MIME type passed alongside it is "text/xml".
const char* const kRole = "content definition";
// Joined with _zVersion in serializeXML, so version "1.0" gives the namespace
// "DWF-ContentResource:1.0".
const char* const kNamespace = "DWF-ContentResource:";
// Appended after a space and DWFWebHost::kAddress to form the schemaLocation value.
const char* const kSchemaPath = "/global/dwf/sectioncontent.xsd";

}  // namespace

// The order matters: the content id goes in first, then the fresh id replaces the empty object id
// the base was built with, inside the content and on the resource, and only then is the id
// registered and ownership taken.
DWFSectionContentResource::DWFSectionContentResource(DWFContent* pContent)
    : DWFResource(DWFString(), DWFString(kRole), DWFString("text/xml")), _pContent(nullptr),
      _zVersion("1.0"), _bSerialized(false) {
    if (pContent == nullptr) {
        OSTREL_THROW(DWFNullPointerException, u"An null content pointer was passed to the resource.",
                     "Parvane::DWFSectionContentResource::DWFSectionContentResource");
    }
    addContentID(pContent->getID());
    const DWFString zID(pContent->getIDProvider().next(true));
    pContent->renameResource(DWFString(), zID);
    // The base version is called directly because _pContent is still null here, so the override
    // would skip the rename that the line above already did.
    DWFResource::setObjectID(zID);
    pContent->registerResource(zID);
    // The content is bound only after every id step has succeeded.
    _pContent = pContent;
    _pContent->setOwner(this);
}

DWFSectionContentResource::DWFSectionContentResource(DWFPackageReader* pPackageReader)
    : DWFResource(pPackageReader), _pContent(nullptr), _zVersion("1.0"), _bSerialized(false) {}

// _pContent is cleared before the content is released or deleted, so a deletion callback reaching
// onOwnableDeleted finds nothing bound. The catch keeps the destructor from throwing.
DWFSectionContentResource::~DWFSectionContentResource() {
    try {
        if (_pContent != nullptr) {
            DWFContent* pContent = _pContent;
            _pContent = nullptr;
            if (pContent->getOwner() == this) {
                pContent->releaseOwner(this, true);
                delete pContent;
            } else {
                pContent->removeObserver(this);
            }
        }
    } catch (...) {
    }
}

// The base reads the attributes, including the content ids. At least one id is required and only
// the first is looked up. A missing reader, manifest or manager all give the same exception.
void DWFSectionContentResource::parseAttributeList(const char** ppAttributeList) {
    DWFResource::parseAttributeList(ppAttributeList);
    if (contentIDs().empty()) {
        OSTREL_THROW(DWFUnexpectedException, u"Cannot create a section content resource without a valid content.",
                     "Parvane::DWFSectionContentResource::parseAttributeList");
    }
    DWFManifest* pManifest = packageReader() != nullptr ? packageReader()->getManifest() : nullptr;
    DWFContentManager* pManager = pManifest != nullptr ? pManifest->getContentManager() : nullptr;
    if (pManager == nullptr) {
        OSTREL_THROW(DWFUnexpectedException, u"The manifest did not return a valid content manager.",
                     "Parvane::DWFSectionContentResource::parseAttributeList");
    }
    DWFContent* pContent = pManager->getContent(contentIDs().front());
    if (pContent == nullptr) {
        OSTREL_THROW(DWFUnexpectedException, u"A content with the given ID was not found in the content manager",
                     "Parvane::DWFSectionContentResource::parseAttributeList");
    }
    if (_pContent != nullptr && _pContent != pContent) {
        // Read twice: the content of the first reading is let go as the destructor would.
        DWFContent* pOld = _pContent;
        _pContent = nullptr;
        if (pOld->getOwner() == this) {
            pOld->releaseOwner(this, true);
            delete pOld;
        } else {
            pOld->removeObserver(this);
        }
    }
    // Finding the same content as before skips the release above and only sets the owner again.
    _pContent = pContent;
    _pContent->setOwner(this);
}

// The content is renamed while objectID() still returns the old id; updating the base first would
// hand the content the new id as both old and new.
void DWFSectionContentResource::setObjectID(const DWFString& zId) {
    if (_pContent != nullptr) {
        _pContent->renameResource(objectID(), zId);
    }
    DWFResource::setObjectID(zId);
}

// The base stream is always fetched first. It is returned as is (possibly null) when the content
// has no instances for this id, or once a document has already been serialized and the base gives
// a stream. In every other case it is discarded and the document is serialized anew into a
// 16384-byte starting buffer.
DWFInputStream* DWFSectionContentResource::getInputStream(bool bCache) {
    std::unique_ptr<DWFInputStream> pOwn(DWFResource::getInputStream(bCache));
    if (_pContent == nullptr) {
        OSTREL_THROW(DWFUnexpectedException, u"Content object is null",
                     "Parvane::DWFSectionContentResource::getInputStream");
    }
    if (!_pContent->hasResourceInstances(objectID())) {
        return pOwn.release();
    }
    if (_bSerialized && pOwn) {
        return pOwn.release();
    }
    pOwn.reset();
    DWFBufferOutputStream oMemory(16384, -1);
    DWFXMLSerializer oSerializer(_pContent->getIDProvider());
    oSerializer.attach(oMemory);
    serializeXML(oSerializer, eSectionContent);
    oSerializer.detach();
    _bSerialized = true;
    // The stream owns an exact copy and nothing else is kept: the instances of a large model
    // make a large document.
    const std::size_t nBytes = oMemory.bytes();
    // The extra byte keeps the allocation non-empty when nBytes is 0; in that case the copy is
    // skipped and the stream has zero length.
    char* pCopy = new (std::nothrow) char[nBytes + 1];
    if (pCopy == nullptr) {
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate stream", "Parvane::DWFSectionContentResource::getInputStream");
    }
    if (nBytes != 0) {
        std::memcpy(pCopy, oMemory.rawBuffer(), nBytes);
    }
    // If the stream cannot be allocated, the copy is freed here because no stream owns it yet.
    DWFInputStream* pStream = new (std::nothrow) DWFBufferInputStream(pCopy, nBytes, true);
    if (pStream == nullptr) {
        delete[] pCopy;
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate stream", "Parvane::DWFSectionContentResource::getInputStream");
    }
    return pStream;
}

// eSectionContent is tested first, so a flag word that also carries eDescriptor or eManifest still
// writes the whole document.
void DWFSectionContentResource::serializeXML(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    if (nFlags & eSectionContent) {
        if (_pContent == nullptr) {
            OSTREL_THROW(DWFUnexpectedException, u"Content object is null",
                         "Parvane::DWFSectionContentResource::serializeXML");
        }
        DWFString zNamespace(kNamespace);
        zNamespace.append(_zVersion);
        DWFString zSchema(zNamespace);
        zSchema.append(" ");
        zSchema.append(DWFWebHost::kAddress);
        zSchema.append(kSchemaPath);
        // Both declarations carry the "xmlns:" prefix, giving xmlns:dwf =
        // "DWF-ContentResource:1.0" and xmlns:schemaLocation = that namespace, a space, then the
        // host address and schema path.
        rSerializer.startElement(DWFString("SectionContent"), namespaceXML(nFlags));
        rSerializer.addAttribute(DWFString("dwf"), zNamespace, DWFString("xmlns:"));
        rSerializer.addAttribute(DWFString("schemaLocation"), zSchema, DWFString("xmlns:"));
        rSerializer.addAttribute(DWFString("version"), _zVersion);
        // The content is told which resource id it is writing for. The id is cleared on success
        // and on throw, so a later serialization never inherits it.
        _pContent->setSerializingResourceID(objectID());
        try {
            _pContent->serializeXML(rSerializer, nFlags);
        } catch (...) {
            _pContent->setSerializingResourceID(DWFString());
            throw;
        }
        _pContent->setSerializingResourceID(DWFString());
        rSerializer.endElement();
    } else if (nFlags & eDescriptor) {
        // When eElementOpen is set, the caller has already opened the element and will close it,
        // so only the attributes are added here.
        const bool bOpen = (nFlags & eElementOpen) == 0;
        if (bOpen) {
            rSerializer.startElement(DWFString("Resource"), namespaceXML(nFlags));
        }
        _serializeAttributes(rSerializer);
        if (bOpen) {
            rSerializer.endElement();
        }
    } else if (nFlags & eManifest) {
        DWFResource::serializeXML(rSerializer, nFlags);
    }
}

// The pointer is compared as a DWFOwnable, because that is the form the notification carries. The
// base is notified in every case.
void DWFSectionContentResource::onOwnableDeleted(DWFOwnable* pOwnable) {
    if (_pContent != nullptr && pOwnable == static_cast<DWFOwnable*>(_pContent)) {
        _pContent = nullptr;
    }
    DWFResource::onOwnableDeleted(pOwnable);
}

}  // namespace Parvane
