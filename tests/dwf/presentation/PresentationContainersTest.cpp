// The node, view, presentation and property reference containers: order, id replacement,
// removal and ownership, checked against a plain model of what the list should hold.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "PresentationTestSupport.h"
#include "dwf/presentation/ContentPresentation.h"
#include "dwf/presentation/ContentPresentationContainer.h"
#include "dwf/presentation/ContentPresentationNode.h"
#include "dwf/presentation/ContentPresentationView.h"
#include "dwf/presentation/PropertyReference.h"

using namespace Parvane;
using namespace Ostrel;
using presentationtest::utf8;

namespace {

// A node that records its own deletion, so the tests see which nodes a container deleted.
class TrackedNode : public DWFContentPresentationNode {
public:
    // The node's label is left empty and zId becomes its id, so only the id decides replacement;
    // rDeleted is shared by every node of a test and must outlive all of them.
    TrackedNode(const std::string& zId, int nSerial, std::set<int>& rDeleted)
        : DWFContentPresentationNode(DWFString(), DWFString(zId.c_str())), _nSerial(nSerial), _rDeleted(rDeleted) {}
    // Each deletion adds the serial to the shared set, so the set holds exactly the nodes deleted
    // so far, whoever deleted them.
    ~TrackedNode() override { _rDeleted.insert(_nSerial); }
    int serial() const { return _nSerial; }

private:
    int _nSerial;
    std::set<int>& _rDeleted;
};

// Collects serials in the container's iteration order; it casts every node to TrackedNode, so it
// must only be given containers that hold nothing else.
std::vector<int> serials(DWFContentPresentationNodeContainer& rContainer) {
    std::vector<int> oSerials;
    std::unique_ptr<DWFContentPresentationNodeContainer::tNodeIterator> pNodes(rContainer.getNodes());
    for (; pNodes->valid(); pNodes->next()) {
        oSerials.push_back(static_cast<TrackedNode*>(pNodes->get())->serial());
    }
    return oSerials;
}

// The plain model: a list of (id, serial); a non-empty id replaces the first entry with it.
struct ModelEntry {
    // An empty id never matches in the model, which mirrors containers that never replace a node
    // by an empty id.
    std::string zId;
    int nSerial;
};

}  // namespace

