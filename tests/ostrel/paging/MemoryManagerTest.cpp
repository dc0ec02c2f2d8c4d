/*
 * Drives the process-wide memory manager through proxy holders of a small test content, checking
 * when contents are paged out, which of them are written, and that they come back unchanged.
 * ProbeStore wraps the SQLite adapter to count saves and loads, and can make a chosen save or the
 * commit fail. The fixture's useMarks has to be called before a test creates any holder. Its first
 * call remembers the installed strategy, checks that nothing is resident, and installs a
 * DWFNruStrategy over the probe store. TearDown puts the remembered strategy back.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "PagingTestContent.h"
#include "ostrel/Exception.h"
#include "ostrel/paging/MemoryManager.h"
#include "ostrel/paging/NruStrategy.h"
#include "ostrel/paging/SqliteAdapter.h"

using namespace Ostrel;
using pagingtest::Content;
using pagingtest::Holder;

namespace {

// A real store that counts its traffic and can be made to fail.
class ProbeStore : public DWFSqliteAdapter {
public:
    int nSaves = 0;
    int nLoads = 0;
    int nFailAtSave = 0;  // the save with this number (from 1) raises; 0 never
    bool bFailCommit = false;

    std::uint32_t save(const void* pBytes, std::size_t nBytes, std::uint32_t nKey) override {
        // The count rises before the comparison, so with nFailAtSave 3 the first two saves reach
        // the store and the third throws without writing.
        if (++nSaves == nFailAtSave) {
            OSTREL_THROW(DWFIOException, u"Insertion failed", "ProbeStore::save");
        }
        return DWFSqliteAdapter::save(pBytes, nBytes, nKey);
    }
    void load(std::uint32_t nKey, std::vector<unsigned char>& rBuffer) override {
        ++nLoads;
        DWFSqliteAdapter::load(nKey, rBuffer);
    }
    void commit() override {
        if (bFailCommit) {
            // Rolling back before throwing discards every save made since begin, so the failed
            // batch leaves no image behind.
            rollback();
            OSTREL_THROW(DWFIOException, u"Commit transaction failed", "ProbeStore::commit");
        }
        DWFSqliteAdapter::commit();
    }
};

// Puts a strategy with the given marks over a probe store in place of the process-wide one
// for the length of a test. Holders must be gone before the fixture restores it.
class PagingMemoryManager : public ::testing::Test {
protected:
    DWFMemoryManager& rManager = DWFMemoryManager::instance();
    ProbeStore oStore;
    // The probe store serves as both the input and the output adapter, so every page-out and
    // page-in is counted. It is declared first so that it outlives the strategy.
    DWFNruStrategy oStrategy{oStore, oStore};
    DWFPagingStrategyBase* pPrevious = nullptr;

    // Only the first call swaps strategies, so calling it again, as a loop does, just changes the
    // marks.
    void useMarks(std::uint32_t nHigh, std::uint32_t nLow) {
        oStrategy.setHighMark(nHigh);
        oStrategy.setLowMark(nLow);
        if (pPrevious == nullptr) {
            pPrevious = rManager.strategy();
            // Contents still resident from an earlier test would be counted against these marks.
            ASSERT_EQ(0u, rManager.residentCount()) << "an earlier test left contents resident";
            rManager.setStrategy(&oStrategy);
        }
    }
    void TearDown() override {
        if (pPrevious)
            rManager.setStrategy(pPrevious);
    }

    // Texts differ in length as well as in number: textOf(40) is "content 40" followed by three
    // asterisks, since 40 % 37 is 3.
    static std::string textOf(int i) {
        return "content " + std::to_string(i) + std::string(i % 37, '*');
    }
};

}  // namespace

TEST(PagingMemoryManagerSetup, ProcessWideStrategyHasTheStoreAndMarks) {
    DWFMemoryManager& rManager = DWFMemoryManager::instance();
    EXPECT_EQ(&rManager, &DWFMemoryManager::instance());
    ASSERT_NE(nullptr, rManager.strategy());
    EXPECT_TRUE(rManager.strategy()->isAttached());
    EXPECT_EQ(4094u, rManager.highMark());
    EXPECT_EQ(409u, rManager.lowMark());
    ASSERT_NE(nullptr, rManager.adapter());
    EXPECT_EQ(rManager.strategy()->outputAdapter(), rManager.outputAdapter());

    std::uint32_t nStamp = rManager.stamp();
    // Each stamp() call returns the next value, so two calls in a row differ by one.
    EXPECT_EQ(nStamp + 1, rManager.stamp());

    // The real store behind the manager: a content round-trips through it.
    std::uint32_t nPageId;
    {
        Holder oHolder;
        oHolder.writeContent()->sText = "through the process-wide store";
        // Paging out a changed content gives it a nonzero key, and the later readContent loads it
        // back through the store.
        oHolder.pageOut();
        nPageId = oHolder.pageId();
        EXPECT_NE(0u, nPageId);
        EXPECT_EQ("through the process-wide store", oHolder.readContent()->sText);
    }
    // Destroying the holder takes its content out of the resident count.
    EXPECT_EQ(0u, rManager.residentCount());
}

TEST_F(PagingMemoryManager, ThousandsOfContentsPageOutAndBackInUnchanged) {
    // With marks 50 and 10, an access pages out only when more than 50 are resident, so at most 51
    // are ever resident and nearly all 5000 contents get written.
    useMarks(50, 10);
    const int kCount = 5000;
    std::vector<std::unique_ptr<Holder>> oHolders;
    std::uint32_t nMostResident = 0;
    for (int i = 0; i < kCount; ++i) {
        oHolders.emplace_back(new Holder);
        Content* pContent = oHolders.back()->writeContent();
        pContent->sText = textOf(i);
        pContent->nFlags = static_cast<std::uint32_t>(i);
        nMostResident = std::max(nMostResident, rManager.residentCount());
    }
    EXPECT_LE(nMostResident, 51u);
    EXPECT_GT(oStore.nSaves, kCount - 60);

    // Read back in another order, then once more after everything was paged out again.
    for (int nPass = 0; nPass < 2; ++nPass) {
        // Reading backwards in steps of 3 visits holders in an order unlike their creation, so
        // most reads load a content that was paged out.
        for (int i = kCount - 1; i >= 0; i -= 3) {
            const Content* pContent = oHolders[i]->readContent();
            ASSERT_EQ(textOf(i), pContent->sText) << i;
            ASSERT_EQ(static_cast<std::uint32_t>(i), pContent->nFlags) << i;
        }
        for (int i = 0; i < kCount; ++i) {
            ASSERT_EQ(textOf(i), oHolders[i]->readContent()->sText) << i;
        }
    }
    // Each pass makes 1667 backward and 5000 forward reads, and nearly all of them need a load, so
    // loads far outnumber contents.
    EXPECT_GT(oStore.nLoads, kCount);
    oHolders.clear();
    EXPECT_EQ(0u, rManager.residentCount());
}

TEST_F(PagingMemoryManager, PageOutStartsAboveTheHighMarkAndLeavesTheLowMark) {
    useMarks(4094, 409);
    std::vector<std::unique_ptr<Holder>> oHolders;
    for (int i = 0; i < 4095; ++i) {
        oHolders.emplace_back(new Holder);
        oHolders.back()->writeContent()->sText = textOf(i);
    }
    // The check runs before a new content becomes resident, so the 4095th write found only 4094
    // resident and nothing was saved. The 4096th access finds 4095, pages out 4095 - 409 = 3686,
    // then adds itself, leaving 410.
    EXPECT_EQ(4095u, rManager.residentCount());
    EXPECT_EQ(0, oStore.nSaves);

    oHolders.emplace_back(new Holder);
    oHolders.back()->readContent();
    EXPECT_EQ(3686, oStore.nSaves);
    EXPECT_EQ(410u, rManager.residentCount());
    // The oldest went first: the first 3,686 are out, the later ones still in.
    EXPECT_FALSE(oHolders[0]->isResident());
    EXPECT_FALSE(oHolders[3685]->isResident());
    EXPECT_TRUE(oHolders[3686]->isResident());
    EXPECT_TRUE(oHolders[4095]->isResident());
}

TEST_F(PagingMemoryManager, OnlyChangedContentsAreWritten) {
    // Equal marks of 1000 keep paging out from starting on its own, so each counted save comes
    // from an explicit pageOut.
    useMarks(1000, 1000);
    Holder oFresh;
    oFresh.readContent();  // a fresh content must be written once even if never changed
    oFresh.pageOut();
    EXPECT_EQ(1, oStore.nSaves);
    std::uint32_t nFreshKey = oFresh.pageId();
    EXPECT_NE(0u, nFreshKey);

    Holder oText;
    oText.writeContent()->sText = "kept";
    oText.pageOut();
    std::uint32_t nKey = oText.pageId();
    EXPECT_EQ(2, oStore.nSaves);

    // Read but unchanged: dropped without a write, its key still valid.
    EXPECT_EQ("kept", oText.readContent()->sText);
    oText.pageOut();
    EXPECT_EQ(2, oStore.nSaves);
    EXPECT_EQ(nKey, oText.pageId());
    EXPECT_EQ("kept", oText.readContent()->sText);

    // Changed after loading: written again under the same key.
    oText.writeContent()->sText = "changed";
    oText.pageOut();
    EXPECT_EQ(3, oStore.nSaves);
    EXPECT_EQ(nKey, oText.pageId());
    EXPECT_EQ("changed", oText.readContent()->sText);

    // Releasing forgets the stored copy: the next access starts empty.
    oText.releaseContent();
    EXPECT_FALSE(oText.isResident());
    EXPECT_EQ(0u, oText.pageId());
    EXPECT_EQ("", oText.readContent()->sText);
}

TEST_F(PagingMemoryManager, CopyOfAPagedOutHolderGetsItsOwnContent) {
    useMarks(1000, 1000);
    Holder oSource;
    Content* pContent = oSource.writeContent();
    pContent->sText = "shared text";
    pContent->nFlags = 7;
    pContent->oOwners = {1, 2};
    oSource.pageOut();
    std::uint32_t nSourceKey = oSource.pageId();

    // Copying a paged-out holder loads the source to copy from, which is why both are resident
    // afterwards. The copy gets a content of its own and has no key yet.
    Holder oCopy(oSource);
    EXPECT_TRUE(oSource.isResident());
    EXPECT_TRUE(oCopy.isResident());
    EXPECT_EQ(0u, oCopy.pageId());
    EXPECT_NE(oSource.readContent(), oCopy.readContent());
    EXPECT_EQ("shared text", oCopy.readContent()->sText);
    // Content's copy constructor keeps only the text, so the copy's flags and owners start empty.
    EXPECT_EQ(0u, oCopy.readContent()->nFlags);
    EXPECT_TRUE(oCopy.readContent()->oOwners.empty());

    oCopy.pageOut();
    oSource.pageOut();
    EXPECT_NE(0u, oCopy.pageId());
    // The copy is written under a new key. The source, only read since its load, keeps its old
    // key, and its flags of 7 come back from the stored image.
    EXPECT_NE(nSourceKey, oCopy.pageId());
    EXPECT_EQ(nSourceKey, oSource.pageId());
    EXPECT_EQ(7u, oSource.readContent()->nFlags);

    Holder oEmpty;
    Holder oEmptyCopy(oEmpty);
    // Copying a holder that never had a content gives another empty holder.
    EXPECT_FALSE(oEmptyCopy.isResident());
    EXPECT_EQ(0u, oEmptyCopy.pageId());
}

TEST_F(PagingMemoryManager, MarksFollowEachOther) {
    struct Case {
        bool bHigh;
        std::uint32_t nValue;
        std::uint32_t nHigh;
        std::uint32_t nLow;
    };
    // Starting from high 100, low 50 each time.
    const Case aCases[] = {
        {true, 200, 200, 50}, {true, 30, 30, 30},     {true, 50, 50, 50},
        {false, 20, 100, 20}, {false, 150, 150, 150}, {false, 100, 100, 100},
    };
    useMarks(100, 50);
    for (const Case& c : aCases) {
        // Lowering the low mark to 0 first means the following setHighMark(100) never has to pull
        // down a low mark left by the previous case. The cases show the rule: a high mark set
        // below the low mark drags the low mark down to it, and a low mark set above the high mark
        // raises the high mark.
        oStrategy.setLowMark(0);
        oStrategy.setHighMark(100);
        oStrategy.setLowMark(50);
        if (c.bHigh)
            oStrategy.setHighMark(c.nValue);
        else
            oStrategy.setLowMark(c.nValue);
        EXPECT_EQ(c.nHigh, oStrategy.highMark()) << c.bHigh << " " << c.nValue;
        EXPECT_EQ(c.nLow, oStrategy.lowMark()) << c.bHigh << " " << c.nValue;
        // The attached manager follows.
        EXPECT_EQ(c.nHigh, rManager.highMark());
        EXPECT_EQ(c.nLow, rManager.lowMark());
    }
}

TEST_F(PagingMemoryManager, LoweringTheHighMarkPagesOutAtOnce) {
    useMarks(1000, 500);
    std::vector<std::unique_ptr<Holder>> oHolders;
    for (int i = 0; i < 40; ++i) {
        oHolders.emplace_back(new Holder);
        oHolders.back()->writeContent()->sText = textOf(i);
    }
    // Ten stay resident, so the other 30 are written; reading them back afterwards loads each one
    // from the store.
    oStrategy.setHighMark(10);  // low mark follows down to 10
    EXPECT_EQ(10u, rManager.residentCount());
    EXPECT_EQ(30, oStore.nSaves);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(textOf(i), oHolders[i]->readContent()->sText);
}

TEST_F(PagingMemoryManager, FailedBatchLosesNoChanges) {
    // Which save of the batch fails (1 = the first), or 0 for a failing commit.
    for (int nFailAt : {1, 3, 5, 0}) {
        SCOPED_TRACE(nFailAt);
        // Later passes only reset the marks. Each pass's holders and trigger are destroyed at its
        // end, so every pass starts with nothing resident.
        useMarks(5, 1);
        std::vector<std::unique_ptr<Holder>> oHolders;
        for (int i = 0; i < 6; ++i) {
            oHolders.emplace_back(new Holder);
            oHolders.back()->writeContent()->sText = "first " + textOf(i);
        }
        // Give the oldest contents keys of their own, then change them again.
        for (int i = 0; i < 6; ++i)
            oHolders[i]->pageOut();
        for (int i = 0; i < 6; ++i)
            oHolders[i]->writeContent()->sText = "second " + textOf(i);

        // Counting from 0 makes nFailAtSave number the saves within the batch that the trigger
        // starts.
        oStore.nSaves = 0;
        oStore.nFailAtSave = nFailAt;
        oStore.bFailCommit = (nFailAt == 0);
        Holder oTrigger;
        // The trigger finds six resident, above the high mark, and starts a batch paging out five
        // to reach the low mark of 1. The failing save or commit aborts the whole batch and the
        // access itself.
        EXPECT_THROW(oTrigger.readContent(), DWFIOException);
        EXPECT_FALSE(oTrigger.isResident());
        for (int i = 0; i < 6; ++i) {
            EXPECT_TRUE(oHolders[i]->isResident()) << i;
        }

        // With the store working again the same contents page out and come back changed.
        oStore.nFailAtSave = 0;
        oStore.bFailCommit = false;
        oTrigger.readContent();
        // The retried batch writes holders 0 to 4, leaving holder 5 and the trigger resident.
        EXPECT_EQ(2u, rManager.residentCount());
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ("second " + textOf(i), oHolders[i]->readContent()->sText) << i;
        }
    }
}
