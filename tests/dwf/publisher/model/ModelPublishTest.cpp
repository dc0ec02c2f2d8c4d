// The model's side of publishing: what it hands a publisher, in which order.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dwf/package/Content.h"
#include "dwf/package/ContentManager.h"
#include "dwf/publisher/EmbeddedFont.h"
#include "dwf/package/PropertyVisitor.h"
#include "dwf/publisher/PublishedContentElement.h"
#include "dwf/publisher/PublishedDefinedObject.h"
#include "dwf/publisher/Publisher.h"
#include "dwf/publisher/model/IncludeSegment.h"
#include "dwf/publisher/model/Model.h"
#include "dwf/publisher/model/ModelTestSupport.h"
#include "dwf/publisher/model/Segment.h"
#include "ostrel/Exception.h"

using namespace modeltest;
using Parvane::DWFModel;
using Parvane::DWFPublishedObject;

namespace {

// Narrows each UTF-16 unit to one char and stops at the first zero unit; a null pointer gives an
// empty string. This only keeps ASCII names intact, which is all these tests compare.
std::string utf8(const Ostrel::DWFString& zText) {
    std::string out;
    for (const char16_t* p = zText; p && *p; ++p) out.push_back(static_cast<char>(*p));
    return out;
}

// A publisher that notes what the publishable hands it.
class NotingPublisher : public Parvane::DWFPublisher,
                        public DWFPublishedObject::Visitor,
                        public Parvane::DWFEmbeddedFontVisitor {
public:
    // With bVisitors false, the three visitor getters return nullptr, so the model has nothing to
    // hand its objects, properties or fonts to.
    explicit NotingPublisher(bool bVisitors) : _bVisitors(bVisitors) {}
    void publish() override { calls.push_back("publish"); }
    DWFPublishedObject::Visitor* getPublishedObjectVisitor() override { return _bVisitors ? this : nullptr; }
    Parvane::DWFPropertyVisitor* getPropertyVisitor() override { return _bVisitors ? &properties : nullptr; }
    Parvane::DWFEmbeddedFontVisitor* getEmbeddedFontVisitor() override { return _bVisitors ? this : nullptr; }
    // Records "pre" only when the publishable is the one the test expects, so a call for a
    // different object shows up as a mismatch in the call list.
    void preprocess(Parvane::DWFPublishable* p) override {
        calls.push_back(p == expected ? "pre" : "pre of another");
    }
    void postprocess(Parvane::DWFPublishable* p) override {
        calls.push_back(p == expected ? "post" : "post of another");
    }
    // Records the name together with the stream index the model assigned, so tests can compare it
    // against keyToIndex.
    void visitPublishedObject(DWFPublishedObject& rObject) override {
        calls.push_back("object " + utf8(rObject.name()) + " " + std::to_string(rObject.index()));
    }
    // Tells the font the test embedded apart from any other font the model might visit.
    void visitEmbeddedFont(Parvane::DWFEmbeddedFont& rFont) override {
        calls.push_back(&rFont == font ? "font" : "another font");
    }

    // Counts the property containers handed to it.
    struct Properties : Parvane::DWFPropertyVisitor {
        // Only counts the containers; their contents are not checked.
        void visitPropertyContainer(Parvane::DWFPropertyContainer&) override { ++containers; }
        int containers = 0;
    } properties;
    std::vector<std::string> calls;
    // Each test sets this to its model before publishing. While it stays null, every pre and post
    // call is recorded as "of another".
    Parvane::DWFPublishable* expected = nullptr;
    Parvane::DWFEmbeddedFont* font = nullptr;

private:
    bool _bVisitors;
};

// Builds the shared model over the content from ContentAndFolder. The include's key and the two
// child keys are kept so tests can look up published objects and stream indices after the model is
// closed.
struct Fixture : ContentAndFolder {
    DWFModel model{u"published"};
    DWFPublishedObject::tKey bracket = 0, first = 0, second = 0;

