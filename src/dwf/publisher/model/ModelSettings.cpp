// What the model records for its section: settings, views, bounds and resources.
#include <string>

#include "dwf/mirrax/CameraRecords.h"
#include "dwf/mirrax/GeometryRecords.h"
#include "dwf/mirrax/W3DImage.h"
#include "dwf/mirrax/W3DStreamWriter.h"
#include "dwf/publisher/Image.h"
#include "dwf/publisher/model/Model.h"
#include "dwf/publisher/model/StreamText.h"
#include "ostrel/Exception.h"

using Ostrel::DWFString;

namespace Parvane {

namespace {

using streamtext::utf8;

// A copy of rCamera in rpCamera, allocated on first use.
void KeepCamera(std::unique_ptr<W3DCamera>& rpCamera, const W3DCamera& rCamera, const char* zFunction) {
    // If a camera is already held, it is overwritten by assignment, so repeated calls reuse one
    // allocation and the last camera wins.
    if (rpCamera) {
        *rpCamera = rCamera;
        return;
    }
    // The nothrow new turns an allocation failure into a null pointer, which the check below
    // reports as a DWFMemoryException naming zFunction.
    rpCamera.reset(new (std::nothrow) W3DCamera(rCamera));
    if (!rpCamera) {
        OSTREL_THROW(Ostrel::DWFMemoryException, u"Failed to allocate memory for camera", zFunction);
    }
}

// A pixel count as the 32-bit integer a W3D_Image record carries (fractions dropped).
int PixelCount(double dValue, const char* zFunction) {
    // The bounds accept exactly the values whose truncation fits an int. For example,
    // -2147483648.9 becomes -2147483648 and 2147483647.9 becomes 2147483647, while 2147483648.0
    // throws. A NaN fails both comparisons, so it throws too.
    if (!(dValue > -2147483649.0 && dValue < 2147483648.0)) {
        OSTREL_THROW(Ostrel::DWFOverflowException, u"Texture size does not fit the stream", zFunction);
    }
    // The cast truncates toward zero, so a width of 640.7 becomes 640 and -0.5 becomes 0.
    return static_cast<int>(dValue);
}

}  // namespace

// ---------------------------------------------------------------- settings

void DWFModel::getTransform(double* anTransform) const {
    // A null output is ignored silently. Otherwise the caller must supply room for 16 doubles.
    if (anTransform == nullptr) {
        return;
    }
    for (int i = 0; i < 16; ++i) {
        anTransform[i] = _adTransform[i];
    }
}

// The flag lets later code tell a colour that was set, even black (0, 0, 0), from one never set.
void DWFModel::setEdgeColor(float fRed, float fGreen, float fBlue) {
    _afEdgeColor[0] = fRed;
    _afEdgeColor[1] = fGreen;
    _afEdgeColor[2] = fBlue;
    _bEdgeColorSet = true;
}

// As with the edge colour, the flag separates an explicit angle, including 0, from no angle at
// all.
void DWFModel::setViewCubeAngleOfNorth(float fAngle) {
    _fAngleOfNorth = fAngle;
    _bAngleOfNorthSet = true;
}

// The output is replaced, not appended to. It holds every bound in call order, six values per cube
// and four per sphere.
void DWFModel::getExtents(std::vector<double>& rExtents) const {
    rExtents.clear();
    rExtents.insert(rExtents.end(), _oExtents.begin(), _oExtents.end());
}

// ---------------------------------------------------------------- views

void DWFModel::createView(const DWFString& zName, const W3DCamera& rCamera) {
    // createView writes a named view record at top level. Once a segment has been opened, it only
    // keeps the camera instead.
    _requireOpen("Parvane::DWFModel::createView");
    // Only the most recent camera is kept this way; each call inside the tree overwrites the last
    // one.
    if (!_bAtTopLevel) {
        // Inside the segment tree a view can no longer be written: it becomes the camera
        // the publisher records with the model.
        KeepCamera(_pCamera, rCamera, "Parvane::DWFModel::createView");
        return;
    }
    TK_Camera* pView = getViewHandler();
    std::string zUTF8 = utf8(zName);
    // A false return from SetName is reported as a memory failure, and nothing is serialized.
    if (!pView->SetName(zUTF8.c_str())) {
        OSTREL_THROW(Ostrel::DWFMemoryException, u"Failed to allocate memory for camera",
                      "Parvane::DWFModel::createView");
    }
    // Setting is filled in this order: 0–2 position, 3–5 target, 6–8 up vector, 9–10 field.
    pView->Projection = static_cast<unsigned char>(rCamera.getProjection());
    rCamera.getPosition(pView->Setting[0], pView->Setting[1], pView->Setting[2]);
    rCamera.getTarget(pView->Setting[3], pView->Setting[4], pView->Setting[5]);
    rCamera.getUpVector(pView->Setting[6], pView->Setting[7], pView->Setting[8]);
    rCamera.getField(pView->Setting[9], pView->Setting[10]);
    // The record is serialized with tag 0, so it is untagged.
    pView->serialize(0);
}

// Only the default view writes a stream record, and that record is always named "default"; zName
// is kept only with the stored camera. The home and front views are only stored, for
// getDefinedView.
void DWFModel::createView(int eViewType, const DWFString& zName, const W3DCamera& rCamera) {
    switch (eViewType) {
        case eDefaultView:
            // This call comes first, so if it throws, the default camera and name stay as they
            // were. When the model is no longer at top level, this call also overwrites _pCamera.
            createView(DWFString(u"default"), rCamera);
            KeepCamera(_pDefaultViewCamera, rCamera, "Parvane::DWFModel::createView");
            _zDefaultViewName = zName;
            break;
        case eViewCubeHomeView:
            KeepCamera(_pHomeViewCamera, rCamera, "Parvane::DWFModel::createView");
            _zHomeViewName = zName;
            break;
        case eFrontView:
            KeepCamera(_pFrontViewCamera, rCamera, "Parvane::DWFModel::createView");
            _zFrontViewName = zName;
            break;
        default:
            OSTREL_THROW(Ostrel::DWFInvalidArgumentException, u"Unknown view type specified",
                          "Parvane::DWFModel::createView");
    }
}

// The getter returns false, leaving zName and rCamera untouched, when that view type was never
// created. An unknown view type throws instead.
bool DWFModel::getDefinedView(int eViewType, DWFString& zName, W3DCamera& rCamera) const {
    const W3DCamera* pCamera = nullptr;
    const DWFString* pName = nullptr;
    switch (eViewType) {
        case eDefaultView:
            pCamera = _pDefaultViewCamera.get();
            pName = &_zDefaultViewName;
            break;
        case eViewCubeHomeView:
            pCamera = _pHomeViewCamera.get();
            pName = &_zHomeViewName;
            break;
        case eFrontView:
            pCamera = _pFrontViewCamera.get();
            pName = &_zFrontViewName;
            break;
        default:
            OSTREL_THROW(Ostrel::DWFInvalidArgumentException, u"Invalid view type specified",
                          "Parvane::DWFModel::getDefinedView");
    }
    if (pCamera == nullptr) {
        return false;
    }
    zName = *pName;
    rCamera = *pCamera;
    return true;
}

// ---------------------------------------------------------------- bounds

void DWFModel::setBoundingCube(float fMinX, float fMinY, float fMinZ, float fMaxX, float fMaxY, float fMaxZ) {
    // The model must be open even when no record is written, because the extents are still
    // recorded.
    _requireOpen("Parvane::DWFModel::setBoundingCube");
    const float afValues[6] = {fMinX, fMinY, fMinZ, fMaxX, fMaxY, fMaxZ};
    // Only at top level is a bounding record written. The values are added to _oExtents in every
    // case.
    if (_bAtTopLevel) {
        // The handler is fetched directly, not through _handler, so neither the local-light guard
        // nor the type check applies here.
        TK_Bounding* pBounding = static_cast<TK_Bounding*>(_oToolkit.GetOpcodeHandler(TKE_Bounding_Info));
        pBounding->Type = TK_Bounding::Box_Type;
        for (int i = 0; i < 6; ++i) {
            pBounding->Values[i] = afValues[i];
        }
        pBounding->SetObserver(_pWriter);
        pBounding->serialize(0);
    }
    _oExtents.insert(_oExtents.end(), afValues, afValues + 6);
}

void DWFModel::setBoundingSphere(float fCentreX, float fCentreY, float fCentreZ, float fRadius) {
    _requireOpen("Parvane::DWFModel::setBoundingSphere");
    const float afValues[4] = {fCentreX, fCentreY, fCentreZ, fRadius};
    if (_bAtTopLevel) {
        TK_Bounding* pBounding = static_cast<TK_Bounding*>(_oToolkit.GetOpcodeHandler(TKE_Bounding_Info));
        pBounding->Type = TK_Bounding::Sphere_Type;
        for (int i = 0; i < 4; ++i) {
            pBounding->Values[i] = afValues[i];
        }
        // A sphere uses four values. The last two slots are zeroed so a previous cube's maximum
        // values don't travel with this record.
        pBounding->Values[4] = pBounding->Values[5] = 0.0f;
        pBounding->SetObserver(_pWriter);
        pBounding->serialize(0);
    }
    _oExtents.insert(_oExtents.end(), afValues, afValues + 4);
}

// ---------------------------------------------------------------- resources

void DWFModel::addResource(DWFPublishableResource* pResource) {
    // A null resource is ignored and not recorded.
    if (pResource == nullptr) {
        return;
    }
    // The resource is recorded before the texture checks, so a texture that throws below stays in
    // the list.
    _oResources.push_back(pResource);

    DWFTexture* pTexture = dynamic_cast<DWFTexture*>(pResource);
    if (pTexture == nullptr) {
        return;
    }
    // A texture must have a name, since its image record is written under that name. An unnamed
    // one throws after it has been recorded.
    if (pTexture->name().empty()) {
        OSTREL_THROW(Ostrel::DWFUnexpectedException, u"Texture images must be named",
                      "Parvane::DWFModel::addResource");
    }
    // The texture records of the stream find the image by this name.
    _requireOpen("Parvane::DWFModel::addResource");
    // The image record carries the texture's name, its size truncated to whole pixels, and its
    // colour depth. The size conversion throws before anything is serialized if a dimension
    // doesn't fit an int.
    W3D_Image* pImage = static_cast<W3D_Image*>(_oToolkit.GetOpcodeHandler(TKE_W3D_Image));
    std::string zName = utf8(pTexture->name());
    pImage->SetName(zName.c_str());
    pImage->SetSize(PixelCount(pTexture->width(), "Parvane::DWFModel::addResource"),
                    PixelCount(pTexture->height(), "Parvane::DWFModel::addResource"));
    pImage->SetBitsPerPixel(pTexture->colorDepth());
    pImage->SetObserver(_pWriter);
    pImage->serialize(0);
}

// The iterator is made with plain new, so the caller must delete it.
DWFModel::ResourceIterator* DWFModel::getResources() {
    return new ResourceIterator(_oResources);
}

}  // namespace Parvane
