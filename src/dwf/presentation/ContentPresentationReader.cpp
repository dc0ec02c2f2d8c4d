/*
 * Turns a presentation document into presentation objects as the XML parser reports element starts
 * and ends. The element depth decides what an element can be: the root at 0, presentations at 2,
 * views at 4, and property references, nodes and model-scene contents from 5 on. Open views and
 * nodes sit on _oOpen with the depth they opened at. When a node ends, it is passed through the
 * filter and the reader's provide hooks and added to the container below it on the stack. Scene
 * elements fill opcode handlers taken from the innermost model view node; the current one stays in
 * _pCurrentChange until its end element serializes it. Any exception in a notification resets the
 * reader, which deletes everything not yet handed over, and is then rethrown.
 */
#include "dwf/presentation/ContentPresentationReader.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "dwf/mirrax/W3DCamera.h"
#include "dwf/package/XMLVocabulary.h"
#include "dwf/presentation/ContentPresentation.h"
#include "dwf/presentation/ContentPresentationModelViewNode.h"
#include "dwf/presentation/ContentPresentationNode.h"
#include "dwf/presentation/ContentPresentationReferenceNode.h"
#include "dwf/presentation/ContentPresentationView.h"
#include "dwf/presentation/ModelScene.h"
#include "dwf/presentation/PropertyReference.h"
#include "ostrel/Exception.h"
#include "ostrel/String.h"

using namespace Ostrel;