TEST(PresentationContainers, NodeListFollowsAPlainModelThroughAddsInsertsAndRemovals) {
    // A fixed seed makes every run draw the same operations, so a failing round can be replayed.
    std::mt19937 oRandom(20261214);
    // Only four real ids, so replacements happen often; the empty id covers nodes that are never
    // replaced.
    const char* const aIds[] = {"", "A", "B", "C", "D"};
    for (int nRound = 0; nRound < 40; ++nRound) {
        std::set<int> oDeleted;
        std::vector<ModelEntry> oModel;
        // The model's prediction of which serials the view deletes, compared with oDeleted that
        // the destructors fill.
        std::set<int> oModelDeleted;
        // Counts every node created, refused ones included, so the check after the block can
        // expect that many deletions.
        int nSerial = 0;
        {
            // The view lives only in this block, so its destruction deletes what it still holds
            // before the final count.
            DWFContentPresentationView oView;
            for (int nStep = 0; nStep < 30; ++nStep) {
                // 0 adds, 1 inserts at an index, 2 removes; a 2 drawn on an empty model falls
                // through to the insertAt branch.
                const int nOperation = int(oRandom() % 3);
                // The id is drawn even for removals, keeping the random sequence the same per
                // step.
                const std::string zId = aIds[oRandom() % 5];
                if (nOperation == 2 && !oModel.empty()) {
                    const std::size_t nAt = oRandom() % oModel.size();
                    std::unique_ptr<DWFContentPresentationNodeContainer::tNodeIterator> pNodes(oView.getNodes());
                    // nAt is below the model size, which the earlier assertions keep equal to the
                    // view's size, so the iterator stays valid.
                    for (std::size_t i = 0; i < nAt; ++i) pNodes->next();
                    DWFContentPresentationNode* pNode = pNodes->get();
                    // true asks the view to delete the node, so the model records its serial as
                    // deleted.
                    oView.removeNode(pNode, true);
                    oModelDeleted.insert(oModel[nAt].nSerial);
                    oModel.erase(oModel.begin() + long(nAt));
                    continue;
                }
                TrackedNode* pNode = new TrackedNode(zId, ++nSerial, oDeleted);
                // nHeld equal to the size means no held entry has the id; the model keeps
                // non-empty ids unique, so at most one entry matches.
                std::size_t nHeld = oModel.size();
                for (std::size_t i = 0; i < oModel.size() && !zId.empty(); ++i) {
                    if (oModel[i].zId == zId) nHeld = i;
                }
                if (nOperation == 0) {
                    oView.addNode(pNode);
                    // An add with a held id replaces it in place, so the new node keeps the old
                    // position and the old node is deleted.
                    if (nHeld < oModel.size()) {
                        oModelDeleted.insert(oModel[nHeld].nSerial);
                        oModel[nHeld] = {zId, nSerial};
                    } else {
                        oModel.push_back({zId, nSerial});
                    }
                } else {
                    // Draws 0 to size+1, so an index past the end is sometimes asked for and the
                    // refusal path is exercised.
                    const std::size_t nRequested = oRandom() % (oModel.size() + 2);
                    std::size_t nIndex = nRequested;
                    std::size_t nAfter = oModel.size();
                    // The index is judged against the list with the held entry already removed:
                    // with four entries, B held at 1 and 3 requested, nIndex becomes 2 and nAfter
                    // 3, so B lands at 2.
                    if (nHeld < oModel.size()) {
                        if (nHeld < nIndex) --nIndex;
                        --nAfter;
                    }
                    if (nIndex > nAfter) {
                        // A refused insertion leaves the node with the caller, so the test deletes
                        // it and the model counts it as deleted.
                        EXPECT_THROW(oView.insertAt(pNode, nRequested), DWFUnexpectedException);
                        delete pNode;
                        oModelDeleted.insert(nSerial);
                        continue;
                    }
                    oView.insertAt(pNode, nRequested);
                    if (nHeld < oModel.size()) {
                        oModelDeleted.insert(oModel[nHeld].nSerial);
                        oModel.erase(oModel.begin() + long(nHeld));
                    }
                    oModel.insert(oModel.begin() + long(nIndex), {zId, nSerial});
                }
                // Every accepted node, whether added or inserted, reports the view as its
                // container.
                EXPECT_EQ(&oView, pNode->getContainer());
            }
            std::vector<int> oExpected;
            for (const ModelEntry& rEntry : oModel) oExpected.push_back(rEntry.nSerial);
            // ASSERT returns from the whole test on a mismatch; the message names the failing
            // round.
            ASSERT_EQ(oExpected, serials(oView)) << "round " << nRound;
            // Checked while the view still exists, so only replacements, removals and refusals are
            // counted here.
            EXPECT_EQ(oModelDeleted, oDeleted) << "round " << nRound;
        }
        // The view deleted everything it still held.
        EXPECT_EQ(std::size_t(nSerial), oDeleted.size());
    }
}

