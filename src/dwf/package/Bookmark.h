#pragma once
// DWFBookmark: a tree of named links.
#include <vector>

#include "dwf/package/XMLSerializable.h"
#include "ostrel/String.h"
#include "ostrel/XMLBuildable.h"

namespace Parvane {

// A named link with child bookmarks (owned, deleted with it). A tree is one root whose own
// name and href are not written: it writes one "Bookmark" element holding its children, or
// nothing when it has none.
class DWFBookmark : public Ostrel::DWFXMLBuildable, public DWFXMLSerializable {
public:
    DWFBookmark() {}
    DWFBookmark(const Ostrel::DWFString& zName, const Ostrel::DWFString& zHRef) : _zName(zName), _zHRef(zHRef) {}
    // Deletes the children.
    ~DWFBookmark() override;

    DWFBookmark(const DWFBookmark&) = delete;
    DWFBookmark& operator=(const DWFBookmark&) = delete;

    const Ostrel::DWFString& name() const { return _zName; }
    const Ostrel::DWFString& href() const { return _zHRef; }
    // Appends an owned child; null is ignored.
    void addChild(DWFBookmark* pChild);
    const std::vector<DWFBookmark*>& children() const { return _oChildren; }

    using Ostrel::DWFXMLBuildable::parseAttributeList;
    // "name", "href". DWFInvalidArgumentException "No attributes provided" for null.
    void parseAttributeList(const char** ppAttributeList) override;
    // Writes the tree with this bookmark as its root.
    void serializeXML(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;

private:
    void _serializeChildren(Ostrel::DWFXMLSerializer& rSerializer, const Ostrel::DWFString& zPrefix) const;

    Ostrel::DWFString _zName;
    Ostrel::DWFString _zHRef;
    std::vector<DWFBookmark*> _oChildren;
};

}  // namespace Parvane
