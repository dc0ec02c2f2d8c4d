/*
 * DWFSegment writes the open, close, style, include and user-option records of one segment through
 * the builders it was given, and mirrors named segments and includes in published objects made by
 * its factory. Each instance takes a process-wide key at construction; open writes the open record
 * tagged with that key and, for a named segment, makes the published object. The handler getters,
 * local-light calls, style and include work only between open and close, while property calls need
 * only a prior open and a published object of its own or of its parent. A binding state lets a
 * segment take only one include, entity or object binding unless it is in defined-object mode,
 * where any number may be recorded.
 */
#include "dwf/publisher/model/Segment.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <memory>
#include <string>

#include "dwf/mirrax/HeuristicsRecords.h"
#include "dwf/mirrax/SegmentRecords.h"
#include "dwf/mirrax/UserOptionRecords.h"
#include "dwf/publisher/model/IncludeSegment.h"
#include "dwf/publisher/model/StreamText.h"
#include "dwf/publisher/model/StyleSegment.h"
#include "ostrel/Exception.h"

using namespace Ostrel;

namespace Parvane {

namespace {

// Every segment of the process draws its key here; the first key is 1, so no key is 0
// (a tag of 0 means "untagged" to the stream writer).
std::atomic<std::uint32_t> g_nLastKey(0);

using streamtext::utf8;

// Sixteen characters hold the longest 32-bit value, 4294967295, with room for the terminator. For
// example, key 42 gives "42".
std::string decimal(std::uint32_t nKey) {
    char aText[16];
    std::snprintf(aText, sizeof aText, "%lu", static_cast<unsigned long>(nKey));
    return aText;
}

}  // namespace

const char* const DWFSegment::kPublishedEdgesStyle = "?Style Library/_dwfw3d_PublishedEdges";
const char16_t* const DWFSegment::kIncludeLibrary = u"?Include Library/";

// Each construction takes the next key, so two segments made one after the other get consecutive
// keys, such as 7 and 8. The segment starts neither open nor closed, with no binding and no
// published object of its own.
DWFSegment::DWFSegment(DWFSegmentHandlerBuilder& rSegmentBuilder, DWFGeometryHandlerBuilder& rGeometryBuilder,
                       DWFFeatureHandlerBuilder& rFeatureBuilder, DWFAttributeHandlerBuilder& rAttributeBuilder,
                       DWFPublishedObject::Factory& rFactory, DWFPublishedObject* pParentObject,
                       bool bDefinedObjectMode)
    : _pSegmentBuilder(&rSegmentBuilder),
      _pGeometryBuilder(&rGeometryBuilder),
      _pFeatureBuilder(&rFeatureBuilder),
      _pAttributeBuilder(&rAttributeBuilder),
      _pFactory(&rFactory),
      _pPublishedObject(nullptr),
      _pParentObject(pParentObject),
      _pNamePrefix(nullptr),
      _bOpen(false),
      _bClosed(false),
      _bDefinedObjectMode(bDefinedObjectMode),
      _eBinding(eNoBinding),
      _nKey(++g_nLastKey) {}

// A copy shares the original's builders, factory, published objects and key, so both write under
// the same key and tag. Only the name prefix is duplicated, so each copy can delete its own.
DWFSegment::DWFSegment(const DWFSegment& rOther)
    : DWFAttributeHandlerBuilder(),
      DWFGeometryHandlerBuilder(),
      DWFFeatureHandlerBuilder(),
      DWFPropertyContainer(),
      _pSegmentBuilder(rOther._pSegmentBuilder),
      _pGeometryBuilder(rOther._pGeometryBuilder),
      _pFeatureBuilder(rOther._pFeatureBuilder),
      _pAttributeBuilder(rOther._pAttributeBuilder),
      _pFactory(rOther._pFactory),
      _pPublishedObject(rOther._pPublishedObject),
      _pParentObject(rOther._pParentObject),
      _pNamePrefix(rOther._pNamePrefix != nullptr ? new DWFString(*rOther._pNamePrefix) : nullptr),
      _bOpen(rOther._bOpen),
      _bClosed(rOther._bClosed),
      _bDefinedObjectMode(rOther._bDefinedObjectMode),
      _eBinding(rOther._eBinding),
      _nKey(rOther._nKey) {}

// Assignment keeps this segment's builders and factory and takes everything else, including the
// key, from rOther.
DWFSegment& DWFSegment::operator=(const DWFSegment& rOther) {
    if (this != &rOther) {
        // The new prefix is built before the old one is deleted, so if the allocation throws, this
        // segment is left unchanged.
        std::unique_ptr<DWFString> pPrefix(rOther._pNamePrefix != nullptr ? new DWFString(*rOther._pNamePrefix)
                                                                          : nullptr);
        delete _pNamePrefix;
        _pNamePrefix = pPrefix.release();
        _pPublishedObject = rOther._pPublishedObject;
        _pParentObject = rOther._pParentObject;
        _bOpen = rOther._bOpen;
        _bClosed = rOther._bClosed;
        _bDefinedObjectMode = rOther._bDefinedObjectMode;
        _eBinding = rOther._eBinding;
        _nKey = rOther._nKey;
    }
    return *this;
}

DWFSegment::~DWFSegment() { delete _pNamePrefix; }

// The prefix is allocated before the old one is freed, so a failed allocation leaves the previous
// prefix in place.
void DWFSegment::_setNamePrefix(const DWFString& zPrefix) {
    std::unique_ptr<DWFString> pPrefix(new DWFString(zPrefix));
    delete _pNamePrefix;
    _pNamePrefix = pPrefix.release();
}

// Writing needs a segment that is open and not yet closed. After close, every write fails, and
// open also refuses because _bOpen stays true.
void DWFSegment::_checkWritable(const char* zFunction) const {
    if (!_bOpen || _bClosed) {
        OSTREL_THROW(DWFUnexpectedException, u"Segment must be open", zFunction);
    }
}

// The property methods use this weaker check, so a segment that was opened and then closed can
// still take properties.
void DWFSegment::_checkOpened(const char* zFunction) const {
    if (!_bOpen) {
        OSTREL_THROW(DWFUnexpectedException, u"Segment must be open", zFunction);
    }
}

// The tag is the key as an int. Key 2147483647 is the largest that passes; key 2147483648 throws.
int DWFSegment::_tag() const {
    // The stream writer takes tags as positive ints; a key beyond that cannot be tagged.
    if (_nKey > static_cast<tKey>(INT_MAX)) {
        OSTREL_THROW(DWFOverflowException, u"The segment key is too large to tag in the stream",
                     "Parvane::DWFSegment::_tag");
    }
    return static_cast<int>(_nKey);
}

// The child inherits this segment's builders and mode. Its parent object is this segment's
// published object when there is one, otherwise this segment's own parent, so unnamed segments
// pass their parent down. The child is returned unopened.
DWFSegment DWFSegment::openSegment() {
    _checkWritable("Parvane::DWFSegment::openSegment");
    return DWFSegment(*_pSegmentBuilder, *_pGeometryBuilder, *_pFeatureBuilder, *_pAttributeBuilder, *_pFactory,
                      _pPublishedObject != nullptr ? _pPublishedObject : _pParentObject, _bDefinedObjectMode);
}

// A style reference is written into whichever segment the stream has open at that moment.
void DWFSegment::_writeStyleReference(const char* zName) {
    TK_Referenced_Segment* pStyle = _pSegmentBuilder->getStyleSegmentHandler();
    pStyle->SetName(zName);
    pStyle->serialize(0);
}

// A false return from SetOptions is reported as a memory failure, and nothing is serialized.
void DWFSegment::_writeUserOptions(const char* zOptions) {
    TK_User_Options* pOptions = _pAttributeBuilder->getUserOptionsHandler();
    if (!pOptions->SetOptions(zOptions)) {
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate user options", "Parvane::DWFSegment::_writeUserOptions");
    }
    pOptions->serialize(0);
}

// The tag is computed first, so an oversized key throws before any record is written or any object
// is made. A second open, including one after close, throws. The user options follow the open
// record, so they land inside this segment.
void DWFSegment::open(const DWFString& zName, bool bPublishEdges) {
    if (_bOpen) {
        OSTREL_THROW(DWFUnexpectedException, u"Segment already open", "Parvane::DWFSegment::open");
    }
    const int nTag = _tag();
    TK_Open_Segment* pOpen = _pSegmentBuilder->getOpenSegmentHandler();
    if (bPublishEdges) {
        // Lands in the enclosing segment: the style applies to what this segment holds.
        _writeStyleReference(kPublishedEdgesStyle);
    }
    DWFPublishedObject* pObject = _pFactory->makePublishedObject(_nKey, zName);
    _pPublishedObject = pObject;
    // The new object is linked to the parent only when there is one; a top-level named segment has
    // no parent object.
    if (_pParentObject != nullptr) {
        pObject->setParent(_pParentObject);
    }
    // The stream names the segment by its key; the name belongs to the published object.
    std::string zStreamName = _pNamePrefix != nullptr ? utf8(*_pNamePrefix) : std::string();
    zStreamName += decimal(_nKey);
    pOpen->SetName(zStreamName.c_str());
    pOpen->serialize(nTag);
    _bOpen = true;
    _writeUserOptions(bPublishEdges ? "node,edges" : "node");
}

// An unnamed segment makes no published object and opens with a null name. Unlike the named case,
// its edges style is written after the open record, inside this segment, and its options are
// "edges" alone.
void DWFSegment::open(const DWFString* pName, bool bPublishEdges) {
    if (pName != nullptr) {
        open(*pName, bPublishEdges);
        return;
    }
    if (_bOpen) {
        OSTREL_THROW(DWFUnexpectedException, u"Segment already open", "Parvane::DWFSegment::open");
    }
    const int nTag = _tag();
    TK_Open_Segment* pOpen = _pSegmentBuilder->getOpenSegmentHandler();
    pOpen->SetName(nullptr);
    pOpen->serialize(nTag);
    _bOpen = true;
    if (bPublishEdges) {
        _writeStyleReference(kPublishedEdgesStyle);
        _writeUserOptions("edges");
    }
}

// close marks the segment closed, but _bOpen stays set, so the segment can never be opened again.
void DWFSegment::close() {
    _checkWritable("Parvane::DWFSegment::close");
    _pSegmentBuilder->getCloseSegmentHandler()->serialize(0);
    _bClosed = true;
}

// Only a style segment with a name can be referenced; its name is written as UTF-8.
void DWFSegment::style(const DWFStyleSegment& rStyle) {
    _checkWritable("Parvane::DWFSegment::style");
    if (rStyle.name().empty()) {
        OSTREL_THROW(DWFUnexpectedException, u"Style segments must be named", "Parvane::DWFSegment::style");
    }
    _writeStyleReference(utf8(rStyle.name()).c_str());
}

// The argument is ignored; the check depends only on the binding already recorded. In
// defined-object mode nothing is refused. The final throw is reached only if _eBinding holds a
// value outside the four cases.
void DWFSegment::_checkBinding(teBinding /*eCall*/) const {
    _checkWritable("Parvane::DWFSegment::_checkBinding");
    if (_bDefinedObjectMode) {
        return;
    }
    switch (_eBinding) {
        case eNoBinding:
            return;
        case eIncludeBinding:
            OSTREL_THROW(DWFUnexpectedException,
                         u"This segment already has an include. Only one include per segment is allowed.",
                         "Parvane::DWFSegment::_checkBinding");
        case eEntityBinding:
            OSTREL_THROW(DWFUnexpectedException,
                         u"setEntity already called on this segment. The calls include, setEntity and setObject "
                         u"are mutually exclusive.",
                         "Parvane::DWFSegment::_checkBinding");
        case eObjectBinding:
            OSTREL_THROW(DWFUnexpectedException,
                         u"setObject already called on this segment. The calls include, setEntity and setObject "
                         u"are mutually exclusive.",
                         "Parvane::DWFSegment::_checkBinding");
    }
    OSTREL_THROW(DWFUnexpectedException, u"Call type is unknown.", "Parvane::DWFSegment::_checkBinding");
}

// Only the first binding is kept, and in defined-object mode none is.
void DWFSegment::_recordBinding(teBinding eCall) {
    if (!_bDefinedObjectMode && _eBinding == eNoBinding) {
        _eBinding = eCall;
    }
}

// The include segment's published object is null if it was never opened, which _include rejects.
void DWFSegment::include(DWFIncludeSegment& rInclude, bool bUpdate) {
    _include(rInclude.publishedObject(), bUpdate, nullptr);
}

// Naming the occurrence always updates the published objects, since the name is stored only there.
void DWFSegment::include(DWFIncludeSegment& rInclude, const DWFString& zName) {
    _include(rInclude.publishedObject(), true, &zName);
}

// The binding is checked before the lookup and again in _include. A key whose object isn't an
// include definition throws before anything is written.
void DWFSegment::include(tKey nKey, bool bUpdate) {
    _checkBinding(eIncludeBinding);
    DWFPublishedObject& rIncluded = _pFactory->findPublishedObject(nKey);
    if (!rIncluded.isIncludeDefinition()) {
        OSTREL_THROW(DWFUnexpectedException, u"The key provided doesn't refer to an IncludeSegment",
                     "Parvane::DWFSegment::include");
    }
    _include(&rIncluded, bUpdate, nullptr);
}

// This works like the key overload above, but the occurrence is named zName and the published
// objects are always updated.
void DWFSegment::include(tKey nKey, const DWFString& zName) {
    _checkBinding(eIncludeBinding);
    DWFPublishedObject& rIncluded = _pFactory->findPublishedObject(nKey);
    if (!rIncluded.isIncludeDefinition()) {
        OSTREL_THROW(DWFUnexpectedException, u"The key provided doesn't refer to an IncludeSegment",
                     "Parvane::DWFSegment::include");
    }
    _include(&rIncluded, true, &zName);
}

// The steps run in order: check the binding, reject a null object, write the reference, record the
// binding, then update the published objects if bUpdate asks for it.
void DWFSegment::_include(DWFPublishedObject* pIncluded, bool bUpdate, const DWFString* pName) {
    _checkBinding(eIncludeBinding);
    if (pIncluded == nullptr) {
        // An include segment that was never opened has nothing to name.
        OSTREL_THROW(DWFNullPointerException, u"The include object pointer should not be null",
                     "Parvane::DWFSegment::include");
    }
    _writeIncludeReference(*pIncluded);
    // Recorded only once the reference is written, so a refused include leaves the segment
    // free to include.
    _recordBinding(eIncludeBinding);
    if (bUpdate) {
        _updatePublishedObjects(pIncluded, pName);
    }
}

void DWFSegment::_writeIncludeReference(DWFPublishedObject& rIncluded) {
    // The reference names the include by "?Include Library/" followed by the included object's
    // path.
    DWFString zPath(kIncludeLibrary);
    zPath.append(rIncluded.path());
    TK_Referenced_Segment* pInclude = _pSegmentBuilder->getIncludeSegmentHandler();
    pInclude->SetName(utf8(zPath).c_str());
    pInclude->serialize(0);
}

// The reference goes to one of three places. A segment with its own published object adds the
// reference there. An unnamed segment with a parent adds it to the parent and doesn't own it. An
// unnamed top-level segment gets a new object named by pName or the included object's name, and
// owns the reference.
void DWFSegment::_updatePublishedObjects(DWFPublishedObject* pIncluded, const DWFString* pName) {
    if (pIncluded == nullptr) {
        OSTREL_THROW(DWFNullPointerException, u"The include object pointer should not be null",
                     "Parvane::DWFSegment::_updatePublishedObjects");
    }
    if (_pPublishedObject != nullptr) {
        _pPublishedObject->addReference(pIncluded, _nKey, pName, true);
        return;
    }
    DWFPublishedObject* pTarget = _pParentObject;
    bool bOwn = false;
    if (pTarget == nullptr) {
        // A top-level unnamed segment becomes an occurrence of what it includes.
        pTarget = _pFactory->makePublishedObject(_nKey, pName != nullptr ? *pName : pIncluded->name());
        _pPublishedObject = pTarget;
        // The name is spent on the new object, so the reference itself carries none.
        pName = nullptr;
        bOwn = true;
    }
    pTarget->addReference(pIncluded, _nKey, pName, bOwn);
    // Only segments without their own object reach this point. This "node" marks them as nodes,
    // which a named segment already did in open.
    _writeUserOptions("node");
}

// hideFromDefaultModel does no open check. It throws when the segment has no target object, or
// when that object's hide refuses the key.
void DWFSegment::hideFromDefaultModel() {
    DWFPublishedObject* pObject = _target();
    if (pObject == nullptr || !pObject->hide(_nKey)) {
        OSTREL_THROW(DWFIllegalStateException,
                     u"Only named segments, and unnamed segments with includes maybe hidden from the default model.",
                     "Parvane::DWFSegment::hideFromDefaultModel");
    }
}

// Every call sets the same geometry mask, 0x7F, before writing the caller's value.
void DWFSegment::setVisibility(unsigned char nValue) {
    _checkWritable("Parvane::DWFSegment::setVisibility");
    TK_Visibility* pVisibility = _pAttributeBuilder->getVisibilityHandler();
    pVisibility->SetGeometryMask(0x7F);
    pVisibility->Value = nValue;
    pVisibility->serialize(0);
}

void DWFSegment::setContentEntity(DWFEntity* /*pEntity*/) {
    OSTREL_THROW(DWFNotImplementedException, u"This method is not implemented yet.",
                 "Parvane::DWFSegment::setContentEntity");
}

void DWFSegment::setContentObject(DWFObject* /*pObject*/) {
    OSTREL_THROW(DWFNotImplementedException, u"This method is not implemented yet.",
                 "Parvane::DWFSegment::setContentObject");
}

//
// Properties
//

DWFPublishedObject* DWFSegment::_target() const {
    // The segment's own object comes first; otherwise the parent's is used, and it is null for an
    // unnamed top-level segment with no include.
    return _pPublishedObject != nullptr ? _pPublishedObject : _pParentObject;
}

// The segment must have been opened (closing doesn't matter) and must have a target object. If
// either is missing, this throws, zMessage giving the reason for a missing target.
DWFPublishedObject& DWFSegment::_rootedTarget(const char16_t* zMessage, const char* zFunction) const {
    _checkOpened(zFunction);
    DWFPublishedObject* pTarget = _target();
    if (pTarget == nullptr) {
        OSTREL_THROW(DWFUnexpectedException, zMessage, zFunction);
    }
    return *pTarget;
}

// Without a target this returns null rather than throwing, and it needs no open segment.
DWFProperty* DWFSegment::findProperty(const DWFString& zName, const DWFString& zCategory) {
    DWFPublishedObject* pTarget = _target();
    return pTarget != nullptr ? pTarget->findProperty(zName, zCategory) : nullptr;
}

// Without a target this falls back to the segment's own inherited container instead of failing.
DWFProperty::tMap::Iterator* DWFSegment::getProperties(const DWFString& zCategory) {
    DWFPublishedObject* pTarget = _target();
    return pTarget != nullptr ? pTarget->getProperties(zCategory) : DWFPropertyContainer::getProperties(zCategory);
}

// The property is passed with ownership off, so the caller keeps the object.
void DWFSegment::addProperty(const DWFProperty& rProperty) {
    _rootedTarget(u"Cannot add property to non-rooted segment", "Parvane::DWFSegment::addProperty")
        .addProperty(const_cast<DWFProperty*>(&rProperty), false);
}

// The pointer is passed with ownership on, so the target takes the property.
void DWFSegment::addProperty(DWFProperty* pProperty) {
    _rootedTarget(u"Cannot add property to non-rooted segment", "Parvane::DWFSegment::addProperty")
        .addProperty(pProperty, true);
}

void DWFSegment::addProperty(DWFProperty* pProperty, bool bOwn) {
    _rootedTarget(u"Cannot add property to non-rooted segment", "Parvane::DWFSegment::addProperty")
        .addProperty(pProperty, bOwn);
}

// The unique_ptr frees the property if the target or its addProperty throws. Once added, the
// pointer is released and returned, while the target keeps it with ownership on.
DWFProperty* DWFSegment::addProperty(const DWFString& zName, const DWFString& zValue, const DWFString& zCategory,
                                     const DWFString& zType, const DWFString& zUnits) {
    DWFPublishedObject& rTarget =
        _rootedTarget(u"Cannot add property to non-rooted segment", "Parvane::DWFSegment::addProperty");
    std::unique_ptr<DWFProperty> pProperty(new DWFProperty(zName, zValue, zCategory, zType, zUnits));
    rTarget.addProperty(pProperty.get(), true);
    return pProperty.release();
}

void DWFSegment::addPropertyContainer(DWFPropertyContainer* pContainer) {
    _rootedTarget(u"Cannot add property to non-rooted segment", "Parvane::DWFSegment::addPropertyContainer")
        .addPropertyContainer(pContainer);
}

void DWFSegment::referencePropertyContainer(DWFPropertyContainer* pContainer) {
    _rootedTarget(u"Cannot add property to non-rooted segment", "Parvane::DWFSegment::referencePropertyContainer")
        .referencePropertyContainer(pContainer);
}

// The removed containers are collected in rContainers, and bMakeReferences passes on to the target
// unchanged.
void DWFSegment::removeOwnedPropertyContainers(tList& rContainers, bool bMakeReferences) {
    _rootedTarget(u"Cannot remove property from non-rooted segment",
                  "Parvane::DWFSegment::removeOwnedPropertyContainers")
        .removeOwnedPropertyContainers(rContainers, bMakeReferences);
}

void DWFSegment::removeReferencedPropertyContainers(tList& rContainers) {
    _rootedTarget(u"Cannot remove property from non-rooted segment",
                  "Parvane::DWFSegment::removeReferencedPropertyContainers")
        .removeReferencedPropertyContainers(rContainers);
}

void DWFSegment::removeAllPropertyContainers(tList& rContainers) {
    _rootedTarget(u"Cannot remove property from non-rooted segment",
                  "Parvane::DWFSegment::removeAllPropertyContainers")
        .removeAllPropertyContainers(rContainers);
}

// The copy goes to the target object, not to the segment's own container, so a segment without a
// target throws instead of copying.
void DWFSegment::copyProperties(DWFPropertyContainer& rSource, bool bTakeContainers, bool bMakeReferences) {
    _rootedTarget(u"Cannot copy property to non-rooted segment", "Parvane::DWFSegment::copyProperties")
        .copyProperties(rSource, bTakeContainers, bMakeReferences);
}

//
// Handlers: the model's, for an open segment.
//

#define DWF_SEGMENT_FORWARD(Type, Operation, Builder)                      \
    Type* DWFSegment::Operation() {                                        \
        _checkWritable("Parvane::DWFSegment::" #Operation);                \
        return Builder->Operation();                                       \
    }

// Each forward checks that the segment is writable and then calls the same getter on its builder.
// Any checks of the builder's own, such as the local-light guard, come after this one.
DWF_SEGMENT_FORWARD(TK_Camera, getCameraHandler, _pAttributeBuilder)
DWF_SEGMENT_FORWARD(TK_Color, getColorHandler, _pAttributeBuilder)
DWF_SEGMENT_FORWARD(TK_Color_Map, getColorMapHandler, _pAttributeBuilder)
DWF_SEGMENT_FORWARD(TK_Color_RGB, getColorRGBHandler, _pAttributeBuilder)
DWF_SEGMENT_FORWARD(TK_Named, getEdgePatternHandler, _pAttributeBuilder)
DWF_SEGMENT_FORWARD(TK_Size, getEdgeWeightHandler, _pAttributeBuilder)
DWF_SEGMENT_FORWARD(TK_Enumerated, getFacePatternHandler, _pAttributeBuilder)
DWF_SEGMENT_FORWARD(TK_Enumerated, getHandednessHandler, _pAttributeBuilder)
DWF_SEGMENT_FORWARD(TK_Heuristics, getHeuristicsHandler, _pAttributeBuilder)
DWF_SEGMENT_FORWARD(TK_Named, getLinePatternHandler, _pAttributeBuilder)
DWF_SEGMENT_FORWARD(TK_Line_Style, getLineStyleHandler, _pAttributeBuilder)
DWF_SEGMENT_FORWARD(TK_Size, getLineWeightHandler, _pAttributeBuilder)
DWF_SEGMENT_FORWARD(TK_Size, getMarkerSizeHandler, _pAttributeBuilder)
DWF_SEGMENT_FORWARD(TK_Named, getMarkerSymbolHandler, _pAttributeBuilder)
DWF_SEGMENT_FORWARD(TK_Matrix, getModellingMatrixHandler, _pAttributeBuilder)
DWF_SEGMENT_FORWARD(TK_Rendering_Options, getRenderingOptionsHandler, _pAttributeBuilder)
DWF_SEGMENT_FORWARD(TK_Selectability, getSelectabilityHandler, _pAttributeBuilder)
DWF_SEGMENT_FORWARD(TK_Enumerated, getTextAlignmentHandler, _pAttributeBuilder)
DWF_SEGMENT_FORWARD(TK_Text_Font, getTextFontHandler, _pAttributeBuilder)
DWF_SEGMENT_FORWARD(TK_Point, getTextPathHandler, _pAttributeBuilder)
DWF_SEGMENT_FORWARD(TK_Size, getTextSpacingHandler, _pAttributeBuilder)
DWF_SEGMENT_FORWARD(TK_User_Options, getUserOptionsHandler, _pAttributeBuilder)
DWF_SEGMENT_FORWARD(TK_Unicode_Options, getUnicodeOptionsHandler, _pAttributeBuilder)
DWF_SEGMENT_FORWARD(TK_Visibility, getVisibilityHandler, _pAttributeBuilder)
DWF_SEGMENT_FORWARD(TK_Window, getWindowHandler, _pAttributeBuilder)
DWF_SEGMENT_FORWARD(TK_Enumerated, getWindowFrameHandler, _pAttributeBuilder)
DWF_SEGMENT_FORWARD(TK_Enumerated, getWindowPatternHandler, _pAttributeBuilder)

TK_Status DWFSegment::openLocalLightAttributes() {
    // Opening is allowed only in a writable segment; the builder then applies its own checks and
    // writes the record.
    _checkWritable("Parvane::DWFSegment::openLocalLightAttributes");
    return _pAttributeBuilder->openLocalLightAttributes();
}

TK_Status DWFSegment::closeLocalLightAttributes() {
    // Closing needs a writable segment too, so a local-light block must end before the segment
    // closes.
    _checkWritable("Parvane::DWFSegment::closeLocalLightAttributes");
    return _pAttributeBuilder->closeLocalLightAttributes();
}

DWF_SEGMENT_FORWARD(TK_Area_Light, getAreaLightHandler, _pGeometryBuilder)
DWF_SEGMENT_FORWARD(TK_Circle, getCircleHandler, _pGeometryBuilder)
DWF_SEGMENT_FORWARD(TK_Circle, getCircularArcHandler, _pGeometryBuilder)
DWF_SEGMENT_FORWARD(TK_Circle, getCircularChordHandler, _pGeometryBuilder)
DWF_SEGMENT_FORWARD(TK_Circle, getCircularWedgeHandler, _pGeometryBuilder)
DWF_SEGMENT_FORWARD(TK_Clip_Rectangle, getClipRectangleHandler, _pGeometryBuilder)
DWF_SEGMENT_FORWARD(TK_Clip_Region, getClipRegionHandler, _pGeometryBuilder)
DWF_SEGMENT_FORWARD(TK_Cutting_Plane, getCuttingPlaneHandler, _pGeometryBuilder)
DWF_SEGMENT_FORWARD(TK_Cylinder, getCylinderHandler, _pGeometryBuilder)
DWF_SEGMENT_FORWARD(TK_Point, getDistantLightHandler, _pGeometryBuilder)
DWF_SEGMENT_FORWARD(TK_Ellipse, getEllipseHandler, _pGeometryBuilder)
DWF_SEGMENT_FORWARD(TK_Ellipse, getEllipticalArcHandler, _pGeometryBuilder)
DWF_SEGMENT_FORWARD(TK_Glyph_Definition, getGlyphDefinitionHandler, _pGeometryBuilder)
DWF_SEGMENT_FORWARD(TK_Grid, getGridHandler, _pGeometryBuilder)
DWF_SEGMENT_FORWARD(TK_Image, getImageHandler, _pGeometryBuilder)
DWF_SEGMENT_FORWARD(TK_Line, getLineHandler, _pGeometryBuilder)
DWF_SEGMENT_FORWARD(TK_Point, getLocalLightHandler, _pGeometryBuilder)
DWF_SEGMENT_FORWARD(TK_Point, getMarkerHandler, _pGeometryBuilder)
DWF_SEGMENT_FORWARD(TK_Mesh, getMeshHandler, _pGeometryBuilder)
DWF_SEGMENT_FORWARD(TK_NURBS_Curve, getNURBSCurveHandler, _pGeometryBuilder)
DWF_SEGMENT_FORWARD(TK_NURBS_Surface, getNURBSSurfaceHandler, _pGeometryBuilder)
DWF_SEGMENT_FORWARD(TK_PolyCylinder, getPolyCylinderHandler, _pGeometryBuilder)
DWF_SEGMENT_FORWARD(TK_Polypoint, getPolygonHandler, _pGeometryBuilder)
DWF_SEGMENT_FORWARD(TK_Polypoint, getPolylineHandler, _pGeometryBuilder)
DWF_SEGMENT_FORWARD(TK_Sphere, getSphereHandler, _pGeometryBuilder)
DWF_SEGMENT_FORWARD(TK_Spot_Light, getSpotLightHandler, _pGeometryBuilder)
DWF_SEGMENT_FORWARD(TK_Text, getTextHandler, _pGeometryBuilder)
DWF_SEGMENT_FORWARD(TK_Text, getTextWithEncodingHandler, _pGeometryBuilder)

TK_Shell* DWFSegment::getShellHandler(bool bTriStrips, bool bDisableOptimization) {
    // The shell options pass through unchanged to the geometry builder, which chooses the subop
    // bits.
    _checkWritable("Parvane::DWFSegment::getShellHandler");
    return _pGeometryBuilder->getShellHandler(bTriStrips, bDisableOptimization);
}

// The texture handlers come from the feature builder, not the geometry or attribute builders.
DWF_SEGMENT_FORWARD(TK_Texture, getTextureHandler, _pFeatureBuilder)
DWF_SEGMENT_FORWARD(TK_Matrix, getTextureMatrixHandler, _pFeatureBuilder)

#undef DWF_SEGMENT_FORWARD

}  // namespace Parvane
