/*
 * Implements a package resource. parseAttributeList fills its texts from a manifest or descriptor
 * element, and serializeXML writes them back in either form. getInputStream yields its bytes,
 * either from a stream a publisher handed in or from the package reader. Href changes go through
 * _changeHRef, so registered sinks, such as a resource container indexing by href, hear of them
 * before and after. The size is kept in 32 bits and, when unknown at write time, is measured once
 * from the bytes and cached; relationships and a pending stream are owned and deleted with the
 * resource.
 */
#include "dwf/package/Resource.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "dwf/package/ResourceRelationship.h"
#include "dwf/package/XMLVocabulary.h"
#include "dwf/package/reader/PackageReader.h"
#include "dwf/package/utility/AttributeList.h"
#include "ostrel/Exception.h"
#include "ostrel/MIME.h"
#include "ostrel/VectorIterator.h"
#include "ostrel/XMLSerializer.h"
#include "ostrel/zip/DecompressingInputStream.h"
#include "ostrel/zip/DecryptingInputStream.h"

using namespace Ostrel;

namespace Parvane {

namespace {

using A = DWFXMLVocabulary::Attribute;
using E = DWFXMLVocabulary::Element;

// Resources in this role are left out of the descriptor form, but they still get a manifest entry.
const DWFWChar kDescriptorRole[] = u"descriptor";

}  // namespace

// A resource read from a package: _nZipMode -1 with _bZipModeSet false means the package's deflate
// level applies.
DWFResource::DWFResource(DWFPackageReader* pPackageReader)
    : _nSize(0),
      _pPackageReader(pPackageReader),
      _bEncryptedEntry(false),
      _nZipMode(-1),
      _bZipModeSet(false),
      _pPendingStream(nullptr) {}

DWFResource::DWFResource(const DWFString& zTitle, const DWFString& zRole, const DWFString& zMIME,
                         const DWFString& zHRef)
    : _nSize(0),
      _pPackageReader(nullptr),
      _bEncryptedEntry(false),
      _zTitle(zTitle),
      _zRole(zRole),
      _zMIME(zMIME),
      _zHRef(zHRef),
      _nZipMode(-1),
      _bZipModeSet(false),
      _pPendingStream(nullptr) {}

DWFResource::~DWFResource() {
    // Sinks are not told of the deletion; only observers and the owner hear of it below.
    _oSinks.clear();
    // Relationships are owned: each pointer added through addRelationship is deleted here.
    for (DWFResourceRelationship* pRelationship : _oRelationships) {
        delete pRelationship;
    }
    _oRelationships.clear();
    // A stream handed in by setInputStream and never given out by getInputStream is still owned
    // and is freed here.
    delete _pPendingStream;
    _pPendingStream = nullptr;

    // Observers are told after the owned parts are gone, while the resource's own text fields
    // still hold their values.
    _notifyDelete();
    // The owner hears of it too, so that a resource deleted while a container owns it
    // leaves no entry behind. A container deleting what it owns releases it first.
    DWFOwner* pOwner = getOwner();
    if (pOwner != nullptr) {
        pOwner->onOwnableDeleted(this);
    }
}

void DWFResource::parseAttributeList(const char** ppAttributeList) {
    // A null list is refused before anything is read, so no field changes.
    if (ppAttributeList == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"No attributes provided",
                     "Parvane::DWFResource::parseAttributeList");
    }
    const DWFAttributeList oAttributes(ppAttributeList, DWFAttributeList::ePackagePrefixes);

    // A MIME value ending in "-p" marks an encrypted, deflated member: for example "image/png-p"
    // sets _bEncryptedEntry and keeps "image/png". A bare "-p" leaves an empty type.
    if (const char* zMIME = oAttributes.find(A::mime)) {
        DWFString zValue(zMIME);
        const std::size_t nChars = zValue.chars();
        const DWFWChar* pText = zValue;
        if (nChars >= 2 && pText[nChars - 2] == u'-' && pText[nChars - 1] == u'p') {
            _bEncryptedEntry = true;
            zValue = nChars == 2 ? DWFString() : zValue.substring(0, nChars - 2);
        }
        _zMIME = zValue;
    }
    // The href goes through _changeHRef so that sinks re-file the resource under its new href.
    if (const char* zHRef = oAttributes.find(A::href)) {
        _changeHRef(DWFAttributeList::Text(zHRef));
    }
    if (const char* z = oAttributes.find(A::role)) {
        _zRole = DWFAttributeList::Text(z);
    }
    if (const char* z = oAttributes.find(A::title)) {
        _zTitle = DWFAttributeList::Text(z);
    }
    if (const char* z = oAttributes.find(A::objectId)) {
        _zObjectID = DWFAttributeList::Text(z);
    }
    if (const char* z = oAttributes.find(A::parentObjectId)) {
        _zParentObjectID = DWFAttributeList::Text(z);
    }
    if (const char* z = oAttributes.find(A::internalId)) {
        _zInternalID = DWFAttributeList::Text(z);
    }
    if (const char* z = oAttributes.find(A::size)) {
        _nSize = DWFAttributeList::Integer(z);
    }
    // "contentIds" or "contentId", whichever comes first.
    const long iIds = oAttributes.indexOf(A::contentIds);
    const long iId = oAttributes.indexOf(A::contentId);
    if (iIds >= 0 || iId >= 0) {
        const long i = iIds < 0 ? iId : (iId < 0 ? iIds : std::min(iIds, iId));
        for (const DWFString& zId : DWFAttributeList::Words(oAttributes.value(std::size_t(i)))) {
            _oContentIDs.push_back(zId);
        }
    }
}

