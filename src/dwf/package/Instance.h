#pragma once
// DWFInstance: the appearance of a renderable element at one node of one graphics resource.
#include <cstdint>

#include "dwf/package/XMLSerializable.h"
#include "ostrel/String.h"
#include "ostrel/XMLBuildable.h"

namespace Parvane {

class DWFContent;
class DWFRenderable;

// Ties a feature or an object to the key of a graphics node, with its visibility and
// transparency and an optional geometric variation. Written as "dwf:Instance" in the instance
// list of a section.
class DWFInstance : public Ostrel::DWFXMLBuildable, public DWFXMLSerializable {
public:
    // Bits of the graphics flags.
    enum : unsigned int { eVisible = 0x1, eTransparent = 0x2 };

    // The form XML readers fill: no id, no renderable, node 0, visible and opaque, no variation.
    DWFInstance();
    // Graphics flags of 4 or more raise DWFUnexpectedException
    // "Unknown graphics attributes provided to the instance constructor".
    DWFInstance(const Ostrel::DWFString& zId, DWFRenderable* pRenderable, int nNode,
                unsigned int nGraphicsFlags = eVisible, int nGeometricVariation = -1);
    ~DWFInstance() override {}

    const Ostrel::DWFString& id() const { return _zId; }
    DWFRenderable* getRenderable() const { return _pRenderable; }
    void setRenderable(DWFRenderable* pRenderable) { _pRenderable = pRenderable; }
    int getNode() const { return _nNode; }
    unsigned int getGraphicsFlags() const { return _nGraphicsFlags; }
    int getGeometricVariation() const { return _nGeometricVariation; }
    // Replaces the id (a reader gives an instance without a usable id a fresh one). The
    // content that files the instance re-files it under the new id; an id another instance
    // of that content has raises DWFInvalidArgumentException
    // "An instance with the provided ID already exists", changing nothing.
    void setId(Ostrel::DWFString zId);

    // Reads "id", "node", "visible" and "transparent" (exactly "true" sets the bit, anything
    // else clears it) and "geometricVariation", first occurrence each; no prefix is skipped.
    // A null list raises DWFInvalidArgumentException "No attributes provided".
    using Ostrel::DWFXMLBuildable::parseAttributeList;
    void parseAttributeList(const char** ppAttributeList) override;
    // In the section content form only: "id", "renderableRef", "node", then "visible",
    // "transparent" and "geometricVariation" when they differ from the defaults. Without a
    // renderable DWFNullPointerException "The renderable reference in object should not be NULL".
    void serializeXML(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;

private:
    friend class DWFContent;

    Ostrel::DWFString _zId;
    DWFRenderable* _pRenderable;
    // The content that files the instance (set while it is filed), told of a new id.
    DWFContent* _pContent;
    std::int32_t _nNode;
    std::uint32_t _nGraphicsFlags;
    std::int32_t _nGeometricVariation;
};

}  // namespace Parvane
