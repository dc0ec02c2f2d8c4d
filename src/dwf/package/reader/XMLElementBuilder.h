#pragma once
// DWFXMLElementBuilder: the one factory through which every reader of package XML makes the
// objects it meets.
#include "ostrel/Core.h"
#include "ostrel/XMLBuildable.h"

namespace Parvane {

class DWFBookmark;
class DWFClass;
class DWFContent;
class DWFContentPresentation;
class DWFContentPresentationModelViewNode;
class DWFContentPresentationNode;
class DWFContentPresentationReferenceNode;
class DWFContentPresentationResource;
class DWFContentPresentationView;
class DWFCoordinateSystem;
class DWFDefinedObject;
class DWFDefinedObjectInstance;
class DWFDependency;
class DWFEntity;
class DWFFeature;
class DWFFontResource;
class DWFGraphicResource;
class DWFGroup;
class DWFImageResource;
class DWFInstance;
class DWFInterface;
class DWFObject;
class DWFPackageContentPresentations;
class DWFPackageReader;
class DWFPaper;
class DWFProperty;
class DWFPropertyReference;
class DWFPropertySet;
class DWFResource;
class DWFResourceRelationship;
class DWFSectionContentResource;
class DWFSignatureResource;
class DWFSource;
class DWFUnits;

// Each operation makes a new object in its reading state, lets it parse the start tag's
// attributes (alternating names and values, ended by a null name) and hands it to the caller,
// who owns it. An object whose parse raises is deleted and the exception passes on. A reader
// given a derived builder makes derived classes without changing its parsing.
//
// The presentation operations are defined with the presentation classes (in the presentation
// library); the rest with the package classes.
class DWFXMLElementBuilder : virtual public Ostrel::OstrelMemory {
public:
    typedef Ostrel::DWFXMLBuildable::tUnresolvedList tUnresolvedList;

    DWFXMLElementBuilder() {}
    virtual ~DWFXMLElementBuilder();

    // Resources and the package objects bound to the reader they were read from.
    virtual DWFResource* buildResource(const char** ppAttributeList, DWFPackageReader* pPackageReader);
    virtual DWFFontResource* buildFontResource(const char** ppAttributeList, DWFPackageReader* pPackageReader);
    virtual DWFImageResource* buildImageResource(const char** ppAttributeList, DWFPackageReader* pPackageReader);
    virtual DWFGraphicResource* buildGraphicResource(const char** ppAttributeList, DWFPackageReader* pPackageReader);
    virtual DWFSectionContentResource* buildSectionContentResource(const char** ppAttributeList,
                                                                   DWFPackageReader* pPackageReader);
    virtual DWFContentPresentationResource* buildContentPresentationResource(const char** ppAttributeList,
                                                                             DWFPackageReader* pPackageReader);
    virtual DWFSignatureResource* buildSignatureResource(const char** ppAttributeList,
                                                         DWFPackageReader* pPackageReader);

    virtual DWFBookmark* buildBookmark(const char** ppAttributeList);
    virtual DWFDefinedObject* buildDefinedObject(const char** ppAttributeList);
    // The instance has its sequence number before it reads its attributes.
    virtual DWFDefinedObjectInstance* buildDefinedObjectInstance(const char** ppAttributeList,
                                                                 unsigned long nSequence);
    virtual DWFDependency* buildDependency(const char** ppAttributeList);
    virtual DWFInterface* buildInterface(const char** ppAttributeList);
    virtual DWFPaper* buildPaper(const char** ppAttributeList);
    virtual DWFProperty* buildProperty(const char** ppAttributeList);
    virtual DWFSource* buildSource(const char** ppAttributeList);
    virtual DWFUnits* buildUnits(const char** ppAttributeList);
    virtual DWFContent* buildContent(const char** ppAttributeList, DWFPackageReader* pPackageReader);

    // Content elements record the references they leave open in rUnresolved.
    virtual DWFClass* buildClass(const char** ppAttributeList, tUnresolvedList& rUnresolved);
    virtual DWFFeature* buildFeature(const char** ppAttributeList, tUnresolvedList& rUnresolved);
    virtual DWFEntity* buildEntity(const char** ppAttributeList, tUnresolvedList& rUnresolved);
    virtual DWFObject* buildObject(const char** ppAttributeList, tUnresolvedList& rUnresolved);
    virtual DWFGroup* buildGroup(const char** ppAttributeList, tUnresolvedList& rUnresolved);
    virtual DWFPropertySet* buildPropertySet(const char** ppAttributeList, tUnresolvedList& rUnresolved);
    virtual DWFInstance* buildInstance(const char** ppAttributeList);

    // Presentations.
    virtual DWFContentPresentation* buildContentPresentation(const char** ppAttributeList);
    virtual DWFContentPresentationView* buildContentPresentationView(const char** ppAttributeList);
    virtual DWFPropertyReference* buildPropertyReference(const char** ppAttributeList);
    virtual DWFContentPresentationNode* buildContentPresentationNode(const char** ppAttributeList);
    virtual DWFContentPresentationReferenceNode* buildContentPresentationReferenceNode(const char** ppAttributeList);
    virtual DWFContentPresentationModelViewNode* buildContentPresentationModelViewNode(
        const char** ppAttributeList);

    virtual DWFCoordinateSystem* buildCoordinateSystem(const char** ppAttributeList);
    virtual DWFPackageContentPresentations* buildPackageContentPresentations(const char** ppAttributeList,
                                                                             DWFPackageReader* pPackageReader);
    // The reader is not used: a relationship is never bound to one.
    virtual DWFResourceRelationship* buildResourceRelationship(const char** ppAttributeList,
                                                               DWFPackageReader* pPackageReader);

protected:
    // Lets a new object read its attributes; deletes it when that raises.
    template <class T>
    static T* _build(T* pObject, const char** ppAttributeList);
    template <class T>
    static T* _build(T* pObject, const char** ppAttributeList, tUnresolvedList& rUnresolved);
    // Raises "Failed to allocate DWFXMLBuildable object" when pObject is null.
    static void _checkAllocation(const void* pObject);
};

template <class T>
T* DWFXMLElementBuilder::_build(T* pObject, const char** ppAttributeList) {
    _checkAllocation(pObject);
    try {
        pObject->parseAttributeList(ppAttributeList);
    } catch (...) {
        delete pObject;
        throw;
    }
    return pObject;
}

template <class T>
T* DWFXMLElementBuilder::_build(T* pObject, const char** ppAttributeList, tUnresolvedList& rUnresolved) {
    _checkAllocation(pObject);
    try {
        pObject->parseAttributeList(ppAttributeList, rUnresolved);
    } catch (...) {
        delete pObject;
        throw;
    }
    return pObject;
}

}  // namespace Parvane