namespace Parvane {

namespace {

typedef DWFXMLVocabulary::Element E;
typedef DWFXMLVocabulary::Attribute A;

bool is(const char* zName, const char* zExpected) { return std::strcmp(zName, zExpected) == 0; }

// The value of the first attribute named exactly zName, or null.
const char* find(const char** ppAttributeList, const char* zName) {
    if (ppAttributeList == nullptr) {
        return nullptr;
    }
    // Names and values alternate, and the list ends at a null name.
    for (const char** pp = ppAttributeList; pp[0] != nullptr; pp += 2) {
        if (is(pp[0], zName)) {
            // A null value counts as empty text, so a present attribute is never mistaken for a
            // missing one.
            return pp[1] != nullptr ? pp[1] : "";
        }
    }
    return nullptr;
}

// An attribute read with the empty text as its default.
const char* findOrEmpty(const char** ppAttributeList, const char* zName) {
    const char* z = find(ppAttributeList, zName);
    return z != nullptr ? z : "";
}

float toFloat(const char* zText) { return static_cast<float>(DWFString::StringToDouble(zText)); }

// A decimal integer as atoi reads it, clamped to the int range instead of overflowing.
int toInt(const char* zText) {
    // Where long is wider than int, "3000000000" becomes 2147483647. Leading digits are read and
    // the rest ignored: "-5x" gives -5, and text with no digits gives 0.
    long nValue = std::strtol(zText, nullptr, 10);
    if (nValue > INT_MAX) nValue = INT_MAX;
    if (nValue < INT_MIN) nValue = INT_MIN;
    return static_cast<int>(nValue);
}

// The first 16 numbers of a blank-separated list, row after row; missing ones are 0 and
// numbers after the sixteenth are not looked at.
void readMatrix(const char* zText, float aMatrix[16]) {
    // Only the space character separates numbers; a tab or newline stays inside the token handed
    // to toFloat. "1 2" fills [1, 2, 0, ..., 0].
    std::string zNumber;
    const char* p = zText;
    for (int i = 0; i < 16; ++i) {
        while (*p == ' ') ++p;
        const char* pStart = p;
        while (*p != 0 && *p != ' ') ++p;
        // Once the text is used up, p stays on the terminator, so every remaining slot gets 0.
        if (p == pStart) {
            aMatrix[i] = 0.0f;
            continue;
        }
        zNumber.assign(pStart, p);
        aMatrix[i] = toFloat(zNumber.c_str());
    }
}

// Attribute kinds of "AttributeLock" and "AttributeUnlock"; 0 for any other type.
int attributeKind(const char* zType) {
    static const struct {
        const char* zType;
        int nKind;
    } kKinds[] = {{"Color", DWFModelScene::Color},
                  {"CuttingPlane", DWFModelScene::CuttingPlane},
                  {"ModellingMatrix", DWFModelScene::ModellingMatrix},
                  {"TextureMatrix", DWFModelScene::TextureMatrix},
                  {"Visibility", DWFModelScene::Visibility}};
    for (const auto& rKind : kKinds) {
        if (is(zType, rKind.zType)) {
            return rKind.nKind;
        }
    }
    return 0;
}

}  // namespace

// Only the low eight bits of the provider flags are kept.
DWFContentPresentationReader::DWFContentPresentationReader(DWFPackageReader* pPackageReader,
                                                           unsigned int nProviderFlags)
    : _pPackageReader(pPackageReader),
      _nProviderFlags(nProviderFlags & 0xFF),
      _pFilter(nullptr),
      _pCurrentPresentation(nullptr),
      _pCurrentView(nullptr),
      _pCurrentPropertyReference(nullptr),
      _nPlaneCount(0),
      _pCurrentChange(nullptr) {}

// Deletes whatever was built but not yet handed over.
DWFContentPresentationReader::~DWFContentPresentationReader() { resetReader(); }

void DWFContentPresentationReader::resetReader() noexcept {
    // A change still current was never queued (a queued one is cleared at once).
    _setCurrentChange(nullptr);
    _nPlaneCount = 0;
    _oPlanes.clear();
    // The plane storage is released, not only emptied.
    _oPlanes.shrink_to_fit();
    // Innermost first: a node on the stack is not yet in its parent, so each goes once,
    // with the children already added to it.
    while (!_oOpen.empty()) {
        const _tOpen oOpen = _oOpen.back();
        _oOpen.pop_back();
        if (oOpen.pNode != nullptr) {
            _discarding(oOpen.pNode);
            delete oOpen.pNode;
        }
    }
    // A current view is not yet in its presentation.
    if (_pCurrentView != nullptr) {
        _discarding(_pCurrentView);
        delete _pCurrentView;
        _pCurrentView = nullptr;
    }
    // The pending property reference is deleted without a _discarding call.
    delete _pCurrentPropertyReference;
    _pCurrentPropertyReference = nullptr;
    if (_pCurrentPresentation != nullptr) {
        _discarding(_pCurrentPresentation);
        delete _pCurrentPresentation;
        _pCurrentPresentation = nullptr;
    }
    // Depth 0 makes the next start element count as a document root.
    _nElementDepth = 0;
}

void DWFContentPresentationReader::notifyStartElement(const char* zName, const char** ppAttributeList) {
    try {
        // The depth is checked before anything is built. A refused element is not counted, because
        // the increment below runs only on success.
        if (_nElementDepth >= kMaxElementDepth) {
            OSTREL_THROW(DWFOverflowException, u"The presentation document nests its elements too deeply",
                         "Parvane::DWFContentPresentationReader::notifyStartElement");
        }
        _startElement(zName, ppAttributeList);
    } catch (...) {
        resetReader();
        throw;
    }
    // Elements that are ignored still count, so each end element finds the same depth its start
    // had.
    ++_nElementDepth;
}

void DWFContentPresentationReader::notifyEndElement(const char* zName) {
    // After a reset in mid-document the depth is 0, so the ends of elements opened before the
    // reset are ignored instead of underflowing.
    if (_nElementDepth == 0) {
        return;
    }
    // The depth is decremented first, so _endElement switches on the same depth _startElement saw
    // for this element.
    --_nElementDepth;
    try {
        _endElement(zName);
    } catch (...) {
        resetReader();
        throw;
    }
}

DWFContentPresentationNodeContainer* DWFContentPresentationReader::_currentContainer() const {
    // A view entry has a null node, so nodes directly under a view go into the view.
    return _oOpen.empty() ? nullptr : _oOpen.back().pContainer;
}

DWFContentPresentationNode* DWFContentPresentationReader::_currentNode() const {
    return _oOpen.empty() ? nullptr : _oOpen.back().pNode;
}

DWFContentPresentationModelViewNode* DWFContentPresentationReader::_currentModelViewNode() const {
    return dynamic_cast<DWFContentPresentationModelViewNode*>(_currentNode());
}

void DWFContentPresentationReader::_push(DWFContentPresentationNodeContainer* pContainer,
                                         DWFContentPresentationNode* pNode) {
    // The node is not yet owned by any container or stack entry, so it is deleted here if it
    // cannot be pushed.
    try {
        // The depth is recorded so that only the end element at that same depth finishes the
        // entry.
        _oOpen.push_back(_tOpen{pContainer, pNode, _nElementDepth});
    } catch (...) {
        delete pNode;
        throw;
    }
}

void DWFContentPresentationReader::_setCurrentChange(DWFModelSceneChangeHandler* pChange) {
    DWFModelSceneChangeHandler* pOld = _pCurrentChange;
    _pCurrentChange = pChange;
    // A change replaced before its end (a "Visibility" inside a "Color") was never queued.
    if (pOld != nullptr && pOld != pChange && !pOld->queued()) {
        delete pOld;
    }
}

void DWFContentPresentationReader::_startElement(const char* zName, const char** ppAttributeList) {
    switch (_nElementDepth) {
        case 0:
            // Another root still has its presentations read; only the version is not offered.
            if (is(zName, E::ContentPresentation) && (_nProviderFlags & kProvideVersion) != 0) {
                // A missing version attribute is read as "0".
                const char* zVersion = find(ppAttributeList, A::version);
                _provideVersion(DWFString::StringToDouble(zVersion != nullptr ? zVersion : "0"));
            }
            return;
        case 2:
            if (is(zName, E::Presentation) && (_nProviderFlags & kProvidePresentations) != 0) {
                DWFContentPresentation* pPresentation = _oElementBuilder.buildContentPresentation(ppAttributeList);
                // A presentation still current is discarded and deleted before the new one
                // replaces it.
                if (_pCurrentPresentation != nullptr && _pCurrentPresentation != pPresentation) {
                    _discarding(_pCurrentPresentation);
                    delete _pCurrentPresentation;
                }
                _pCurrentPresentation = pPresentation;
            }
            return;
        case 4:
            // A view is built only inside a current presentation and is pushed with a null node,
            // so it serves as the container for the nodes below it.
            if (is(zName, E::View) && (_nProviderFlags & kProvideViews) != 0 && _pCurrentPresentation != nullptr) {
                DWFContentPresentationView* pView = _oElementBuilder.buildContentPresentationView(ppAttributeList);
                if (pView == nullptr) {
                    return;
                }
                // The unique_ptr deletes the view if the push throws. _pCurrentView takes it only
                // once the stack holds it, so a reset never sees it twice.
                std::unique_ptr<DWFContentPresentationView> oView(pView);
                _oOpen.push_back(_tOpen{pView, nullptr, _nElementDepth});
                _pCurrentView = oView.release();
            }
            return;
        default:
            break;
    }
    if (_nElementDepth < 5) {
        return;
    }

    if (is(zName, E::PropertyReferences)) {
        return;
    }
    if (is(zName, E::PropertyReference)) {
        // A reference needs the view it goes into; without one it would be offered and lost.
        if ((_nProviderFlags & kProvidePropertyReferences) != 0 && _pCurrentView != nullptr) {
            DWFPropertyReference* pReference = _oElementBuilder.buildPropertyReference(ppAttributeList);
            // A reference still pending is deleted and replaced.
            delete _pCurrentPropertyReference;
            _pCurrentPropertyReference = pReference;
        }
        return;
    }
    if (is(zName, E::Nodes)) {
        return;
    }
    // Every kind of node needs the view or node it goes into.
    if (is(zName, E::Node)) {
        if ((_nProviderFlags & kProvideNodes) != 0 && _currentContainer() != nullptr) {
            DWFContentPresentationNode* pNode = _oElementBuilder.buildContentPresentationNode(ppAttributeList);
            // The node is pushed as both container and node, so the nodes nested in it go into it.
            _push(pNode, pNode);
        }
        return;
    }
    if (is(zName, E::ReferenceNode)) {
        if ((_nProviderFlags & kProvideReferenceNodes) != 0 && _currentContainer() != nullptr) {
            DWFContentPresentationReferenceNode* pNode =
                _oElementBuilder.buildContentPresentationReferenceNode(ppAttributeList);
            _push(pNode, pNode);
        }
        return;
    }
    if (is(zName, E::PropertyReferenceURIs)) {
        return;
    }
    if (is(zName, E::PropertyReferenceURI)) {
        DWFContentPresentationReferenceNode* pNode = dynamic_cast<DWFContentPresentationReferenceNode*>(_currentNode());
        const char* zID = find(ppAttributeList, A::propertyReferenceID);
        const char* zURI = find(ppAttributeList, A::uri);
        // The pair is recorded only when the innermost open node is a reference node and both
        // attributes are present.
        if (pNode != nullptr && zID != nullptr && zURI != nullptr) {
            pNode->setPropertyReferenceURI(DWFString(zID), DWFString(zURI));
        }
        return;
    }
    if (is(zName, E::ModelViewNode)) {
        if ((_nProviderFlags & kProvideModelViewNodes) != 0 && _currentContainer() != nullptr) {
            DWFContentPresentationModelViewNode* pNode =
                _oElementBuilder.buildContentPresentationModelViewNode(ppAttributeList);
            _push(pNode, pNode);
        }
        return;
    }
    if (is(zName, E::ModelScene)) {
        return;
    }
    // Node elements were matched above, so a node nested in a model view node is still built.
    // Every other name except UserAttributes goes to scene handling, which ignores names it does
    // not know.
    if (_currentModelViewNode() != nullptr && !is(zName, E::UserAttributes)) {
        _startSceneElement(zName, ppAttributeList);
        return;
    }
    // User attributes attach only to the current change; without one they are dropped.
    if (is(zName, E::UserAttributes) && _pCurrentChange != nullptr) {
        _addUserAttributes(ppAttributeList);
    }
}

void DWFContentPresentationReader::_startSceneElement(const char* zName, const char** ppAttributeList) {
    DWFContentPresentationModelViewNode& rScene = *_currentModelViewNode();
    if (is(zName, E::Camera)) {
        const char* zPositionX = find(ppAttributeList, A::positionX);
        // positionX is required. The other ten fields are read from empty text when they are
        // missing.
        if (zPositionX == nullptr) {
            return;
        }
        static const char* const kFields[] = {A::positionY, A::positionZ, A::targetX,    A::targetY, A::targetZ,
                                              A::upVectorX, A::upVectorY, A::upVectorZ, A::fieldWidth,
                                              A::fieldHeight};
        // Slot 0 holds positionX and slots 1 to 10 follow kFields, which is the argument order of
        // W3DCamera.
        float aValues[11];
        aValues[0] = toFloat(zPositionX);
        for (int i = 0; i < 10; ++i) {
            aValues[i + 1] = toFloat(findOrEmpty(ppAttributeList, kFields[i]));
        }
        // Only exactly "Perspective" gives projection 1; any other text, or none, gives 0.
        const int nProjection = is(findOrEmpty(ppAttributeList, A::projectionType), "Perspective") ? 1 : 0;
        const W3DCamera oCamera(aValues[0], aValues[1], aValues[2], aValues[3], aValues[4], aValues[5], aValues[6],
                                aValues[7], aValues[8], aValues[9], aValues[10], nProjection);
        rScene.setCamera(oCamera, is(findOrEmpty(ppAttributeList, A::smoothTransition), "true"));
    } else if (is(zName, E::InstanceAttributes)) {
        // Without an id this closes the open instance, as an empty id does when recorded.
        rScene.setCurrentInstanceID(DWFString(findOrEmpty(ppAttributeList, A::id)));
    } else if (is(zName, E::ModellingMatrix) || is(zName, E::TextureMatrix)) {
        const char* zElements = find(ppAttributeList, A::elements);
        if (zElements == nullptr) {
            return;
        }
        TK_Matrix* pMatrix =
            is(zName, E::ModellingMatrix) ? rScene.getModellingMatrixHandler() : rScene.getTextureMatrixHandler();
        // The matrix handler becomes the current change, and an unqueued change it replaces is
        // deleted.
        _setCurrentChange(dynamic_cast<DWFModelSceneChangeHandler*>(pMatrix));
        float aMatrix[16];
        readMatrix(zElements, aMatrix);
        pMatrix->SetMatrix(aMatrix);
    } else if (is(zName, E::Visibility)) {
        const char* zMask = find(ppAttributeList, A::mask);
        const char* zValue = find(ppAttributeList, A::value);
        if (zMask == nullptr || zValue == nullptr) {
            return;
        }
        TK_Visibility* pVisibility = rScene.getVisibilityHandler();
        _setCurrentChange(dynamic_cast<DWFModelSceneChangeHandler*>(pVisibility));
        pVisibility->SetGeometryMask(toInt(zMask));
        // The value is clamped as an int before the conversion: "-1" becomes 4294967295 with a
        // 32-bit unsigned, and "4294967295" clamps to 2147483647.
        pVisibility->Value = static_cast<unsigned int>(toInt(zValue));
    } else if (is(zName, E::InstanceVisibility)) {
        // Only exactly "on" turns the state on; other text, or a missing attribute, turns it off.
        rScene.setVisibility(is(findOrEmpty(ppAttributeList, A::state), "on"));
    } else if (is(zName, E::InstanceTransparency)) {
        rScene.setTransparency(is(findOrEmpty(ppAttributeList, A::state), "on"));
    } else if (is(zName, E::GeometricVariation)) {
        const char* zIndex = find(ppAttributeList, A::index);
        if (zIndex != nullptr) {
            rScene.setGeometricVariationIndex(static_cast<unsigned int>(toInt(zIndex)));
        }
    } else if (is(zName, E::Color)) {
        TK_Color* pColor = rScene.getColorHandler();
        _setCurrentChange(dynamic_cast<DWFModelSceneChangeHandler*>(pColor));
        // Each optional attribute sets its own value and, for gloss and index, its channel bit. A
        // colour without attributes still becomes the current change.
        if (const char* zMask = find(ppAttributeList, A::mask)) {
            pColor->SetGeometryMask(toInt(zMask));
        }
        if (const char* zGloss = find(ppAttributeList, A::gloss)) {
            pColor->Gloss = toFloat(zGloss);
            pColor->channels |= TK_Color::Gloss_Bit;
        }
        if (const char* zIndex = find(ppAttributeList, A::index)) {
            pColor->Index = toFloat(zIndex);
            pColor->channels |= TK_Color::Index_Bit;
        }
    } else if (is(zName, E::Channel)) {
        _channel(ppAttributeList);
    } else if (is(zName, E::CuttingPlane)) {
        _nPlaneCount = 0;
        _oPlanes.clear();
        // A count of zero or below leaves _nPlaneCount at 0, so every following Plane is refused.
        const int nCount = toInt(findOrEmpty(ppAttributeList, A::count));
        // The room grows with the planes actually read, never from the announced count.
        if (nCount > 0) {
            _nPlaneCount = nCount;
        }
        _setCurrentChange(dynamic_cast<DWFModelSceneChangeHandler*>(rScene.getCuttingPlaneHandler()));
    } else if (is(zName, E::Plane)) {
        const char* zA = find(ppAttributeList, A::a);
        // Planes beyond the announced count have no place and are passed over.
        if (zA != nullptr && _oPlanes.size() / 4 < static_cast<std::size_t>(_nPlaneCount)) {
            _oPlanes.push_back(toFloat(zA));
            _oPlanes.push_back(toFloat(findOrEmpty(ppAttributeList, A::b)));
            _oPlanes.push_back(toFloat(findOrEmpty(ppAttributeList, A::c)));
            _oPlanes.push_back(toFloat(findOrEmpty(ppAttributeList, A::d)));
        }
    } else if (is(zName, E::AttributeLock) || is(zName, E::AttributeUnlock)) {
        const char* zType = find(ppAttributeList, A::type);
        const int nKind = zType != nullptr ? attributeKind(zType) : 0;
        // An unknown or missing type neither locks nor unlocks anything.
        if (nKind == 0) {
            return;
        }
        if (is(zName, E::AttributeLock)) {
            rScene.lockAttribute(static_cast<DWFModelScene::AttributeKind>(nKind));
        } else {
            rScene.unlockAttribute(static_cast<DWFModelScene::AttributeKind>(nKind));
        }
    } else if (is(zName, E::DisplayMode)) {
        const char* zMode = find(ppAttributeList, A::mode);
        if (zMode == nullptr) {
            return;
        }
        // Only these three exact names are accepted; any other mode leaves the scene unchanged.
        if (is(zMode, "Shaded")) {
            rScene.setDisplayMode(DWFModelScene::Shaded);
        } else if (is(zMode, "Edges")) {
            rScene.setDisplayMode(DWFModelScene::Edges);
        } else if (is(zMode, "ShadedWithEdges")) {
            rScene.setDisplayMode(DWFModelScene::ShadedWithEdges);
        }
    }
}

void DWFContentPresentationReader::_channel(const char** ppAttributeList) {
    // A channel belongs to a colour; under any other change it is passed over.
    TK_Color* pColor = dynamic_cast<TK_Color*>(_pCurrentChange);
    const char* zType = find(ppAttributeList, A::type);
    if (pColor == nullptr || zType == nullptr) {
        return;
    }
    auto setName = [pColor](TK_Color::Channel& rChannel, const char* zName, int nBit) {
        if (!pColor->SetChannelName(rChannel, zName, nBit)) {
            OSTREL_THROW(DWFMemoryException, u"Failed to allocate channel name",
                         "Parvane::DWFContentPresentationReader::notifyStartElement");
        }
    };
    // These two kinds carry only a name and have no RGB part.
    if (is(zType, "environment") || is(zType, "bump")) {
        if (const char* zName = find(ppAttributeList, A::name)) {
            const bool bEnvironment = is(zType, "environment");
            setName(bEnvironment ? pColor->environment : pColor->bump, zName, bEnvironment ? 8 : 9);
        }
        return;
    }
    static const struct {
        const char* zType;
        int nBit;
    } kChannels[] = {{"diffuse", 0}, {"specular", 1}, {"mirror", 2}, {"transmission", 3}, {"emission", 4}};
    TK_Color::Channel* pChannel = nullptr;
    int nBit = -1;
    TK_Color::Channel* aChannels[] = {&pColor->diffuse, &pColor->specular, &pColor->mirror, &pColor->transmission,
                                      &pColor->emission};
    // The type names are distinct, so at most one entry matches even though the loop scans all
    // five.
    for (int i = 0; i < 5; ++i) {
        if (is(zType, kChannels[i].zType)) {
            pChannel = aChannels[i];
            nBit = kChannels[i].nBit;
        }
    }
    if (pChannel == nullptr) {
        return;
    }
    const char* zRed = find(ppAttributeList, A::red);
    const char* zGreen = find(ppAttributeList, A::green);
    const char* zBlue = find(ppAttributeList, A::blue);
    // The RGB values and the channel bit are set only when all three components are present. For
    // "transmission" the bit is 3, so channels gains 8.
    if (zRed != nullptr && zGreen != nullptr && zBlue != nullptr) {
        pChannel->RGB[0] = toFloat(zRed);
        pChannel->RGB[1] = toFloat(zGreen);
        pChannel->RGB[2] = toFloat(zBlue);
        pColor->channels |= 1 << nBit;
    }
    // The name is applied whether or not the RGB part was. A failed allocation throws, and the
    // notification then resets the reader.
    if (const char* zName = find(ppAttributeList, A::name)) {
        setName(*pChannel, zName, nBit);
    }
}

void DWFContentPresentationReader::_addUserAttributes(const char** ppAttributeList) {
    if (ppAttributeList == nullptr) {
        return;
    }
    for (const char** pp = ppAttributeList; pp[0] != nullptr; pp += 2) {
        const char* zColon = std::strchr(pp[0], ':');
        const char* zValue = pp[1] != nullptr ? pp[1] : "";
        // Names without a namespace, and empty names or values, cannot be user attributes.
        if (zColon == nullptr || zColon == pp[0] || zColon[1] == 0 || *zValue == 0) {
            continue;
        }
        // The namespace keeps its colon: "ns:width" gives namespace "ns:" and name "width".
        const DWFString zNamespace(pp[0], static_cast<std::size_t>(zColon - pp[0]) + 1);
        _pCurrentChange->addUserAttribute(DWFString(zColon + 1), DWFString(zValue), zNamespace);
    }
}

void DWFContentPresentationReader::_endElement(const char* zName) {
    switch (_nElementDepth) {
        case 0:
            // Whatever a malformed document left open goes with its end.
            resetReader();
            return;
        case 2:
            if (is(zName, E::Presentation) && (_nProviderFlags & kProvidePresentations) != 0) {
                DWFContentPresentation* pPresentation = _pCurrentPresentation;
                // The presentation is unlinked before the hand-over, so a throwing hook does not
                // lead the reset to delete it as well.
                _pCurrentPresentation = nullptr;
                _providePresentation(pPresentation);
            }
            return;
        case 4:
            if (is(zName, E::View)) {
                // Only the view this very element built is finished here, and only once.
                DWFContentPresentationView* pView = _pCurrentView;
                _pCurrentView = nullptr;
                // The stack entry is popped only if it is the view entry this element pushed. A
                // skipped view pushed nothing, and the entries of other elements stay.
                if (!_oOpen.empty() && _oOpen.back().nDepth == _nElementDepth && _oOpen.back().pNode == nullptr) {
                    _oOpen.pop_back();
                }
                if (pView == nullptr) {
                    return;
                }
                if (_pCurrentPresentation == nullptr) {
                    _discarding(pView);
                    delete pView;
                    return;
                }
                DWFContentPresentation* pPresentation = _pCurrentPresentation;
                // The view that the provide chain returns is the one added to the presentation.
                pPresentation->addView(_provideView(pView));
            }
            return;
        default:
            break;
    }
    if (_nElementDepth < 5) {
        return;
    }
    if (is(zName, E::PropertyReference)) {
        DWFPropertyReference* pReference = _pCurrentPropertyReference;
        _pCurrentPropertyReference = nullptr;
        if (pReference == nullptr) {
            return;
        }
        // Without a view, the finished reference has nowhere to go and is deleted.
        if (_pCurrentView == nullptr) {
            delete pReference;
            return;
        }
        _pCurrentView->addPropertyReference(_providePropertyReference(pReference));
        return;
    }
    // Only an entry opened at this depth with a node is finished, so the ends of scene elements
    // inside a node do not close it.
    if (!_oOpen.empty() && _oOpen.back().nDepth == _nElementDepth && _oOpen.back().pNode != nullptr) {
        _endNode();
    }
    // This runs for every end at depth 5 or more, including the end of a node.
    _endSceneElement(zName);
}

void DWFContentPresentationReader::_endNode() {
    DWFContentPresentationNode* pNode = _oOpen.back().pNode;
    DWFContentPresentationModelViewNode* pModelViewNode = dynamic_cast<DWFContentPresentationModelViewNode*>(pNode);
    if (pModelViewNode != nullptr) {
        // An instance the scene left open ends with its node.
        pModelViewNode->close();
    }
    // The entry is popped first, so the container now on top is the node's parent.
    _oOpen.pop_back();
    DWFContentPresentationNodeContainer* pParent = _currentContainer();
    if (pParent == nullptr) {
        _discarding(pNode);
        delete pNode;
        return;
    }
    DWFContentPresentationNode* pResult = pNode;
    if (pModelViewNode != nullptr) {
        pResult = _provideModelViewNode(pModelViewNode);
    } else if (DWFContentPresentationReferenceNode* pReferenceNode =
                   dynamic_cast<DWFContentPresentationReferenceNode*>(pNode)) {
        pResult = _provideReferenceNode(pReferenceNode);
    } else {
        pResult = _provideNode(pNode);
    }
    // A hook that returns null makes addNode throw, and the notification resets the reader. A
    // result whose non-empty id matches a held node replaces that node, which is deleted.
    pParent->addNode(pResult);
}

void DWFContentPresentationReader::_endSceneElement(const char* zName) {
    // Without a current change, only a cutting plane's buffer has anything left to clear.
    if (_pCurrentChange == nullptr) {
        if (is(zName, E::CuttingPlane)) {
            _nPlaneCount = 0;
            _oPlanes.clear();
        }
        return;
    }
    BBaseOpcodeHandler* pHandler = nullptr;
    if (is(zName, E::ModellingMatrix) || is(zName, E::TextureMatrix)) {
        pHandler = dynamic_cast<TK_Matrix*>(_pCurrentChange);
    } else if (is(zName, E::Visibility)) {
        pHandler = dynamic_cast<TK_Visibility*>(_pCurrentChange);
    } else if (is(zName, E::Color)) {
        pHandler = dynamic_cast<TK_Color*>(_pCurrentChange);
    } else if (is(zName, E::CuttingPlane)) {
        TK_Cutting_Plane* pCuttingPlane = dynamic_cast<TK_Cutting_Plane*>(_pCurrentChange);
        if (pCuttingPlane != nullptr && _currentModelViewNode() != nullptr) {
            // The planes actually read, at most the announced count.
            const int nRead = static_cast<int>(_oPlanes.size() / 4);
            if (!pCuttingPlane->SetPlanes(nRead, nRead > 0 ? _oPlanes.data() : nullptr)) {
                OSTREL_THROW(DWFMemoryException, u"Failed to allocate planes",
                             "Parvane::DWFContentPresentationReader::notifyEndElement");
            }
            pHandler = pCuttingPlane;
        }
        _nPlaneCount = 0;
        _oPlanes.clear();
    } else {
        return;
    }
    if (pHandler != nullptr) {
        // Queued by the scene that made it; if the scene refuses it, it is still ours and
        // the reset deletes it.
        pHandler->serialize(0);
    }
    _setCurrentChange(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Hand-over: the filter first, then this reader's own hook.

double DWFContentPresentationReader::_provideVersion(double dVersion) {
    // The filter may hand back a different object, and the reader's own hook receives that one;
    // the later hand-over methods follow the same order.
    if (_pFilter != nullptr) {
        dVersion = _pFilter->provideVersion(dVersion);
    }
    return provideVersion(dVersion);
}

DWFContentPresentation* DWFContentPresentationReader::_providePresentation(DWFContentPresentation* pPresentation) {
    if (_pFilter != nullptr) {
        pPresentation = _pFilter->providePresentation(pPresentation);
    }
    return providePresentation(pPresentation);
}

DWFContentPresentationView* DWFContentPresentationReader::_provideView(DWFContentPresentationView* pView) {
    if (_pFilter != nullptr) {
        pView = _pFilter->provideView(pView);
    }
    return provideView(pView);
}

DWFPropertyReference* DWFContentPresentationReader::_providePropertyReference(DWFPropertyReference* pReference) {
    if (_pFilter != nullptr) {
        pReference = _pFilter->providePropertyReference(pReference);
    }
    return providePropertyReference(pReference);
}

DWFContentPresentationNode* DWFContentPresentationReader::_provideNode(DWFContentPresentationNode* pNode) {
    if (_pFilter != nullptr) {
        pNode = _pFilter->provideNode(pNode);
    }
    return provideNode(pNode);
}

DWFContentPresentationReferenceNode* DWFContentPresentationReader::_provideReferenceNode(
    DWFContentPresentationReferenceNode* pNode) {
    if (_pFilter != nullptr) {
        pNode = _pFilter->provideReferenceNode(pNode);
    }
    return provideReferenceNode(pNode);
}

DWFContentPresentationModelViewNode* DWFContentPresentationReader::_provideModelViewNode(
    DWFContentPresentationModelViewNode* pNode) {
    if (_pFilter != nullptr) {
        pNode = _pFilter->provideModelViewNode(pNode);
    }
    return provideModelViewNode(pNode);
}

}  // namespace Parvane