    // An include definition used by two named segments, and an unnamed segment between.
    Fixture() {
        model.open(content, 2, 0);
        Parvane::DWFIncludeSegment include = model.openIncludeSegment();
        include.open(Ostrel::DWFString(u"Bracket"));
        include.getLineHandler()->serialize(0);
        include.close();
        bracket = include.key();
        Parvane::DWFSegment root = model.openSegment();
        // The root gets no name. The expected call lists contain no object for it, only Bracket,
        // First and Second.
        root.open(nullptr);
        for (const char16_t* zName : {u"First", u"Second"}) {
            Parvane::DWFSegment child = root.openSegment();
            child.open(Ostrel::DWFString(zName));
            // Both children include the same definition, so each holds a reference to Bracket's
            // published object.
            child.include(include);
            child.close();
            (zName[0] == u'F' ? first : second) = child.key();
        }
        root.close();
        model.close();
    }
};

// Expected order: pre, then the objects in the order they were keyed (the include first), then the
// fonts, then post.
TEST(PublisherModelPublish, ObjectsAreVisitedWithTheirStreamIndicesThenFonts) {
    Fixture f;
    NotingPublisher publisher(true);
    publisher.expected = &f.model;
    publisher.font = new Parvane::DWFEmbeddedFont();
    f.model.embedFont(publisher.font);
    // A null font is accepted, but it produces no visit: only one "font" entry is expected.
    f.model.embedFont(nullptr);
    f.model.publish(publisher);

    // The indices are read after publish, and publish must already have stored the same values in
    // each object.
    const int nBracket = f.model.keyToIndex(static_cast<int>(f.bracket));
    const int nFirst = f.model.keyToIndex(static_cast<int>(f.first));
    const int nSecond = f.model.keyToIndex(static_cast<int>(f.second));
    EXPECT_EQ(publisher.calls, (std::vector<std::string>{"pre", "object Bracket " + std::to_string(nBracket),
                                                          "object First " + std::to_string(nFirst),
                                                          "object Second " + std::to_string(nSecond), "font",
                                                          "post"}));
    // Each use of the definition is indexed by the segment that includes it.
    auto& rFirst = static_cast<Parvane::DWFPublishedContentElement&>(f.model.findPublishedObject(f.first));
    // First's own reference points at the Bracket definition's object and carries First's stream
    // index, not Bracket's.
    ASSERT_NE(rFirst.ownReference(), nullptr);
    EXPECT_EQ(rFirst.ownReference()->nIndex, nFirst);
    EXPECT_EQ(rFirst.ownReference()->pObj, &f.model.findPublishedObject(f.bracket));
}

TEST(PublisherModelPublish, ReleasedObjectsAreVisitedAlikeThenDeleted) {
    Fixture f;
    // With release on, the objects are visited exactly as before, and afterwards they are gone:
    // lookups by their keys throw.
    f.model.setReleasePublishedObjects(true);
    NotingPublisher publisher(true);
    publisher.expected = &f.model;
    f.model.publish(publisher);
    const int nBracket = f.model.keyToIndex(static_cast<int>(f.bracket));
    const int nFirst = f.model.keyToIndex(static_cast<int>(f.first));
    const int nSecond = f.model.keyToIndex(static_cast<int>(f.second));
    EXPECT_EQ(publisher.calls, (std::vector<std::string>{"pre", "object Bracket " + std::to_string(nBracket),
                                                          "object First " + std::to_string(nFirst),
                                                          "object Second " + std::to_string(nSecond), "post"}));
    EXPECT_THROW(f.model.findPublishedObject(f.first), Ostrel::DWFDoesNotExistException);
    EXPECT_THROW(f.model.findPublishedObject(f.bracket), Ostrel::DWFDoesNotExistException);
}

// Without visitors, only pre and post are recorded and the embedded font is never visited, yet
// indices are still assigned (checked below).
TEST(PublisherModelPublish, WithoutVisitorsOnlyIndicesAreGiven) {
    Fixture f;
    NotingPublisher publisher(false);
    publisher.expected = &f.model;
    f.model.embedFont(new Parvane::DWFEmbeddedFont());
    f.model.publish(publisher);
    EXPECT_EQ(publisher.calls, (std::vector<std::string>{"pre", "post"}));
    EXPECT_EQ(f.model.findPublishedObject(f.second).index(), f.model.keyToIndex(static_cast<int>(f.second)));
    // A key that no object was made for throws rather than returning something.
    EXPECT_THROW(f.model.findPublishedObject(12345678), Ostrel::DWFDoesNotExistException);
}

TEST(PublisherModelPublish, AnObjectWithoutATaggedKeyGetsNoIndex) {
    ScopedTempFolder folder;
    Parvane::DWFContentManager manager;
    DWFModel model(u"untagged");
    model.open(manager.getContent(), 2, 0);
    // No segment was opened with this key, so the stream holds no tag for it.
    DWFPublishedObject* pLoose = model.makePublishedObject(4000000000u, u"Loose");
    model.close();
    NotingPublisher publisher(true);
    publisher.expected = &model;
    model.publish(publisher);
    // The untagged object still gets visited, with index -1 both on the object and in the recorded
    // call.
    EXPECT_EQ(pLoose->index(), -1);
    EXPECT_EQ(publisher.calls, (std::vector<std::string>{"pre", "object Loose -1", "post"}));
}

TEST(PublisherModelPublish, DefinedObjectsGetTheirPropertiesVisitedToo) {
    ScopedTempFolder folder;
    DWFModel model(u"defined");
    // Metadata version 1 needs no content.
    model.open(nullptr, 2, 0, nullptr, true, false, true, 0, 1);
    EXPECT_EQ(model.getMetaDataVersion(), 1);
    Parvane::DWFSegment root = model.openSegment();
    root.open(Ostrel::DWFString(u"Root"));
    Parvane::DWFSegment child = root.openSegment();
    child.open(Ostrel::DWFString(u"Child"));
    child.close();
    root.close();
    model.close();
    // With metadata version 1, a named segment's published object is a defined object.
    EXPECT_NE(dynamic_cast<Parvane::DWFPublishedDefinedObject*>(&model.findPublishedObject(root.key())), nullptr);

    NotingPublisher publisher(true);
    publisher.expected = &model;
    model.publish(publisher);
    EXPECT_EQ(publisher.calls,
              (std::vector<std::string>{"pre", "object Root " + std::to_string(model.keyToIndex(root.key())),
                                        "object Child " + std::to_string(model.keyToIndex(child.key())), "post"}));
    // Two property containers were visited, one for each of the two named segments, Root and
    // Child.
    EXPECT_EQ(publisher.properties.containers, 2);
}

}  // namespace