// Only the first equal entry is removed; the walk stops at the match.
bool DWFResource::removeContentID(const DWFString& zId) {
    for (std::vector<DWFString>::iterator it = _oContentIDs.begin(); it != _oContentIDs.end(); ++it) {
        if (*it == zId) {
            _oContentIDs.erase(it);
            return true;
        }
    }
    return false;
}

bool DWFResource::addContentID(const DWFString& zId) {
    // The check keeps ids added this way unique; ids read by parseAttributeList do not pass
    // through it.
    if (std::find(_oContentIDs.begin(), _oContentIDs.end(), zId) != _oContentIDs.end()) {
        return false;
    }
    _oContentIDs.push_back(zId);
    return true;
}

void DWFResource::setObjectID(const DWFString& zId) { _zObjectID = zId; }

void DWFResource::setInternalID(const DWFString& zId) { _zInternalID = zId; }

void DWFResource::setPackageIdentity(const DWFString& zFolder, const DWFString& zIdentifier) {
    // An object id already set, whether read or given through setObjectID, is kept.
    if (_zObjectID.empty()) {
        _zObjectID = zIdentifier;
    }
    // A requested name leaves _zPackagePath as it was. Example: folder "sec", identifier "abc" and
    // a MIME type whose table extension is "png" give "sec\abc.png"; an empty MIME type, or one
    // without a known extension, gives "sec\abc".
    if (_zRequestedName.empty()) {
        DWFString zPath(zFolder);
        zPath.append(u"\\");
        zPath.append(zIdentifier);
        if (!_zMIME.empty()) {
            if (const DWFWChar* zExtension = DWFMIME::LookupExtension(_zMIME)) {
                zPath.append(u".");
                zPath.append(zExtension);
            }
        }
        _zPackagePath = zPath;
    }
}

void DWFResource::setRequestedName(const DWFString& zName) { _zRequestedName = zName; }

DWFInputStream* DWFResource::getInputStream(bool bCache) {
    // A pending stream is given out exactly once: ownership passes to the caller and the field is
    // cleared, so the next call reads from the package reader, or returns null when there is none.
    if (_pPendingStream != nullptr) {
        DWFInputStream* pStream = _pPendingStream;
        _pPendingStream = nullptr;
        return pStream;
    }
    if (_pPackageReader == nullptr) {
        return nullptr;
    }
    // Plain members come straight from the reader, with the caller's caching choice.
    if (!_bEncryptedEntry) {
        return _pPackageReader->extract(_zHRef, bCache);
    }
    // The package's password is fetched first and handed to the decrypting stream.
    DWFString zPassword;
    _pPackageReader->getPackagePassword(zPassword);
    DWFInputStream* pExtracted = _pPackageReader->extract(_zHRef, bCache);
    if (pExtracted == nullptr) {
        return nullptr;
    }
    // The decrypting stream owns what it reads from (and deletes it when its set-up fails);
    // the inflating one is told to own the decrypting one.
    DWFInputStream* pDecrypting = new (std::nothrow) DWFDecryptingInputStream(pExtracted, zPassword);
    // On a failed allocation nothing else owns the extracted stream yet, so it is deleted here
    // before throwing.
    if (pDecrypting == nullptr) {
        delete pExtracted;
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate input stream", "Parvane::DWFResource::getInputStream");
    }
    DWFInputStream* pInflating = new (std::nothrow) DWFDecompressingInputStream(pDecrypting, true);
    if (pInflating == nullptr) {
        // Deleting the decrypting stream also deletes the extracted one it owns.
        delete pDecrypting;
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate input stream", "Parvane::DWFResource::getInputStream");
    }
    // Reads pass through inflating, then decrypting, then the raw member; deleting the outer
    // stream frees the whole chain.
    return pInflating;
}

