#pragma once
// DWFGraphicResource: a resource whose part is a drawing or a model stream.
#include <cstdint>
#include <vector>

#include "dwf/package/Resource.h"
#include "ostrel/Iterator.h"

namespace Parvane {

class DWFCoordinateSystem;

// A resource with placement and display data (transform, extents, clip, z-order, visibility,
// orientation, authoring texts) and the coordinate systems of its drawing (owned).
class DWFGraphicResource : public DWFResource {
public:
    // How the graphic's orientation relates to the sheet's.
    enum teOrientation { eNotSet = 0, eAlwaysInSync = 1, eAlwaysDifferent = 2, eDecoupled = 3 };

    typedef Ostrel::DWFIterator<DWFCoordinateSystem*> tCoordinateSystemIterator;

    // Reading: the resource's reading form with the graphic defaults.
    explicit DWFGraphicResource(DWFPackageReader* pPackageReader);
    // Publishing: an empty href and the graphic defaults.
    DWFGraphicResource(const Ostrel::DWFString& zTitle, const Ostrel::DWFString& zRole, const Ostrel::DWFString& zMIME,
                       const Ostrel::DWFString& zAuthor = Ostrel::DWFString(),
                       const Ostrel::DWFString& zDescription = Ostrel::DWFString(),
                       const Ostrel::DWFString& zCreationTime = Ostrel::DWFString(),
                       const Ostrel::DWFString& zModificationTime = Ostrel::DWFString());
    // Deletes the coordinate systems. Never throws.
    ~DWFGraphicResource() override;

    using DWFResource::parseAttributeList;
    // The resource attributes, then "show", "zOrder", "effectiveResolution", "extents", "clip",
    // "transform", "orientation", "author", "description", "creationTime", "modificationTime".
    void parseAttributeList(const char** ppAttributeList) override;

    // The coordinate systems in order (a copy of the list); the caller deletes the iterator.
    virtual tCoordinateSystemIterator* getCoordinateSystems() const;
    // Takes pSystem off the list; with bDelete it is deleted as well (when not null).
    virtual void removeCoordinateSystem(DWFCoordinateSystem* pSystem, bool bDelete);
    // Appends an owned coordinate system; null and repeats are ignored.
    void addCoordinateSystem(DWFCoordinateSystem* pSystem);

    // Writes a "GraphicResource" element in the descriptor form, else as a resource.
    void serializeXML(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;

    // pTransform (16 numbers, row by row), pExtents and pClip (4 each) may be null to leave
    // the field as it is; the scalars are always set.
    void configureGraphic(const double* pTransform, const double* pExtents, const double* pClip, bool bShow,
                          std::int32_t nZOrder, std::int32_t nEffectiveResolution, int eOrientation);

    bool show() const { return _bShow; }
    std::int32_t zOrder() const { return _nZOrder; }
    const double* clip() const { return _adClip; }
    const double* extents() const { return _adExtents; }
    const double* transform() const { return _adTransform; }
    std::int32_t effectiveResolution() const { return _nEffectiveResolution; }
    const Ostrel::DWFString& author() const { return _zAuthor; }
    const Ostrel::DWFString& description() const { return _zDescription; }
    const Ostrel::DWFString& creationTime() const { return _zCreationTime; }
    const Ostrel::DWFString& modificationTime() const { return _zModificationTime; }
    int orientation() const { return _eOrientation; }

protected:
    // The graphic attributes that follow the resource attributes.
    void _serializeGraphicAttributes(Ostrel::DWFXMLSerializer& rSerializer);
    // The children of the element: properties, "CoordinateSystems", "Relationships".
    void _serializeGraphicChildren(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags,
                                   const Ostrel::DWFString& zPrefix);

private:
    void _setDefaults();

    bool _bShow;
    std::int32_t _nZOrder;
    double _adClip[4];
    double _adExtents[4];
    double _adTransform[16];
    std::int32_t _nEffectiveResolution;
    Ostrel::DWFString _zAuthor;
    Ostrel::DWFString _zDescription;
    Ostrel::DWFString _zCreationTime;
    Ostrel::DWFString _zModificationTime;
    int _eOrientation;
    std::vector<DWFCoordinateSystem*> _oCoordinateSystems;
};

}  // namespace Parvane
