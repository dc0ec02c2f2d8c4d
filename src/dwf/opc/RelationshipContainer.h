#pragma once
// Relationship containers: the interface shared by parts and the package, the reader of a
// relationships part and the container that holds, reads and writes one.
#include <cstddef>
#include <vector>

#include "dwf/opc/Relationship.h"
#include "ostrel/BufferInputStream.h"
#include "ostrel/Core.h"
#include "ostrel/InputStream.h"
#include "ostrel/Iterator.h"
#include "ostrel/String.h"
#include "ostrel/XMLCallback.h"
#include "ostrel/XMLSerializer.h"

namespace Parvane {

class OPCPart;

// Iterator over relationships; the caller deletes it.
typedef Ostrel::DWFIterator<OPCRelationship*> OPCRelationshipIterator;

// What holds relationships: a part, or the package itself.
class OPCRelationshipContainerInterface {
public:
    // A new relationship to pTarget, owned by the container and appended to it.
    virtual OPCRelationship* addRelationship(OPCPart* pTarget, const Ostrel::DWFString& zType,
                                             OPCRelationship::teTargetMode eTargetMode = OPCRelationship::eInternal) = 0;
    // Removes and deletes pRelationship; false when it is not held here.
    virtual bool deleteRelationship(OPCRelationship* pRelationship) = 0;
    virtual std::size_t relationshipCount() const = 0;
    // Iterators over a copy, in order, or null when there is nothing to walk.
    virtual OPCRelationshipIterator* relationships() = 0;
    virtual OPCRelationshipIterator* relationshipsByTarget(OPCPart* pTarget) = 0;
    virtual OPCRelationshipIterator* relationshipsByTargetUri(const Ostrel::DWFString& zUri) = 0;
    virtual OPCRelationshipIterator* relationshipsByType(const Ostrel::DWFString& zType) = 0;
    // Deletes every relationship whose target is pTarget.
    virtual void deleteRelationshipsByTarget(OPCPart* pTarget) = 0;
    virtual ~OPCRelationshipContainerInterface() {}
};

// Makes relationships from the attributes of "Relationship" elements.
class OPCXMLElementBuilder {
public:
    // A new relationship read from the list; the caller owns it.
    OPCRelationship* build(const char** ppAttributeList);
};

// Reads a relationships document: every "Relationship" element, wherever it stands, becomes
// a relationship offered first to the filter reader (when there is one), then to
// provideRelationship.
class OPCRelationshipContainerReader : public Ostrel::DWFXMLCallback {
public:
    // Provider bit that enables relationships.
    static const unsigned char eProvideRelationships = 0x01;

    explicit OPCRelationshipContainerReader(unsigned char nProviderFlags = 0xFF,
                                            OPCRelationshipContainerReader* pFilter = nullptr);
    // Deletes a relationship still being built.
    ~OPCRelationshipContainerReader() override;

    void notifyStartElement(const char* zName, const char** ppAttributeList) override;
    void notifyEndElement(const char* zName) override;
    void notifyStartNamespace(const char*, const char*) override {}
    void notifyEndNamespace(const char*) override {}
    void notifyCharacterData(const char*, int) override {}

    // Takes a finished relationship; the base returns it (a filter may return another object).
    virtual OPCRelationship* provideRelationship(OPCRelationship* pRelationship) { return pRelationship; }

    void setFilter(OPCRelationshipContainerReader* pFilter) { _pFilter = pFilter; }
    OPCRelationshipContainerReader* filter() const { return _pFilter; }

private:
    unsigned char _nProviderFlags;
    OPCRelationshipContainerReader* _pFilter;
    OPCRelationship* _pCurrent;
    OPCXMLElementBuilder _oBuilder;
};

// An ordered set of owned relationships that reads and writes a relationships part.
class OPCRelationshipContainer : public OPCRelationshipContainerInterface,
                                 public OPCRelationshipContainerReader {
public:
    OPCRelationshipContainer();
    // Deletes every relationship and the last serialized bytes.
    ~OPCRelationshipContainer() override;

    // DWFInvalidArgumentException "No target part specified when defining a relationship" or
    // "No relationship type specified when defining a relationship".
    OPCRelationship* addRelationship(OPCPart* pTarget, const Ostrel::DWFString& zType,
                                     OPCRelationship::teTargetMode eTargetMode = OPCRelationship::eInternal) override;
    bool deleteRelationship(OPCRelationship* pRelationship) override;
    std::size_t relationshipCount() const override { return _oRelationships.size(); }
    OPCRelationshipIterator* relationships() override;
    OPCRelationshipIterator* relationshipsByTarget(OPCPart* pTarget) override;
    OPCRelationshipIterator* relationshipsByTargetUri(const Ostrel::DWFString& zUri) override;
    OPCRelationshipIterator* relationshipsByType(const Ostrel::DWFString& zType) override;
    // DWFInvalidArgumentException "A valid part must be provided" for null.
    void deleteRelationshipsByTarget(OPCPart* pTarget) override;

    // Reads a relationships document into this container, which must be empty
    // (DWFUnexpectedException "This RelationshipsContainer already contains Relationships.").
    // A malformed document raises the parser's error; what was read before it stays.
    virtual void loadRelationships(Ostrel::DWFInputStream& rStream);
    // The XML declaration, then "Relationships" in the OPC relationships namespace with
    // every relationship in order.
    virtual void serializeXML(Ostrel::DWFXMLSerializer& rSerializer);

    // A new stream over this container's relationships written afresh; it reads bytes kept
    // here, valid until the next call or the container's end. The caller deletes it.
    Ostrel::DWFInputStream* getInputStream();

    // Appends the relationship read.
    OPCRelationship* provideRelationship(OPCRelationship* pRelationship) override;

private:
    OPCRelationshipIterator* _iterate(const std::vector<OPCRelationship*>& rList);

    std::vector<OPCRelationship*> _oRelationships;
    std::vector<unsigned char> _oSerialized;
};

}  // namespace Parvane