void DWFResource::serializeXML(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    // The manifest form is checked first and wins when both flags are set. It writes only role,
    // mime and href, preferring the package path over the href.
    if (nFlags & eManifest) {
        rSerializer.startElement(E::Resource, DWFXMLVocabulary::Prefix::dwf);
        rSerializer.addAttribute(A::role, _zRole);
        rSerializer.addAttribute(A::mime, _zMIME);
        rSerializer.addAttribute(A::href, _zPackagePath.empty() ? _zHRef : _zPackagePath);
        rSerializer.endElement();
        return;
    }
    if ((nFlags & eDescriptor) == 0 || _zRole == kDescriptorRole) {
        return;
    }
    // With eElementOpen clear, this call opens and closes its own element. With it set, the
    // caller's open element receives the attributes only, with no properties or relationships.
    const bool bOpen = (nFlags & eElementOpen) == 0;
    const DWFString zPrefix = namespaceXML(nFlags);
    if (bOpen) {
        rSerializer.startElement(E::Resource, zPrefix);
    }
    _serializeAttributes(rSerializer);
    if (bOpen) {
        // Properties are written before relationships, inside the element.
        _serializeProperties(rSerializer, nFlags);
        _serializeRelationships(rSerializer, zPrefix);
        rSerializer.endElement();
    }
}

void DWFResource::_serializeAttributes(DWFXMLSerializer& rSerializer) {
    rSerializer.addAttribute(A::role, _zRole);
    rSerializer.addAttribute(A::mime, _zMIME);
    rSerializer.addAttribute(A::href, _zPackagePath.empty() ? _zHRef : _zPackagePath);
    rSerializer.addAttribute(A::title, _zTitle);
    // _findSize may read the whole part to learn its size; a size of 0 leaves the attribute out.
    const std::int32_t nSize = _findSize();
    if (nSize != 0) {
        rSerializer.addAttribute(A::size, int(nSize));
    }
    rSerializer.addAttribute(A::internalId, _zInternalID);
    rSerializer.addAttribute(A::objectId, _zObjectID);
    rSerializer.addAttribute(A::parentObjectId, _zParentObjectID);
    // Ids are joined with a space after each one: "a" and "b" give "a b ".
    if (!_oContentIDs.empty()) {
        DWFString zIds;
        for (const DWFString& zId : _oContentIDs) {
            zIds.append(zId);
            zIds.append(u" ");
        }
        rSerializer.addAttribute(A::contentIds, zIds);
    }
}

void DWFResource::_serializeProperties(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    // Object definitions carry their properties in their own document.
    if (_zRole != u"object definition" && _zRole != u"markup object definition") {
        // eElementOpen is cleared for the properties, whatever the caller passed.
        getSerializable().serializeXML(rSerializer, nFlags & ~unsigned(eElementOpen));
    }
}

void DWFResource::_serializeRelationships(DWFXMLSerializer& rSerializer, const DWFString& zPrefix) {
    if (!_oRelationships.empty()) {
        rSerializer.startElement(E::Relationships, zPrefix);
        for (DWFResourceRelationship* pRelationship : _oRelationships) {
            rSerializer.startElement(E::Relationship, zPrefix);
            // Each entry names the related resource by its object id, followed by the relationship
            // type.
            rSerializer.addAttribute(A::objectId, pRelationship->resourceID());
            rSerializer.addAttribute(A::type, pRelationship->type());
            rSerializer.endElement();
        }
        rSerializer.endElement();
    }
}

std::int32_t DWFResource::_checkedSize(std::size_t nBytes, const char* zFunction) {
    // INT32_MAX is 2147483647: a count of 2147483647 bytes passes, while 2147483648 throws
    // DWFOverflowException naming zFunction.
    if (nBytes > std::size_t(INT32_MAX)) {
        throw DWFOverflowException(u"Resource size does not fit in 32 bits", zFunction,
                                   u"" __FILE__, __LINE__);
    }
    return std::int32_t(nBytes);
}