TEST(PresentationContainers, NodeReplacementCases) {
    std::set<int> oDeleted;
    {
        // A, B, A: the second A stands first and the first A is gone.
        DWFContentPresentationNode oParent;
        oParent.addNode(new TrackedNode("A", 1, oDeleted));
        oParent.addNode(new TrackedNode("B", 2, oDeleted));
        oParent.addNode(new TrackedNode("A", 3, oDeleted));
        EXPECT_EQ((std::vector<int>{3, 2}), serials(oParent));
        EXPECT_EQ((std::set<int>{1}), oDeleted);

        // Empty ids never replace.
        oParent.addNode(new TrackedNode("", 4, oDeleted));
        oParent.addNode(new TrackedNode("", 5, oDeleted));
        EXPECT_EQ((std::vector<int>{3, 2, 4, 5}), serials(oParent));

        // B at index 3 while B stands at 1 of four: the new B lands at 2.
        oParent.insertAt(new TrackedNode("B", 6, oDeleted), 3);
        // Before the insert: {3, 2, 4, 5}. Removing B (serial 2) gives {3, 4, 5}. Index 3 less one
        // for the earlier held entry is 2, giving {3, 4, 6, 5}, with serial 2 deleted.
        EXPECT_EQ((std::vector<int>{3, 4, 6, 5}), serials(oParent));

        // A refused insertion loses no node.
        TrackedNode* pRefused = new TrackedNode("A", 7, oDeleted);
        // Index 5 is past the end either way; the held A (serial 3) must not be removed when the
        // insertion is refused.
        EXPECT_DWF_THROW(oParent.insertAt(pRefused, 5), DWFUnexpectedException,
                         "The insertion index is larger than the vector size");
        EXPECT_EQ((std::vector<int>{3, 4, 6, 5}), serials(oParent));
        // The container never took the refused node, so the test deletes it.
        delete pRefused;

        // Adding a held node again changes nothing and deletes nothing.
        std::unique_ptr<DWFContentPresentationNodeContainer::tNodeIterator> pNodes(oParent.getNodes());
        // pFirst is serial 3, the node at position 0.
        DWFContentPresentationNode* pFirst = pNodes->get();
        oParent.addNode(pFirst);
        // Inserting the node already held, even at another index, neither moves it nor deletes it.
        oParent.insertAt(pFirst, 3);
        EXPECT_EQ((std::vector<int>{3, 4, 6, 5}), serials(oParent));

        // After removing position 0, the former position 2 is still found by its id.
        oParent.removeNode(pFirst, false);
        EXPECT_EQ(nullptr, pFirst->getContainer());
        delete pFirst;
        // The list is now {4, 6, 5}; the new B replaces serial 6 at its new position 1. This shows
        // the id lookup followed the shift.
        oParent.addNode(new TrackedNode("B", 8, oDeleted));
        EXPECT_EQ((std::vector<int>{4, 8, 5}), serials(oParent));

        EXPECT_DWF_THROW(oParent.addNode(nullptr), DWFInvalidArgumentException, "A non-null node must be provided");
        EXPECT_DWF_THROW(oParent.insertAt(nullptr, 0), DWFInvalidArgumentException,
                         "A non-null node must be provided");
        // Removing null is expected to pass without an exception.
        oParent.removeNode(nullptr, true);
    }
    // Serials 1, 2 and 6 were replaced, 3 and 7 were deleted by the test, and 4, 5 and 8 were
    // deleted by the parent's destruction.
    EXPECT_EQ(8u, oDeleted.size());
}

TEST(PresentationContainers, ViewsAreReplacedByIdAndRemovalClearsTheirContainer) {
    DWFContentPresentation oPresentation(DWFString("p"), DWFString("P"));
    DWFContentPresentationView* pFirst = new DWFContentPresentationView(DWFString("one"), DWFString("V"));
    DWFContentPresentationView* pOther = new DWFContentPresentationView(DWFString("other"), DWFString("W"));
    // Label "two", id "V", the same id as pFirst.
    DWFContentPresentationView* pSecond = new DWFContentPresentationView(DWFString("two"), DWFString("V"));
    oPresentation.addView(pFirst);
    oPresentation.addView(pOther);
    oPresentation.addView(pSecond);  // deletes pFirst
    std::vector<std::string> oLabels;
    std::unique_ptr<DWFContentPresentationViewContainer::tViewIterator> pViews(oPresentation.getViews());
    for (; pViews->valid(); pViews->next()) oLabels.push_back(utf8(pViews->get()->getLabel()));
    // "two" takes the position pFirst had, ahead of "other".
    EXPECT_EQ((std::vector<std::string>{"two", "other"}), oLabels);
    EXPECT_EQ(&oPresentation, pSecond->getContainer());

    // false detaches the view without deleting it, so the test deletes it.
    oPresentation.removeView(pOther, false);
    EXPECT_EQ(nullptr, pOther->getContainer());
    delete pOther;
    EXPECT_DWF_THROW(oPresentation.addView(nullptr), DWFInvalidArgumentException, "A non-null view must be provided");
}

