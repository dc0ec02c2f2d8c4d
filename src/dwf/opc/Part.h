#pragma once
// OPCPart and OPCXMLPart: a package part with a name, a folder, content and relationships.
#include <cstddef>
#include <vector>

#include "dwf/opc/RelationshipContainer.h"
#include "ostrel/InputStream.h"
#include "ostrel/Ownable.h"
#include "ostrel/String.h"
#include "ostrel/TempFile.h"
#include "ostrel/XMLSerializer.h"

namespace Parvane {

// A part of a package: its folder ("path"), file name, content bytes and its own
// relationships, which it forwards to a container made with the part.
class OPCPart : public OPCRelationshipContainerInterface, public Ostrel::DWFOwnable {
public:
    OPCPart();
    // Tells observers first, then deletes the relationships and an owned stream.
    ~OPCPart() override;

    OPCPart(const OPCPart&) = delete;
    OPCPart& operator=(const OPCPart&) = delete;

    OPCRelationship* addRelationship(OPCPart* pTarget, const Ostrel::DWFString& zType,
                                     OPCRelationship::teTargetMode eTargetMode = OPCRelationship::eInternal) override;
    bool deleteRelationship(OPCRelationship* pRelationship) override;
    std::size_t relationshipCount() const override;
    OPCRelationshipIterator* relationships() override;
    OPCRelationshipIterator* relationshipsByTarget(OPCPart* pTarget) override;
    OPCRelationshipIterator* relationshipsByTargetUri(const Ostrel::DWFString& zUri) override;
    OPCRelationshipIterator* relationshipsByType(const Ostrel::DWFString& zType) override;
    void deleteRelationshipsByTarget(OPCPart* pTarget) override;

    virtual void setPath(const Ostrel::DWFString& zPath) { _zPath = zPath; }
    // DWFUnexpectedException "A part name cannot start with '/' or '..'"; the empty name is kept.
    virtual void setName(const Ostrel::DWFString& zName);
    virtual const Ostrel::DWFString& path() const { return _zPath; }
    virtual const Ostrel::DWFString& name() const { return _zName; }
    // The folder, a '/' when it has no final one, and the name; the name alone for an empty
    // folder. DWFUnexpectedException "No name was provided for the part. Cannot compute the uri."
    virtual Ostrel::DWFString uri() const;
    // The uri's folder + "_rels/" + its file name + ".rels" ("/" as folder when the uri has
    // no '/'). DWFUnexpectedException "The URI of the part could not be determined."
    virtual Ostrel::DWFString relationshipUri() const;
    // A new stream over the stored content, read from its start, that does not own it (so
    // whoever writes the part may delete what it gets); null when no content is set.
    virtual Ostrel::DWFInputStream* getInputStream();
    // A new stream over the relationships written afresh; the caller deletes it.
    virtual Ostrel::DWFInputStream* getRelationshipsInputStream();
    // Reads a relationships document into the part's (empty) relationships.
    virtual void loadRelationships(Ostrel::DWFInputStream& rStream);
    // Stores the content; a size of 0 with a stream takes the stream's available count. A
    // previously owned stream is deleted.
    virtual void setInputStream(Ostrel::DWFInputStream* pStream, std::size_t nSize = 0, bool bOwnStream = false);

    // The byte size of the stored content.
    std::size_t size() const { return _nSize; }

private:
    Ostrel::DWFString _zPath;
    Ostrel::DWFString _zName;
    Ostrel::DWFInputStream* _pStream;
    std::size_t _nSize;
    bool _bOwnStream;
    OPCRelationshipContainer* _pRelationships;
};

// A part whose content is XML it writes itself, afresh on every getInputStream.
class OPCXMLPart : public OPCPart {
public:
    OPCXMLPart();
    // Deletes the kept bytes and every temporary file made.
    ~OPCXMLPart() override;

    // A new stream over the part's current XML, through a temporary file (the default) or
    // a memory copy kept in the part. The caller deletes it.
    Ostrel::DWFInputStream* getInputStream() override;

    virtual void setUseTempFile(bool bUse) { _bUseTempFile = bUse; }
    virtual bool useTempFile() const { return _bUseTempFile; }

    // Writes the part's XML document.
    virtual void serializeXML(Ostrel::DWFXMLSerializer& rSerializer) = 0;

private:
    std::vector<unsigned char> _oSerialized;
    std::vector<Ostrel::DWFTempFile*> _oTempFiles;
    bool _bUseTempFile;
};

}  // namespace Parvane
