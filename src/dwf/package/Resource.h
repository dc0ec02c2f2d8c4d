#pragma once
// DWFResource: one stored part of a package with what the package says about it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dwf/package/PropertyContainer.h"
#include "dwf/package/XMLSerializable.h"
#include "ostrel/InputStream.h"
#include "ostrel/Iterator.h"
#include "ostrel/Ownable.h"
#include "ostrel/String.h"
#include "ostrel/XMLBuildable.h"

namespace Ostrel {
class DWFXMLSerializer;
}

namespace Parvane {

class DWFPackageReader;
class DWFResourceContainer;
class DWFResourceRelationship;

// A part of a package (a graphics stream, an image, a font, a signature, an XML document)
// with its title, role, MIME type, href, object ids, size, content ids, relationships and
// properties. It writes itself as a short "Resource" entry of the manifest and as a full
// element of its section's descriptor, and reads itself back from either element's
// attributes. Its bytes come from a stream handed in by a publisher or, for a resource read
// from a package, from the package reader.
class DWFResource : public Ostrel::DWFXMLBuildable,
                    public DWFXMLSerializable,
                    public DWFPropertyContainer,
                    public Ostrel::DWFOwnable {
public:
    // Told before and after a resource's href changes (the resource container keeps its
    // href index right through it).
    class NotificationSink {
    public:
        virtual ~NotificationSink() {}
        virtual void hrefWillChange(DWFResource& rResource) = 0;
        virtual void hrefChanged(DWFResource& rResource) = 0;
    };

    // The relationships of a resource, walked by the caller (who deletes the iterator).
    typedef Ostrel::DWFIterator<DWFResourceRelationship*> tRelationshipIterator;

    // Reading: every text empty, size 0; bytes come from pPackageReader (not owned, may be null).
    explicit DWFResource(DWFPackageReader* pPackageReader);
    // Publishing: no package reader, size 0, no own zip mode, no pending stream.
    DWFResource(const Ostrel::DWFString& zTitle, const Ostrel::DWFString& zRole,
                const Ostrel::DWFString& zMIME, const Ostrel::DWFString& zHRef = Ostrel::DWFString());
    // Forgets its sinks, deletes its relationships and any pending stream, and tells the
    // owner and the observers that it is being deleted. Never throws.
    ~DWFResource() override;

    DWFResource(const DWFResource&) = delete;
    DWFResource& operator=(const DWFResource&) = delete;

    using Ostrel::DWFXMLBuildable::parseAttributeList;
    // Reads a "Resource" element's attributes. DWFInvalidArgumentException
    // "No attributes provided" for a null list; a "size" outside 32 bits raises
    // DWFOverflowException.
    void parseAttributeList(const char** ppAttributeList) override;

    // Appends zId to the content ids unless it is listed already; true when appended.
    virtual bool addContentID(const Ostrel::DWFString& zId);
    // Takes zId off the content ids; true when it was listed.
    virtual bool removeContentID(const Ostrel::DWFString& zId);
    virtual void setObjectID(const Ostrel::DWFString& zId);
    virtual void setInternalID(const Ostrel::DWFString& zId);
    // Gives the resource its identity in a package: an empty object id becomes zIdentifier;
    // unless a name was requested, the package path becomes zFolder, "\", zIdentifier and
    // "." plus the extension the MIME table knows for the MIME type.
    virtual void setPackageIdentity(const Ostrel::DWFString& zFolder, const Ostrel::DWFString& zIdentifier);
    virtual void setRequestedName(const Ostrel::DWFString& zName);
    virtual const Ostrel::DWFString& requestedName() const { return _zRequestedName; }
    // The part's bytes in a new stream the caller deletes, or null: a pending stream is
    // handed out once; otherwise the member named by the href comes from the package reader
    // (decrypted and inflated for an encrypted entry).
    virtual Ostrel::DWFInputStream* getInputStream(bool bCache = false);

    // Writes the manifest entry (eManifest) or the descriptor element (eDescriptor; with
    // eElementOpen only the attributes, into an element the caller opened and closes).
    // Nothing for other forms, nor for the descriptor form of a "descriptor" resource.
    void serializeXML(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;

    const Ostrel::DWFString& title() const { return _zTitle; }
    const Ostrel::DWFString& role() const { return _zRole; }
    const Ostrel::DWFString& mime() const { return _zMIME; }
    const Ostrel::DWFString& href() const { return _zHRef; }
    const Ostrel::DWFString& objectID() const { return _zObjectID; }
    const Ostrel::DWFString& parentObjectID() const { return _zParentObjectID; }
    const Ostrel::DWFString& internalID() const { return _zInternalID; }
    // Size of the part in bytes; 0 while not known.
    std::int32_t size() const { return _nSize; }
    const std::vector<Ostrel::DWFString>& contentIDs() const { return _oContentIDs; }
    // The member name under which the part is stored; empty until it has a package identity.
    const Ostrel::DWFString& packagePath() const { return _zPackagePath; }
    // The package the resource was read from, or null.
    DWFPackageReader* packageReader() const { return _pPackageReader; }
    // Whether the package member is stored encrypted and deflated (MIME type read with "-p").
    bool encryptedEntry() const { return _bEncryptedEntry; }
    // The deflate level to use instead of the package default, when zipModeSet().
    int zipMode() const { return _nZipMode; }
    bool zipModeSet() const { return _bZipModeSet; }

    // The parent object id becomes pParent's object id; null clears it.
    void setParent(const DWFResource* pParent);

    // Appends an owned relationship. DWFInvalidArgumentException
    // "No resource relationship object provided" for null.
    void addRelationship(DWFResourceRelationship* pRelationship);
    // Makes and adds a relationship of type zType to pResource.
    void addRelationship(DWFResource* pResource, const Ostrel::DWFString& zType);
    // Takes pRelationship off the list; with bDelete it is deleted, listed or not.
    // DWFInvalidArgumentException "No resource relationship object provided" for null.
    void removeRelationship(DWFResourceRelationship* pRelationship, bool bDelete);
    // The relationships in order (a copy of the list); the caller deletes the iterator.
    tRelationshipIterator* getRelationships() const;
    bool hasRelationships() const { return !_oRelationships.empty(); }

    // Hands the resource the stream of its bytes (owned until given out; a stream still
    // pending is deleted) and their count. A count beyond 32 bits raises DWFOverflowException.
    void setInputStream(Ostrel::DWFInputStream* pStream, std::size_t nBytes = 0);
    // Sets the resource's own deflate level (bSet false: the package default applies).
    void setZipMode(bool bSet, int nMode);

    // Registers a sink (null and repeats are ignored) / unregisters it.
    void addNotificationSink(NotificationSink* pSink);
    void removeNotificationSink(NotificationSink* pSink);

protected:
    // Tell every sink, in the order they were added, before and after the href changes.
    void _notifyHRefWillChange();
    void _notifyHRefChanged();

    // Writes the descriptor attributes of a resource into the open element: "role", "mime",
    // "href", "title", "size", "internalId", "objectId", "parentObjectId", "contentIds".
    void _serializeAttributes(Ostrel::DWFXMLSerializer& rSerializer);
    // Writes the own properties of the descriptor element, except for object definition roles.
    void _serializeProperties(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags);
    // Writes the "Relationships" element under zPrefix when there are relationships.
    void _serializeRelationships(Ostrel::DWFXMLSerializer& rSerializer, const Ostrel::DWFString& zPrefix);
    // The size to write: the known size, else the byte count of the part (measured once and kept).
    std::int32_t _findSize();

    // Converts a byte count to the 32-bit size, refusing one that does not fit.
    static std::int32_t _checkedSize(std::size_t nBytes, const char* zFunction);

private:
    friend class DWFResourceContainer;

    // Replaces the href, telling the sinks before and after.
    void _changeHRef(const Ostrel::DWFString& zHRef);

    std::int32_t _nSize;
    Ostrel::DWFString _zPackagePath;
    std::vector<Ostrel::DWFString> _oContentIDs;
    std::vector<DWFResourceRelationship*> _oRelationships;
    DWFPackageReader* _pPackageReader;
    bool _bEncryptedEntry;
    Ostrel::DWFString _zTitle;
    Ostrel::DWFString _zRole;
    Ostrel::DWFString _zMIME;
    Ostrel::DWFString _zHRef;
    Ostrel::DWFString _zObjectID;
    Ostrel::DWFString _zParentObjectID;
    Ostrel::DWFString _zRequestedName;
    Ostrel::DWFString _zInternalID;
    int _nZipMode;
    bool _bZipModeSet;
    Ostrel::DWFInputStream* _pPendingStream;
    std::vector<NotificationSink*> _oSinks;
};

}  // namespace Parvane