TEST(PresentationContainers, PresentationsOwnedOrObserved) {
    // Both are created outside the block so they can outlive the container that observes them.
    DWFContentPresentation* pObserved = new DWFContentPresentation(DWFString("observed"), DWFString("O"));
    DWFContentPresentation* pKept = new DWFContentPresentation(DWFString("kept"), DWFString("K"));
    {
        DWFContentPresentationContainer oContainer;
        DWFContentPresentation* pOwned = new DWFContentPresentation(DWFString("owned"), DWFString("A"));
        // true makes the container the owner, seen through getOwner; false only sets the
        // container.
        oContainer.addPresentation(pOwned, true);
        oContainer.addPresentation(pObserved, false);
        oContainer.addPresentation(pKept, false);
        EXPECT_EQ(&oContainer, pOwned->getOwner());
        EXPECT_EQ(&oContainer, pObserved->getContainer());
        EXPECT_EQ(3u, oContainer.presentationCount());

        // Deleted elsewhere: the container drops it from its list and index.
        delete pObserved;
        EXPECT_EQ(2u, oContainer.presentationCount());
        // Same id "O" as the deleted presentation; the count rising to 3 shows the id left the
        // index too, so this is an addition, not a replacement.
        DWFContentPresentation* pSameId = new DWFContentPresentation(DWFString("again"), DWFString("O"));
        oContainer.addPresentation(pSameId, true);
        EXPECT_EQ(3u, oContainer.presentationCount());

        // Removing with delete a presentation that is only observed leaves it alive.
        oContainer.removePresentation(pKept, true);
        EXPECT_EQ(2u, oContainer.presentationCount());
        EXPECT_EQ(nullptr, pKept->getContainer());

        // An owned presentation replaced by id is deleted (the sanitizer sees a leak otherwise).
        oContainer.addPresentation(new DWFContentPresentation(DWFString("new"), DWFString("A")), true);
        std::vector<std::string> oLabels;
        std::unique_ptr<DWFContentPresentationContainer::tPresentationIterator> pAll(oContainer.getPresentations());
        for (; pAll->valid(); pAll->next()) oLabels.push_back(utf8(pAll->get()->getLabel()));
        EXPECT_EQ((std::vector<std::string>{"new", "again"}), oLabels);

        // Released, not deleted, when removed without delete.
        oContainer.removePresentation(pSameId, false);
        EXPECT_EQ(nullptr, pSameId->getOwner());
        delete pSameId;
        EXPECT_DWF_THROW(oContainer.addPresentation(nullptr, true), DWFInvalidArgumentException,
                         "A non-null presentation must be provided");
    }
    // The container has gone; the presentation it never owned is still whole and unobserved.
    EXPECT_EQ(std::string("kept"), utf8(pKept->getLabel()));
    delete pKept;
}

TEST(PresentationContainers, PropertyReferencesReplaceTheFirstWithTheSameId) {
    DWFContentPresentationView oView;
    // Builds a reference with the given id whose name, read back by getName, tells the entries
    // apart.
    auto make = [](const char* zId, const char* zName) {
        DWFPropertyReference* p = new DWFPropertyReference(DWFString(zId));
        p->setReference(DWFString(zName), DWFString());
        return p;
    };
    DWFPropertyReference* pFirst = make("R", "first");
    oView.addPropertyReference(pFirst);
    oView.addPropertyReference(make("", "anonymous"));
    oView.addPropertyReference(make("", "anonymous too"));
    oView.addPropertyReference(make("R", "replacement"));
    oView.addPropertyReference(make("S", "last"));
    std::vector<std::string> oNames;
    std::unique_ptr<DWFPropertyReferenceContainer::tPropertyReferenceIterator> pAll(oView.getPropertyReferences());
    for (; pAll->valid(); pAll->next()) oNames.push_back(utf8(pAll->get()->getName()));
    // "replacement" takes the position of the first "R"; both empty ids stay; "S" is appended.
    EXPECT_EQ((std::vector<std::string>{"replacement", "anonymous", "anonymous too", "last"}), oNames);
    EXPECT_DWF_THROW(oView.addPropertyReference(nullptr), DWFInvalidArgumentException,
                     "A non-null property reference must be provided");
}
