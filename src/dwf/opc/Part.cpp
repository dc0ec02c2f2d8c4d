/*
 * Stores a part's name, folder, content and relationships, and produces the names and streams a
 * package writes. uri and relationshipUri derive names from folder and name, and getInputStream
 * wraps the stored content. The relationship methods forward to a container the part creates and
 * deletes. OPCXMLPart instead regenerates its content on each getInputStream by running
 * serializeXML into a temporary file or a memory buffer.
 */
#include "dwf/opc/Part.h"

#include <memory>
#include <new>

#include "ostrel/BufferInputStream.h"
#include "ostrel/BufferOutputStream.h"
#include "ostrel/Exception.h"
#include "ostrel/FileInputStream.h"
#include "ostrel/FileOutputStream.h"
#include "ostrel/UUID.h"

using namespace Ostrel;

namespace Parvane {

OPCPart::OPCPart()
    : _pStream(nullptr), _nSize(0), _bOwnStream(false), _pRelationships(new OPCRelationshipContainer()) {}

OPCPart::~OPCPart() {
    // Observers hear of the deletion first, so containers drop the part from their lists while it
    // is still whole.
    _notifyDelete();
    delete _pRelationships;
    if (_bOwnStream) {
        delete _pStream;
    }
}

OPCRelationship* OPCPart::addRelationship(OPCPart* pTarget, const DWFString& zType,
                                          OPCRelationship::teTargetMode eTargetMode) {
    return _pRelationships->addRelationship(pTarget, zType, eTargetMode);
}
bool OPCPart::deleteRelationship(OPCRelationship* pRelationship) {
    return _pRelationships->deleteRelationship(pRelationship);
}
std::size_t OPCPart::relationshipCount() const { return _pRelationships->relationshipCount(); }
OPCRelationshipIterator* OPCPart::relationships() { return _pRelationships->relationships(); }
OPCRelationshipIterator* OPCPart::relationshipsByTarget(OPCPart* pTarget) {
    return _pRelationships->relationshipsByTarget(pTarget);
}
OPCRelationshipIterator* OPCPart::relationshipsByTargetUri(const DWFString& zUri) {
    return _pRelationships->relationshipsByTargetUri(zUri);
}
OPCRelationshipIterator* OPCPart::relationshipsByType(const DWFString& zType) {
    return _pRelationships->relationshipsByType(zType);
}
void OPCPart::deleteRelationshipsByTarget(OPCPart* pTarget) { _pRelationships->deleteRelationshipsByTarget(pTarget); }

void OPCPart::setName(const DWFString& zName) {
    // find returning 0 means a leading match, so "a/b" or "x.." pass while "/a" and "../a" throw.
    if (zName.find(u'/') == 0 || zName.find(DWFString("..")) == 0) {
        OSTREL_THROW(DWFUnexpectedException, u"A part name cannot start with '/' or '..'", "Parvane::OPCPart::setName");
    }
    _zName = zName;
}

DWFString OPCPart::uri() const {
    if (_zName.empty()) {
        OSTREL_THROW(DWFUnexpectedException, u"No name was provided for the part. Cannot compute the uri.",
                     "Parvane::OPCPart::uri");
    }
    if (_zPath.empty()) {
        return _zName;
    }
    DWFString zUri(_zPath);
    // A '/' is added only when the folder lacks a final one: path "docs" or "docs/" with name
    // "a.xml" both give "docs/a.xml".
    if (_zPath.findLast(u'/') != static_cast<long>(_zPath.chars()) - 1) {
        zUri.append(u"/");
    }
    zUri.append(_zName);
    return zUri;
}

DWFString OPCPart::relationshipUri() const {
    const DWFString zUri = uri();
    if (zUri.empty()) {
        OSTREL_THROW(DWFUnexpectedException, u"The URI of the part could not be determined.",
                     "Parvane::OPCPart::relationshipUri");
    }
    const long iSlash = zUri.findLast(u'/');
    // For "docs/a.xml" the last '/' is at 4, giving "docs/" + "_rels/" + "a.xml" + ".rels" =
    // "docs/_rels/a.xml.rels"; for "a.xml" it gives "/_rels/a.xml.rels".
    DWFString zRels(iSlash < 0 ? DWFString("/") : zUri.substring(0, static_cast<std::size_t>(iSlash) + 1));
    zRels.append(u"_rels/");
    zRels.append(iSlash < 0 ? zUri : zUri.substring(static_cast<std::size_t>(iSlash) + 1));
    zRels.append(u".rels");
    return zRels;
}

DWFInputStream* OPCPart::getInputStream() {
    if (_pStream == nullptr) {
        return nullptr;
    }
    // The stored stream is rewound on each call, so every returned stream starts at the first
    // byte.
    _pStream->seek(SEEK_SET, 0);
    return new DWFBufferInputStream(_pStream, false);
}

DWFInputStream* OPCPart::getRelationshipsInputStream() { return _pRelationships->getInputStream(); }

void OPCPart::loadRelationships(DWFInputStream& rStream) { _pRelationships->loadRelationships(rStream); }

void OPCPart::setInputStream(DWFInputStream* pStream, std::size_t nSize, bool bOwnStream) {
    // Passing the stream already held keeps it alive; only a different stream causes an owned one
    // to be deleted.
    if (_bOwnStream && _pStream != pStream) {
        delete _pStream;
    }
    _pStream = pStream;
    // For example, size 0 with a stream reporting 120 available bytes records 120; a null stream
    // with size 0 records 0.
    _nSize = (nSize == 0 && pStream != nullptr) ? pStream->available() : nSize;
    _bOwnStream = bOwnStream;
}

OPCXMLPart::OPCXMLPart() : _bUseTempFile(true) {}

OPCXMLPart::~OPCXMLPart() {
    for (DWFTempFile* p : _oTempFiles) {
        delete p;
    }
}

DWFInputStream* OPCXMLPart::getInputStream() {
    DWFUUID oIds;
    DWFXMLSerializer oSerializer(oIds);
    if (_bUseTempFile) {
        // Capacity is reserved before the file is created, so push_back cannot throw and lose
        // track of a file that already exists.
        _oTempFiles.reserve(_oTempFiles.size() + 1);
        DWFTempFile* pFile = DWFTempFile::Create(DWFString("TKOPCXMLTempStream"), true);
        _oTempFiles.push_back(pFile);
        oSerializer.attach(pFile->getOutputStream());
        serializeXML(oSerializer);
        oSerializer.detach();
        // The file stays in _oTempFiles until the part is destroyed, so each call adds one more
        // file.
        return pFile->getInputStream();
    }
    std::unique_ptr<DWFBufferOutputStream> pBuffer(new (std::nothrow) DWFBufferOutputStream(16384));
    if (!pBuffer) {
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate stream", "Parvane::OPCXMLPart::getInputStream");
    }
    oSerializer.attach(*pBuffer);
    serializeXML(oSerializer);
    oSerializer.detach();
    const unsigned char* pBytes = static_cast<const unsigned char*>(pBuffer->rawBuffer());
    // The bytes are copied into the member because pBuffer is destroyed on return; each call
    // replaces the previous copy.
    _oSerialized.assign(pBytes, pBytes + pBuffer->bytes());
    return new DWFBufferInputStream(_oSerialized.data(), _oSerialized.size());
}

}  // namespace Parvane
