#pragma once
// Helpers of the presentation reading tests: parsing text into a reader, and an outline of
// what a document holds.
#include <memory>
#include <string>

#include "PresentationTestSupport.h"
#include "dwf/presentation/ContentPresentation.h"
#include "dwf/presentation/ContentPresentationModelViewNode.h"
#include "dwf/presentation/ContentPresentationReferenceNode.h"
#include "dwf/presentation/ContentPresentationView.h"
#include "dwf/presentation/PackageContentPresentations.h"
#include "dwf/presentation/PropertyReference.h"
#include "ostrel/BufferInputStream.h"

namespace presentationtest {

// Parses zDocument with the library's parser driving rCallback (a presentation reader left
// mid-way by a failure is reset, as a load does).
inline void parse(const std::string& zDocument, Ostrel::DWFXMLCallback& rCallback) {
    Ostrel::DWFBufferInputStream oStream(zDocument.data(), zDocument.size(), false);
    Parvane::DWFPackageContentPresentations::_parseDocument(oStream, rCallback);
}

// Every element an iterator yields; the iterator is deleted.
template <class T>
std::vector<T> items(Ostrel::DWFIterator<T>* pIterator) {
    std::unique_ptr<Ostrel::DWFIterator<T> > oIterator(pIterator);
    std::vector<T> oItems;
    for (; oIterator && oIterator->valid(); oIterator->next()) {
        oItems.push_back(oIterator->get());
    }
    return oItems;
}

inline std::string idOf(const Ostrel::DWFString& zId) { return zId.empty() ? std::string("-") : utf8(zId); }

// A node and its children: N, R or M by kind, then the id ("-" when empty).
inline std::string outline(Parvane::DWFContentPresentationNode* pNode) {
    std::string z = dynamic_cast<Parvane::DWFContentPresentationModelViewNode*>(pNode) != nullptr       ? "M"
                    : dynamic_cast<Parvane::DWFContentPresentationReferenceNode*>(pNode) != nullptr ? "R"
                                                                                                      : "N";
    z += idOf(pNode->getID());
    const auto oChildren = items(pNode->getChildren());
    if (!oChildren.empty()) {
        z += "[";
        for (std::size_t i = 0; i < oChildren.size(); ++i) {
            z += (i ? " " : "") + outline(oChildren[i]);
        }
        z += "]";
    }
    return z;
}

// Presentations as P<id>{views}, views as V<id>(property reference ids)[nodes].
inline std::string outline(Parvane::DWFContentPresentationContainer& rDocument) {
    std::string z;
    for (Parvane::DWFContentPresentation* pPresentation : items(rDocument.getPresentations())) {
        z += (z.empty() ? "P" : " P") + idOf(pPresentation->getID()) + "{";
        bool bFirst = true;
        for (Parvane::DWFContentPresentationView* pView : items(pPresentation->getViews())) {
            z += (bFirst ? "V" : " V") + idOf(pView->getID());
            bFirst = false;
            const auto oReferences = items(pView->getPropertyReferences());
            if (!oReferences.empty()) {
                z += "(";
                for (std::size_t i = 0; i < oReferences.size(); ++i) {
                    z += (i ? " " : "") + idOf(oReferences[i]->getID());
                }
                z += ")";
            }
            const auto oNodes = items(pView->getNodes());
            if (!oNodes.empty()) {
                z += "[";
                for (std::size_t i = 0; i < oNodes.size(); ++i) {
                    z += (i ? " " : "") + outline(oNodes[i]);
                }
                z += "]";
            }
        }
        z += "}";
    }
    return z;
}

// The "ModelScene" element a model view node writes.
inline std::string sceneOf(Parvane::DWFContentPresentationModelViewNode& rNode) {
    const std::string zNode =
        write(static_cast<Parvane::DWFXMLSerializable&>(static_cast<Parvane::DWFContentPresentationNode&>(rNode)),
              Parvane::DWFXMLSerializable::ePresentation);
    const std::size_t nAt = zNode.find("<ModelScene");
    const std::size_t nEnd = zNode.rfind("</ModelViewNode>");
    return nAt == std::string::npos ? std::string() : zNode.substr(nAt, nEnd - nAt);
}

}  // namespace presentationtest
