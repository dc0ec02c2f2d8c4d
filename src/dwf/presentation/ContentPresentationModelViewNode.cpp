/*
 * Keeps a model view node's queue of scene changes and replays it into another scene. notify and
 * insertSceneChanges pass every change through _preProcessHandler, which may hand over an instance
 * close marker or an opener for a suspended instance, then append it to the queue.
 * getModelSceneChanges walks the queue in order, mapping each known change class to a setter on
 * the target scene and forwarding plain opcode handlers as copies. Parsing and writing add the
 * reset flags and the extra namespace declarations around the reference node's own attributes and
 * the scene.
 */
#include "dwf/presentation/ContentPresentationModelViewNode.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "dwf/package/XMLVocabulary.h"
#include "dwf/presentation/utility/ExactAttributes.h"
#include "ostrel/Exception.h"
#include "ostrel/XMLSerializer.h"

using namespace Ostrel;

namespace Parvane {

DWFContentPresentationModelViewNode::DWFContentPresentationModelViewNode(const DWFString& zLabel, const DWFString& zId)
    : DWFContentPresentationReferenceNode(zLabel, zId), _nResetFlags(0), _bInstanceSuspended(false) {}

void DWFContentPresentationModelViewNode::notify(BBaseOpcodeHandler* pHandler, int /*nTag*/) {
    DWFModelSceneChangeHandler* pChange = dynamic_cast<DWFModelSceneChangeHandler*>(pHandler);
    if (pChange == nullptr) {
        OSTREL_THROW(DWFTypeMismatchException, u"Bad handler observed - this handler cannot modify the scene.",
                     "Parvane::DWFContentPresentationModelViewNode::notify");
    }
    // A handler handed over twice would be queued, and deleted, twice.
    if (pChange->queued()) {
        return;
    }
    // Markers handed over by _preProcessHandler land ahead of the change; if it throws, the change
    // is not queued.
    _preProcessHandler(pChange);
    _queue(pChange);
}

void DWFContentPresentationModelViewNode::_queue(DWFModelSceneChangeHandler* pChange) {
    _oChangeList.push_back(pChange);
    pChange->setQueued();
}

void DWFContentPresentationModelViewNode::_preProcessHandler(DWFModelSceneChangeHandler* pChange) {
    if (const _W3DInstance* pInstance = dynamic_cast<const _W3DInstance*>(pChange)) {
        // A close marker changes no state here.
        if (!pInstance->isCloseMarker()) {
            // An instance opened by the caller replaces any suspended one.
            _bInstanceSuspended = false;
            // An opener arriving while an instance is open does not replace the current id.
            if (!_bInstanceOpen) {
                _zCurrentInstanceID = pInstance->id();
            }
        }
        return;
    }
    // With instance A open, a camera change gets a close marker ahead of it and A is remembered; a
    // later change needing an instance gets an opener for A ahead of it.
    if (pChange->requiresInstance()) {
        if (_bInstanceSuspended && !_bInstanceOpen) {
            // Reopened explicitly, so the change lands inside an "InstanceAttributes" element.
            _handOver(new (std::nothrow) _W3DInstance(_zSuspendedInstanceID),
                      "Parvane::DWFContentPresentationModelViewNode::_preProcessHandler");
            _bInstanceOpen = true;
        }
        if (!_bInstanceOpen) {
            OSTREL_THROW(DWFIllegalStateException, u"There is no currently instance to receive this change",
                         "Parvane::DWFContentPresentationModelViewNode::_preProcessHandler");
        }
        return;
    }
    // A change for the whole view must not sit inside an instance element.
    if (_bInstanceOpen) {
        // Allocated before any flag changes, so a failure leaves the state as it was.
        _W3DInstance* pMarker = _checked(new (std::nothrow) _W3DInstance(),
                                         "Parvane::DWFContentPresentationModelViewNode::_preProcessHandler");
        _bInstanceSuspended = true;
        _zSuspendedInstanceID = _zCurrentInstanceID;
        _handOver(pMarker, "Parvane::DWFContentPresentationModelViewNode::_preProcessHandler");
        _bInstanceOpen = false;
    }
}

void DWFContentPresentationModelViewNode::getModelSceneChanges(DWFModelScene& rScene) {
    rScene.open();
    // Queue order is replay order, so instance openers reach the scene before the changes meant
    // for them.
    for (DWFModelSceneChangeHandler* pChange : _oChangeList) {
        if (const _W3DCamera* pCamera = dynamic_cast<const _W3DCamera*>(pChange)) {
            rScene.setCamera(*pCamera, pCamera->bSmoothTransition);
        } else if (const _W3DInstance* pInstance = dynamic_cast<const _W3DInstance*>(pChange)) {
            // Close markers produce no call on the target.
            if (!pInstance->isCloseMarker()) {
                rScene.setCurrentInstanceID(pInstance->id());
            }
        } else if (const _W3DAttributeLock* pLock = dynamic_cast<const _W3DAttributeLock*>(pChange)) {
            if (pLock->bLock) {
                rScene.lockAttribute(pLock->eKind);
            } else {
                rScene.unlockAttribute(pLock->eKind);
            }
        } else if (const _W3DInstanceOptions* pOptions = dynamic_cast<const _W3DInstanceOptions*>(pChange)) {
            // A negative value means not set; 1 means on and any other value off: 0 turns
            // visibility off, -1 leaves it alone.
            if (pOptions->nVisibility >= 0) {
                rScene.setVisibility(pOptions->nVisibility == 1);
            }
            if (pOptions->nTransparency >= 0) {
                rScene.setTransparency(pOptions->nTransparency == 1);
            }
            if (pOptions->nGeometricVariation >= 0) {
                rScene.setGeometricVariationIndex(static_cast<unsigned int>(pOptions->nGeometricVariation));
            }
        } else if (const _W3DDisplayMode* pMode = dynamic_cast<const _W3DDisplayMode*>(pChange)) {
            rScene.setDisplayMode(pMode->eMode);
        } else if (dynamic_cast<const _W3DXMLPseudoHandler*>(pChange) != nullptr) {
            OSTREL_THROW(DWFTypeMismatchException,
                         u"An unknown specialized handler class made it's way onto the change stack.",
                         "Parvane::DWFContentPresentationModelViewNode::getModelSceneChanges");
        } else if (dynamic_cast<BBaseOpcodeHandler*>(pChange) != nullptr) {
            // The target gets its own copy: a change belongs to exactly one scene.
            std::unique_ptr<DWFModelSceneChangeHandler> pCopy(pChange->copy());
            BBaseOpcodeHandler* pHandler = dynamic_cast<BBaseOpcodeHandler*>(pCopy.get());
            BaseOpcodeHandlerObserver& rObserver = rScene;
            pHandler->SetObserver(&rObserver);
            rObserver.notify(pHandler, 0);
            // Released only after notify returns, so a throwing notify leaves the copy for the
            // unique_ptr to delete.
            pCopy.release();
        } else {
            OSTREL_THROW(DWFTypeMismatchException, u"An unknown handler class made it's way onto the change stack.",
                         "Parvane::DWFContentPresentationModelViewNode::getModelSceneChanges");
        }
    }
    rScene.close();
}

void DWFContentPresentationModelViewNode::insertSceneChanges(const DWFContentPresentationModelViewNode& rNode) {
    // Flags add up: 0x1 here and 0x4 there give 0x5.
    _nResetFlags |= rNode._nResetFlags;
    // The copied changes then start outside any instance of this node.
    if (_bInstanceOpen) {
        _handOver(new (std::nothrow) _W3DInstance(), "Parvane::DWFContentPresentationModelViewNode::insertSceneChanges");
        _bInstanceOpen = false;
    }
    // A copy of the queue, in case rNode is this node.
    const std::deque<DWFModelSceneChangeHandler*> oChanges(rNode._oChangeList);
    for (DWFModelSceneChangeHandler* pChange : oChanges) {
        std::unique_ptr<DWFModelSceneChangeHandler> pCopy(pChange->copy());
        // Each copy is observed by this node, as a change handed over to it would be.
        dynamic_cast<BBaseOpcodeHandler*>(pCopy.get())->SetObserver(this);
        _preProcessHandler(pCopy.get());
        DWFModelSceneChangeHandler* pQueued = pCopy.release();
        _queue(pQueued);
        // The open flag follows the instance changes themselves (opened, or closed).
        if (const _W3DInstance* pInstance = dynamic_cast<const _W3DInstance*>(pQueued)) {
            // _preProcessHandler does not set the open flag for instance changes, so it is kept
            // here.
            _bInstanceOpen = !pInstance->isCloseMarker();
        }
    }
}

const DWFXMLNamespaceBase& DWFContentPresentationModelViewNode::addNamespace(const DWFString& zNamespace,
                                                                            const DWFString& zXMLNS) {
    // Keyed by the namespace text; the map keeps the first object.
    if (_oNamespaces.count(zNamespace) != 0) {
        OSTREL_THROW(DWFUnexpectedException, u"This namespace has already been defined.",
                     "Parvane::DWFContentPresentationModelViewNode::addNamespace");
    }
    std::unique_ptr<DWFXMLNamespace> pNamespace(new DWFXMLNamespace(zNamespace, zXMLNS));
    // Taken before the move: the object stays where it is and only the pointer changes hands.
    const DWFXMLNamespaceBase& rStored = *pNamespace;
    _oNamespaces[zNamespace] = std::move(pNamespace);
    return rStored;
}

void DWFContentPresentationModelViewNode::parseAttributeList(const char** ppAttributeList) {
    DWFContentPresentationReferenceNode::parseAttributeList(ppAttributeList);
    if (const char* z = DWFExactAttributes::find(ppAttributeList, DWFXMLVocabulary::Attribute::resetFlags)) {
        // No digits give 0; values outside the int range become INT_MAX or INT_MIN; "-1" is stored
        // as 0xFFFFFFFF.
        long nValue = std::strtol(z, nullptr, 10);
        if (nValue > INT_MAX) nValue = INT_MAX;
        if (nValue < INT_MIN) nValue = INT_MIN;
        _nResetFlags = static_cast<unsigned int>(static_cast<int>(nValue));
    }
    // The namespaces the node declares for its user attributes, so that a node read and
    // written again still declares them. The first declaration of a prefix counts.
    for (const char** pp = ppAttributeList; pp[0] != nullptr; pp += 2) {
        // Skips other attributes, a bare "xmlns:" and declarations with an empty value.
        if (std::strncmp(pp[0], "xmlns:", 6) != 0 || pp[0][6] == 0 || pp[1] == nullptr || pp[1][0] == 0) {
            continue;
        }
        const DWFString zPrefix(pp[0] + 6);
        // Checked here so a repeated prefix is skipped instead of making addNamespace throw.
        if (_oNamespaces.count(zPrefix) == 0) {
            addNamespace(zPrefix, DWFString(pp[1]));
        }
    }
}

void DWFContentPresentationModelViewNode::serializeXML(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    // Resolves to the node's walk, not the scene's serializeXML.
    DWFContentPresentationNode::serializeXML(rSerializer, nFlags);
}

void DWFContentPresentationModelViewNode::_serializeHead(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    // A caller that already opened the element passes eElementOpen, so it is not opened twice.
    if ((nFlags & eElementOpen) == 0) {
        rSerializer.startElement(DWFXMLVocabulary::Element::ModelViewNode);
    }
    for (const auto& rEntry : _oNamespaces) {
        // A prefix given with its colon is declared without it.
        DWFString zPrefix = rEntry.second->prefix();
        const DWFWChar* pText = zPrefix;
        // "ab:" becomes "ab", written as "xmlns:ab".
        if (zPrefix.chars() > 0 && pText[zPrefix.chars() - 1] == u':') {
            zPrefix = zPrefix.substring(0, zPrefix.chars() - 1);
        }
        rSerializer.addAttribute(zPrefix, rEntry.second->xmlns(), DWFString("xmlns:"));
    }
    if (_nResetFlags != 0) {
        // Written as an int: 0xFFFFFFFF appears as "-1", which parseAttributeList reads back to
        // the same flags.
        rSerializer.addAttribute(DWFXMLVocabulary::Attribute::resetFlags, static_cast<int>(_nResetFlags));
    }
    DWFContentPresentationReferenceNode::_serializeHead(rSerializer, nFlags | eElementOpen);
}

void DWFContentPresentationModelViewNode::_serializeTail(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    // The scene's changes are written inside the node's element, after everything the head and the
    // node walk wrote.
    DWFModelScene::serializeXML(rSerializer, nFlags);
    // The element is closed only when this node opened it.
    if ((nFlags & eElementOpen) == 0) {
        rSerializer.endElement();
    }
}

}  // namespace Parvane
