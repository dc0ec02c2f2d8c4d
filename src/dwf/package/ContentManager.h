#pragma once
// DWFContentManager: the content documents of one package.
#include <vector>

#include "dwf/package/Content.h"
#include "dwf/package/XMLSerializable.h"
#include "ostrel/Ownable.h"
#include "ostrel/Owner.h"
#include "ostrel/SkipList.h"
#include "ostrel/String.h"
#include "ostrel/UUID.h"

namespace Parvane {

class DWFPackageReader;

// Holds the content documents of a package under their ids, one of them the primary content
// (the one an import fills), and the identifier source of every content and element in them.
// It owns the contents it creates or is given, and observes them, so a content deleted by
// another owner leaves the manager too. Writes the manifest's list of content parts.
class DWFContentManager : public Ostrel::DWFOwner, public Ostrel::DWFOwnable, public DWFXMLSerializable {
public:
    typedef std::vector<DWFContent*> tContentList;

    // A manager for a package being written (null reader) or read.
    explicit DWFContentManager(DWFPackageReader* pReader = nullptr);
    // Deletes the contents it owns (or that have no owner) and stops observing the others;
    // never throws.
    ~DWFContentManager() override;

    DWFContentManager(const DWFContentManager&) = delete;
    DWFContentManager& operator=(const DWFContentManager&) = delete;

    // The identifier source of the contents and their elements.
    Ostrel::DWFUUID& getIDProvider() { return *_pIDProvider; }
    DWFPackageReader* getPackageReader() const { return _pPackageReader; }

    // The content filed under a non-empty id, or null. For an empty id the primary content;
    // with no content at all and no package reader a new primary content is made. Contents
    // without a primary raise DWFUnexpectedException "PrimaryContent should not be NULL if a
    // content exists".
    DWFContent* getContent(const Ostrel::DWFString& zId = Ostrel::DWFString());
    // The primary content, or null.
    DWFContent* getPrimaryContent() const { return _pPrimaryContent; }
    // The content filed under a non-empty id, else a new one (bound to pReader when given),
    // owned and filed, primary when it is the only one.
    DWFContent* addContent(const Ostrel::DWFString& zId = Ostrel::DWFString(), DWFPackageReader* pReader = nullptr);
    // Files and owns pContent unless its id is taken; returns the filed content under that id
    // (pContent, or the one already there, in which case pContent stays the caller's).
    DWFContent* insertContent(DWFContent* pContent);
    // Takes the content out of the manager. When it was primary, the first remaining content
    // becomes primary, or the one named by zNewPrimaryID; a new primary id that names no other
    // filed content raises DWFUnexpectedException "Could not set primary content since the
    // requested content was not found" before anything changes. An owned content is deleted
    // when bDeleteIfOwned is set (null is returned); otherwise it is handed back.
    DWFContent* removeContent(const Ostrel::DWFString& zId, const Ostrel::DWFString& zNewPrimaryID = Ostrel::DWFString(),
                              bool bDeleteIfOwned = true);
    // Hands every content (id order) to the caller, who becomes responsible for them.
    void removeContents(tContentList& rContents);
    // Every filed content in id order (the manager keeps them).
    tContentList getContents() const { return _contents(); }
    // Folds every content into the primary one (loading each first, in id order), then
    // removes the merged contents, deleting those the manager owns. With bKeepLocalValues a
    // property present in the primary keeps its value.
    void mergeContents(bool bKeepLocalValues);
    // The first content, in id order, whose part name is zHRef; null when none.
    DWFContent* findContentByHRef(const Ostrel::DWFString& zHRef);

    // A content deleted elsewhere leaves the map (and, when primary, hands that role on).
    void onOwnableDeleted(Ostrel::DWFOwnable* pOwnable) override;

    // In the manifest form (0x100) with contents: "dwf:Contents" with the primary content's
    // reference first, then the others in id order. Contents without a primary raise
    // DWFIllegalStateException "The content manager has content, but the primary content was not set".
    void serializeXML(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;

private:
    // The filed contents in id order.
    tContentList _contents() const;
    // Forgets pContent's entry, whatever id it is filed under now.
    bool _unfile(DWFContent* pContent);
    // The first remaining content, or null.
    DWFContent* _firstContent() const;

    Ostrel::DWFStringKeySkipList<DWFContent*> _oContents;
    DWFContent* _pPrimaryContent;
    Ostrel::DWFUUID* _pIDProvider;
    DWFPackageReader* _pPackageReader;
};

}  // namespace Parvane
