/*
 * Records the changes made to one 3D view as stream-toolkit opcode handlers that can also write
 * themselves as XML. Each change class writes its own element and then calls the base
 * serializeXML, which adds the change's user attributes inside that element. The scene creates
 * changes through makeChange with itself as observer and passes them to _handOver, which calls
 * serialize(0). A change that ends up in _oChangeList is owned and later deleted by the scene.
 * _bInstanceOpen tracks whether an instance element was opened and not yet closed, and
 * serializeXML walks the list in order, balancing instance open and close markers.
 */
#include "dwf/presentation/ModelScene.h"

#include <memory>
#include <new>
#include <set>

#include "dwf/package/Instance.h"
#include "dwf/package/XMLVocabulary.h"
#include "ostrel/Exception.h"
#include "ostrel/VectorIterator.h"
#include "ostrel/XMLSerializer.h"

using namespace Ostrel;

namespace Parvane {

namespace {

typedef DWFXMLVocabulary::Attribute A;
typedef DWFXMLVocabulary::Element E;

// Only 1 gives "on"; 0 and any other value give "off". The strings are function statics, so the
// returned reference outlives the call.
const DWFString& onOff(short nState) {
    static const DWFString kOn("on");
    static const DWFString kOff("off");
    return nState == 1 ? kOn : kOff;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Changes

DWFModelSceneChangeHandler::~DWFModelSceneChangeHandler() {
    // The vector holds owning raw pointers, so each attribute is freed here.
    for (UserAttribute* pAttribute : _oUserAttributes) {
        delete pAttribute;
    }
}

void DWFModelSceneChangeHandler::addUserAttribute(const DWFString& zName, const DWFString& zValue,
                                                  const DWFString& zNamespace) {
    // The check runs before any allocation, so a rejected call leaves the list unchanged. It also
    // guarantees a non-empty namespace for the colon test in serializeXML.
    if (zNamespace.empty() || zName.empty() || zValue.empty()) {
        OSTREL_THROW(DWFInvalidArgumentException, u"The namespace, attribute and value must all be non null strings",
                     "Parvane::DWFModelSceneChangeHandler::addUserAttribute");
    }
    // The unique_ptr holds the attribute until push_back succeeds, so a throw while the vector
    // grows does not leak it; ownership passes to the vector only on release.
    std::unique_ptr<UserAttribute> pAttribute(new UserAttribute{zName, zValue, zNamespace});
    _oUserAttributes.push_back(pAttribute.get());
    pAttribute.release();
}

DWFModelSceneChangeHandler::tUserAttributeIterator* DWFModelSceneChangeHandler::getUserAttributes() {
    // The pointers it yields are still owned by this handler and are deleted in its destructor, so
    // the caller must not delete them or use them after the handler is gone.
    return new DWFVectorIterator<UserAttribute*>(_oUserAttributes);
}

void DWFModelSceneChangeHandler::serializeXML(DWFXMLSerializer& rSerializer, unsigned int /*nFlags*/) {
    if (_oUserAttributes.empty()) {
        return;
    }
    rSerializer.startElement(E::UserAttributes);
    // One attribute per full name: a repeated name would make the element unreadable.
    std::set<DWFString> oWritten;
    // The namespace "ns" with name "x" and the namespace "ns:" with name "x" both give "ns:x". The
    // second one fails the set insert and is dropped, so the first one added wins.
    for (const UserAttribute* pAttribute : _oUserAttributes) {
        DWFString zFullName(pAttribute->zNamespace);
        const DWFWChar* pText = zFullName;
        // Indexing chars() - 1 relies on the namespace being non-empty, which addUserAttribute
        // enforces.
        if (pText[zFullName.chars() - 1] != u':') {
            zFullName.append(u":");
        }
        zFullName.append(pAttribute->zName);
        if (oWritten.insert(zFullName).second) {
            rSerializer.addAttribute(zFullName, pAttribute->zValue);
        }
    }
    rSerializer.endElement();
}

// These pseudo changes exist only for XML; any attempt to stream them through the toolkit fails
// loudly instead of producing a record.
TK_Status DWFModelScene::_W3DXMLPseudoHandler::Read(BStreamFileToolkit&) {
    OSTREL_THROW(DWFUnexpectedException, u"This handler cannot be materialized into the scene graph",
                 "Parvane::DWFModelScene::_W3DXMLPseudoHandler::Read");
}

TK_Status DWFModelScene::_W3DXMLPseudoHandler::Write(BStreamFileToolkit&) {
    OSTREL_THROW(DWFUnexpectedException, u"This handler cannot be serialized from the scene graph",
                 "Parvane::DWFModelScene::_W3DXMLPseudoHandler::Write");
}

DWFModelSceneChangeHandler* DWFModelScene::_W3DInstance::copy() const {
    // Only the id is copied; user attributes and the observer are not.
    return new _W3DInstance(_zId);
}

// An open marker starts "InstanceAttributes" and returns without ending it, so the changes
// serialized after it nest inside. Its own user attributes are not written; a close marker's user
// attributes go inside the element it then ends.
void DWFModelScene::_W3DInstance::serializeXML(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    if (!isCloseMarker()) {
        rSerializer.startElement(E::InstanceAttributes);
        rSerializer.addAttribute(A::id, _zId);
        return;
    }
    DWFModelSceneChangeHandler::serializeXML(rSerializer, nFlags);
    rSerializer.endElement();
}

DWFModelSceneChangeHandler* DWFModelScene::_W3DInstanceOptions::copy() const {
    // Fields still at -1 stay unset in the copy, so it writes the same elements.
    _W3DInstanceOptions* pCopy = new _W3DInstanceOptions();
    pCopy->nVisibility = nVisibility;
    pCopy->nTransparency = nTransparency;
    pCopy->nGeometricVariation = nGeometricVariation;
    return pCopy;
}

void DWFModelScene::_W3DInstanceOptions::serializeXML(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    // Each option is written only when it is zero or more. setVisibility, setTransparency and
    // setGeometricVariationIndex each set one field, so such a change writes one element.
    if (nVisibility >= 0) {
        rSerializer.startElement(E::InstanceVisibility);
        rSerializer.addAttribute(A::state, onOff(nVisibility));
        rSerializer.endElement();
    }
    if (nTransparency >= 0) {
        rSerializer.startElement(E::InstanceTransparency);
        rSerializer.addAttribute(A::state, onOff(nTransparency));
        rSerializer.endElement();
    }
    if (nGeometricVariation >= 0) {
        rSerializer.startElement(E::GeometricVariation);
        rSerializer.addAttribute(A::index, nGeometricVariation);
        rSerializer.endElement();
    }
    // The user attributes follow the option elements as a sibling, because no enclosing element is
    // open here.
    DWFModelSceneChangeHandler::serializeXML(rSerializer, nFlags);
}

DWFModelSceneChangeHandler* DWFModelScene::_W3DAttributeLock::copy() const {
    return new _W3DAttributeLock(bLock, eKind);
}

void DWFModelScene::_W3DAttributeLock::serializeXML(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    rSerializer.startElement(bLock ? E::AttributeLock : E::AttributeUnlock);
    const char* zType = nullptr;
    // A kind outside the listed values leaves zType null, so the element is written without a type
    // attribute.
    switch (eKind) {
        case Color: zType = "Color"; break;
        case CuttingPlane: zType = "CuttingPlane"; break;
        case ModellingMatrix: zType = "ModellingMatrix"; break;
        case TextureMatrix: zType = "TextureMatrix"; break;
        case Visibility: zType = "Visibility"; break;
        default: break;
    }
    if (zType != nullptr) {
        rSerializer.addAttribute(A::type, DWFString(zType));
    }
    DWFModelSceneChangeHandler::serializeXML(rSerializer, nFlags);
    rSerializer.endElement();
}

DWFModelSceneChangeHandler* DWFModelScene::_W3DCamera::copy() const {
    // Passing *this to the W3DCamera constructor copies only the camera state plus the
    // smooth-transition flag.
    return new _W3DCamera(*this, bSmoothTransition);
}

void DWFModelScene::_W3DCamera::serializeXML(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    // The camera is read through its getters into locals, because the attributes are written one
    // float at a time.
    float aPosition[3], aTarget[3], aUp[3], fWidth, fHeight;
    getPosition(aPosition[0], aPosition[1], aPosition[2]);
    getTarget(aTarget[0], aTarget[1], aTarget[2]);
    getUpVector(aUp[0], aUp[1], aUp[2]);
    getField(fWidth, fHeight);
    rSerializer.startElement(E::Camera);
    rSerializer.addAttribute(A::positionX, aPosition[0]);
    rSerializer.addAttribute(A::positionY, aPosition[1]);
    rSerializer.addAttribute(A::positionZ, aPosition[2]);
    rSerializer.addAttribute(A::targetX, aTarget[0]);
    rSerializer.addAttribute(A::targetY, aTarget[1]);
    rSerializer.addAttribute(A::targetZ, aTarget[2]);
    rSerializer.addAttribute(A::upVectorX, aUp[0]);
    rSerializer.addAttribute(A::upVectorY, aUp[1]);
    rSerializer.addAttribute(A::upVectorZ, aUp[2]);
    rSerializer.addAttribute(A::fieldWidth, fWidth);
    rSerializer.addAttribute(A::fieldHeight, fHeight);
    // Any non-zero projection is written as "Perspective", and only 0 is written as
    // "Orthographic".
    rSerializer.addAttribute(A::projectionType, DWFString(getProjection() != 0 ? "Perspective" : "Orthographic"));
    rSerializer.addAttribute(A::smoothTransition, DWFString(bSmoothTransition ? "true" : "false"));
    DWFModelSceneChangeHandler::serializeXML(rSerializer, nFlags);
    rSerializer.endElement();
}

DWFModelSceneChangeHandler* DWFModelScene::_W3DDisplayMode::copy() const {
    return new _W3DDisplayMode(eMode);
}

void DWFModelScene::_W3DDisplayMode::serializeXML(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    rSerializer.startElement(E::DisplayMode);
    // Any value other than Shaded or Edges, including out-of-range ones, is written as
    // "ShadedWithEdges".
    rSerializer.addAttribute(A::mode,
                             DWFString(eMode == Shaded ? "Shaded" : eMode == Edges ? "Edges" : "ShadedWithEdges"));
    DWFModelSceneChangeHandler::serializeXML(rSerializer, nFlags);
    rSerializer.endElement();
}

DWFModelSceneChangeHandler* DWFModelScene::_W3DColor::copy() const {
    // The cast selects the TK_Color copy, so the toolkit colour state is copied and user
    // attributes are not.
    return new _W3DColor(static_cast<const TK_Color&>(*this));
}

void DWFModelScene::_W3DColor::serializeXML(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    rSerializer.startElement(E::Color);
    // The mask is always written; gloss and index are written only when their bits are set in
    // channels.
    rSerializer.addAttribute(A::mask, geometry_mask);
    if (channels & Gloss_Bit) {
        rSerializer.addAttribute(A::gloss, Gloss);
    }
    if (channels & Index_Bit) {
        rSerializer.addAttribute(A::index, Index);
    }
    rSerializer.startElement(E::Channels);
    struct ChannelRow {
        int nBit;
        const char* zType;
        Channel* pChannel;
        bool bColour;
    };
    // The table fixes the order of the channel elements and pairs each channel bit with its field.
    // For example, channels with only the Diffuse bit set and no diffuse name produce one Channel
    // with type "diffuse" and red, green and blue.
    const ChannelRow aRows[] = {
        {Diffuse, "diffuse", &diffuse, true},          {Specular, "specular", &specular, true},
        {Mirror, "mirror", &mirror, true},             {Transmission, "transmission", &transmission, true},
        {Emission, "emission", &emission, true},       {Environment, "environment", &environment, false},
        {Bump, "bump", &bump, false},
    };
    for (const ChannelRow& rRow : aRows) {
        if ((channels & rRow.nBit) == 0) {
            continue;
        }
        rSerializer.startElement(E::Channel);
        rSerializer.addAttribute(A::type, DWFString(rRow.zType));
        // A named channel writes its name instead of RGB. Environment and bump carry no colour, so
        // without a name they write only their type.
        if (rRow.pChannel->name != nullptr) {
            rSerializer.addAttribute(A::name, DWFString(rRow.pChannel->name));
        } else if (rRow.bColour) {
            rSerializer.addAttribute(A::red, rRow.pChannel->RGB[0]);
            rSerializer.addAttribute(A::green, rRow.pChannel->RGB[1]);
            rSerializer.addAttribute(A::blue, rRow.pChannel->RGB[2]);
        }
        rSerializer.endElement();
    }
    // This ends "Channels", so the user attributes land inside "Color" after the channels.
    rSerializer.endElement();
    DWFModelSceneChangeHandler::serializeXML(rSerializer, nFlags);
    rSerializer.endElement();
}

DWFModelSceneChangeHandler* DWFModelScene::_W3DCuttingPlanes::copy() const {
    // The unique_ptr frees the copy if SetPlanes reports failure, which is rethrown as bad_alloc.
    // A count of 0 or null planes skip the copy and leave the copy empty.
    std::unique_ptr<_W3DCuttingPlanes> pCopy(new _W3DCuttingPlanes());
    if (GetCount() > 0 && GetPlanes() != nullptr && !pCopy->SetPlanes(GetCount(), GetPlanes())) {
        throw std::bad_alloc();
    }
    return pCopy.release();
}

void DWFModelScene::_W3DCuttingPlanes::serializeXML(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    const int nCount = GetCount();
    const float* pPlanes = GetPlanes();
    rSerializer.startElement(E::CuttingPlane);
    rSerializer.addAttribute(A::count, nCount);
    rSerializer.startElement(E::Planes);
    // Each plane is four floats, a, b, c and d, so plane i sits at offsets 4i to 4i+3; for
    // example, plane 1 uses 4 to 7. Null planes still write the count attribute but no Plane
    // children.
    for (int i = 0; pPlanes != nullptr && i < nCount; ++i) {
        rSerializer.startElement(E::Plane);
        rSerializer.addAttribute(A::a, pPlanes[4 * i]);
        rSerializer.addAttribute(A::b, pPlanes[4 * i + 1]);
        rSerializer.addAttribute(A::c, pPlanes[4 * i + 2]);
        rSerializer.addAttribute(A::d, pPlanes[4 * i + 3]);
        rSerializer.endElement();
    }
    rSerializer.endElement();
    DWFModelSceneChangeHandler::serializeXML(rSerializer, nFlags);
    rSerializer.endElement();
}

DWFModelSceneChangeHandler* DWFModelScene::_W3DTransform::copy() const {
    // The opcode is carried over so that the copy is still written as the same kind of matrix.
    _W3DTransform* pCopy = new _W3DTransform(Opcode());
    pCopy->SetMatrix(Matrix);
    return pCopy;
}

void DWFModelScene::_W3DTransform::serializeXML(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    // '%' selects the modelling matrix, and any other opcode, such as '$', selects the texture
    // matrix.
    rSerializer.startElement(Opcode() == '%' ? E::ModellingMatrix : E::TextureMatrix);
    // All 16 values of the 4x4 matrix are written as one attribute.
    rSerializer.addAttribute(A::elements, Matrix, 16);
    DWFModelSceneChangeHandler::serializeXML(rSerializer, nFlags);
    rSerializer.endElement();
}

DWFModelSceneChangeHandler* DWFModelScene::_W3DVisibility::copy() const {
    _W3DVisibility* pCopy = new _W3DVisibility();
    pCopy->Mask = Mask;
    pCopy->Value = Value;
    return pCopy;
}

void DWFModelScene::_W3DVisibility::serializeXML(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    rSerializer.startElement(E::Visibility);
    rSerializer.addAttribute(A::mask, int(Mask));
    rSerializer.addAttribute(A::value, int(Value));
    DWFModelSceneChangeHandler::serializeXML(rSerializer, nFlags);
    rSerializer.endElement();
}

// ---------------------------------------------------------------------------------------
// The scene

DWFModelScene::DWFModelScene() : _bInstanceOpen(false) {}

// Each pointer is popped before it is deleted, so the list never holds a freed change.
DWFModelScene::~DWFModelScene() {
    while (!_oChangeList.empty()) {
        DWFModelSceneChangeHandler* pChange = _oChangeList.back();
        _oChangeList.pop_back();
        delete pChange;
    }
}

namespace {

// A new change made with the scene as its observer (nothrow, so a failure reads as null).
template <class T, class... Args>
T* makeChange(BaseOpcodeHandlerObserver* pObserver, Args&&... args) {
    // Only bad_alloc is turned into null, and _checked later reports it as DWFMemoryException. Any
    // other exception from the constructor passes through.
    T* pChange = nullptr;
    try {
        pChange = new T(std::forward<Args>(args)...);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    pChange->SetObserver(pObserver);
    return pChange;
}

}  // namespace

TK_Color* DWFModelScene::getColorHandler() {
    // The handler is returned unqueued; it reaches the scene only when the caller calls its
    // serialize.
    return _checked(makeChange<_W3DColor>(this), "Parvane::DWFModelScene::getColorHandler");
}

TK_Matrix* DWFModelScene::getModellingMatrixHandler() {
    // The opcode stored here decides later whether the element is a modelling or a texture matrix.
    return _checked(makeChange<_W3DTransform>(this, static_cast<unsigned char>('%')),
                    "Parvane::DWFModelScene::getModellingMatrixHandler");
}

TK_Visibility* DWFModelScene::getVisibilityHandler() {
    return _checked(makeChange<_W3DVisibility>(this), "Parvane::DWFModelScene::getVisibilityHandler");
}

TK_Cutting_Plane* DWFModelScene::getCuttingPlaneHandler() {
    return _checked(makeChange<_W3DCuttingPlanes>(this), "Parvane::DWFModelScene::getCuttingPlaneHandler");
}

TK_Matrix* DWFModelScene::getTextureMatrixHandler() {
    return _checked(makeChange<_W3DTransform>(this, static_cast<unsigned char>('$')),
                    "Parvane::DWFModelScene::getTextureMatrixHandler");
}

// The null check comes first, so a failed makeChange throws before anything is dereferenced.
void DWFModelScene::_handOver(BBaseOpcodeHandler* pChange, const char* zFunction) {
    _checked(pChange, zFunction);
    // The observer is set even when makeChange already set it, so any change passed in reports to
    // this scene.
    pChange->SetObserver(this);
    try {
        pChange->serialize(0);
    } catch (...) {
        DWFModelSceneChangeHandler* pSceneChange = dynamic_cast<DWFModelSceneChangeHandler*>(pChange);
        // A change that the scene already queued is owned by _oChangeList, and deleting it here
        // would free it twice. A change that was not queued, or any other handler, is deleted
        // before the exception continues.
        if (pSceneChange == nullptr || !pSceneChange->queued()) {
            delete pChange;
        }
        throw;
    }
}

void DWFModelScene::setCurrentInstance(const DWFInstance& rInstance) {
    setCurrentInstanceID(rInstance.id());
}

void DWFModelScene::setCurrentInstanceID(const DWFString& zId) {
    // An empty id would queue a close marker while marking an instance open.
    if (zId.empty()) {
        // An empty id only closes, so no close marker is queued while _bInstanceOpen is being set
        // to true.
        close();
        return;
    }
    // The open instance is closed before the next one opens, so the instances these calls record
    // never nest. Each flag update comes after its hand-over returns, so a throwing notify leaves
    // the flag as it was.
    if (_bInstanceOpen) {
        _handOver(makeChange<_W3DInstance>(this), "Parvane::DWFModelScene::setCurrentInstanceID");
        _bInstanceOpen = false;
    }
    _handOver(makeChange<_W3DInstance>(this, zId), "Parvane::DWFModelScene::setCurrentInstanceID");
    _bInstanceOpen = true;
}

void DWFModelScene::close() {
    if (_bInstanceOpen) {
        // A close marker is a _W3DInstance with an empty id.
        _handOver(makeChange<_W3DInstance>(this), "Parvane::DWFModelScene::close");
        _bInstanceOpen = false;
    }
}

void DWFModelScene::setCamera(const W3DCamera& rCamera, bool bSmoothTransition) {
    _handOver(makeChange<_W3DCamera>(this, rCamera, bSmoothTransition), "Parvane::DWFModelScene::setCamera");
}

void DWFModelScene::setGeometricVariationIndex(unsigned int nIndex) {
    // The null test protects the field write; _handOver then throws DWFMemoryException for the
    // null.
    _W3DInstanceOptions* pOptions = makeChange<_W3DInstanceOptions>(this);
    if (pOptions != nullptr) {
        pOptions->nGeometricVariation = static_cast<int>(nIndex);
    }
    _handOver(pOptions, "Parvane::DWFModelScene::setGeometricVariationIndex");
}

void DWFModelScene::setVisibility(bool bVisible) {
    _W3DInstanceOptions* pOptions = makeChange<_W3DInstanceOptions>(this);
    if (pOptions != nullptr) {
        pOptions->nVisibility = bVisible ? 1 : 0;
    }
    _handOver(pOptions, "Parvane::DWFModelScene::setVisibility");
}

void DWFModelScene::setTransparency(bool bTransparent) {
    _W3DInstanceOptions* pOptions = makeChange<_W3DInstanceOptions>(this);
    if (pOptions != nullptr) {
        pOptions->nTransparency = bTransparent ? 1 : 0;
    }
    _handOver(pOptions, "Parvane::DWFModelScene::setTransparency");
}

void DWFModelScene::lockAttribute(AttributeKind eKind) {
    _handOver(makeChange<_W3DAttributeLock>(this, true, eKind), "Parvane::DWFModelScene::lockAttribute");
}

void DWFModelScene::unlockAttribute(AttributeKind eKind) {
    _handOver(makeChange<_W3DAttributeLock>(this, false, eKind), "Parvane::DWFModelScene::unlockAttribute");
}

void DWFModelScene::setDisplayMode(DisplayModeKind eMode) {
    _handOver(makeChange<_W3DDisplayMode>(this, eMode), "Parvane::DWFModelScene::setDisplayMode");
}

// For the list [close, open "a", colour], the first close is skipped because nothing is open. "a"
// opens "InstanceAttributes" with the colour inside, and the loop ends with one instance open,
// which the loop at the end closes before "ModelScene" ends.
void DWFModelScene::serializeXML(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    rSerializer.startElement(E::ModelScene);
    int nOpenInstances = 0;
    for (DWFModelSceneChangeHandler* pChange : _oChangeList) {
        if (const _W3DInstance* pInstance = dynamic_cast<const _W3DInstance*>(pChange)) {
            // A close marker with no open instance is skipped entirely, including its user
            // attributes, so it never ends an element it did not open.
            if (pInstance->isCloseMarker()) {
                if (nOpenInstances == 0) {
                    continue;
                }
                --nOpenInstances;
            } else {
                ++nOpenInstances;
            }
        }
        pChange->serializeXML(rSerializer, nFlags);
    }
    for (; nOpenInstances > 0; --nOpenInstances) {
        rSerializer.endElement();
    }
    rSerializer.endElement();
}

}  // namespace Parvane