std::int32_t DWFResource::_findSize() {
    // A known nonzero size is returned as is. 0 means unknown, so an empty part is measured again
    // on each call.
    if (_nSize != 0) {
        return _nSize;
    }
    // A pending stream is measured with available() without being consumed, so it can still be
    // handed out later.
    if (_pPendingStream != nullptr) {
        _nSize = _checkedSize(_pPendingStream->available(), "Parvane::DWFResource::_findSize");
        return _nSize;
    }
    // A pending stream was ruled out above, so this is a fresh stream from the package reader,
    // deleted on return.
    std::unique_ptr<DWFInputStream> pStream(getInputStream(false));
    if (!pStream) {
        return 0;
    }
    std::size_t nBytes = 0;
    if (_bEncryptedEntry) {
        // The inflated size is only known by reading the member to its end.
        unsigned char aBlock[1024];
        // The running total is checked after each block, so an oversize member throws as soon as
        // it passes 32 bits rather than after a full read.
        for (;;) {
            const std::size_t nRead = pStream->read(aBlock, sizeof(aBlock));
            if (nRead == 0) {
                break;
            }
            nBytes += nRead;
            _checkedSize(nBytes, "Parvane::DWFResource::_findSize");
        }
    } else {
        // For a plain member, the reader's stream reports its byte count through available().
        nBytes = pStream->available();
    }
    _nSize = _checkedSize(nBytes, "Parvane::DWFResource::_findSize");
    return _nSize;
}

void DWFResource::setParent(const DWFResource* pParent) {
    _zParentObjectID = pParent != nullptr ? pParent->objectID() : DWFString();
}

void DWFResource::addRelationship(DWFResourceRelationship* pRelationship) {
    if (pRelationship == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"No resource relationship object provided",
                     "Parvane::DWFResource::addRelationship");
    }
    // A pointer already listed is not added twice, so the destructor deletes it only once.
    if (std::find(_oRelationships.begin(), _oRelationships.end(), pRelationship) == _oRelationships.end()) {
        _oRelationships.push_back(pRelationship);
    }
}

void DWFResource::addRelationship(DWFResource* pResource, const DWFString& zType) {
    DWFResourceRelationship* pRelationship = new (std::nothrow) DWFResourceRelationship(pResource, zType);
    if (pRelationship == nullptr) {
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate Relationship", "Parvane::DWFResource::addRelationship");
    }
    // The holder deletes the new relationship if adding it throws; once it is listed, the resource
    // owns it and the holder lets go.
    std::unique_ptr<DWFResourceRelationship> pHeld(pRelationship);
    addRelationship(pRelationship);
    pHeld.release();
}

void DWFResource::removeRelationship(DWFResourceRelationship* pRelationship, bool bDelete) {
    if (pRelationship == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"No resource relationship object provided",
                     "Parvane::DWFResource::removeRelationship");
    }
    const auto it = std::find(_oRelationships.begin(), _oRelationships.end(), pRelationship);
    if (it != _oRelationships.end()) {
        _oRelationships.erase(it);
    }
    if (bDelete) {
        delete pRelationship;
    }
}

DWFResource::tRelationshipIterator* DWFResource::getRelationships() const {
    return new DWFVectorIterator<DWFResourceRelationship*>(_oRelationships);
}

void DWFResource::setInputStream(DWFInputStream* pStream, std::size_t nBytes) {
    // The size is checked before anything changes, so an oversize count throws with the old stream
    // still pending. A count of 0 leaves the size unknown, and _findSize later measures it with
    // available().
    const std::int32_t nSize = _checkedSize(nBytes, "Parvane::DWFResource::setInputStream");
    // Passing the stream already pending keeps it alive; a different pending stream is deleted.
    if (_pPendingStream != pStream) {
        delete _pPendingStream;
    }
    _pPendingStream = pStream;
    _nSize = nSize;
}

void DWFResource::setZipMode(bool bSet, int nMode) {
    _bZipModeSet = bSet;
    _nZipMode = nMode;
}

void DWFResource::addNotificationSink(NotificationSink* pSink) {
    if (pSink == nullptr || std::find(_oSinks.begin(), _oSinks.end(), pSink) != _oSinks.end()) {
        return;
    }
    _oSinks.push_back(pSink);
}

void DWFResource::removeNotificationSink(NotificationSink* pSink) {
    const auto it = std::find(_oSinks.begin(), _oSinks.end(), pSink);
    if (it != _oSinks.end()) {
        _oSinks.erase(it);
    }
}

void DWFResource::_notifyHRefWillChange() {
    // A sink may unregister itself while it is told; walk a copy.
    const std::vector<NotificationSink*> oSinks(_oSinks);
    for (NotificationSink* pSink : oSinks) {
        pSink->hrefWillChange(*this);
    }
}

void DWFResource::_notifyHRefChanged() {
    // Walks a copy for the same reason as _notifyHRefWillChange.
    const std::vector<NotificationSink*> oSinks(_oSinks);
    for (NotificationSink* pSink : oSinks) {
        pSink->hrefChanged(*this);
    }
}

void DWFResource::_changeHRef(const DWFString& zHRef) {
    // Order matters: a sink's hrefWillChange sees the old href, so the container can erase its old
    // key, and hrefChanged sees the new one.
    _notifyHRefWillChange();
    _zHRef = zHRef;
    _notifyHRefChanged();
}

}  // namespace Parvane
