/*
 * Tests DWFThreadMutex and a few platform probes. Lock, trylock and unlock raise
 * DWFUnexpectedException before init and after destroy, destroy stays silent, and a second init
 * raises but leaves the mutex usable. The lock is recursive for its owner and refuses other
 * threads until every hold is released. It also works through its DWFSynchronization base with
 * std::lock_guard. The last test checks that ProcessorTick rises, that AtomicIncrement is atomic
 * across threads, and that UsesAnsiFileNames is false.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "ostrel/Exception.h"
#include "ostrel/ThreadMutex.h"

using namespace Ostrel;

namespace {

// The message of the DWFUnexpectedException an action raises, or "" when it raises nothing.
std::u16string unexpectedMessage(const std::function<void()>& action) {
    // Only DWFUnexpectedException is caught here; any other exception leaves this helper and fails
    // the calling test.
    try {
        action();
    } catch (const DWFUnexpectedException& e) {
        return e.message();
    }
    return u"";
}

}  // namespace

TEST(OstrelThreadMutex, MisuseRaisesAndLeavesStateUnchanged) {
    DWFThreadMutex mutex;
    struct Row {
        const char* what;
        std::function<void()> action;
        const char16_t* message;
    } before[] = {
        {"lock", [&] { mutex.lock(); }, u"Mutex not initialized"},
        {"trylock", [&] { mutex.trylock(); }, u"Mutex not initialized"},
        {"unlock", [&] { mutex.unlock(); }, u"Mutex not initialized"},
        {"destroy is silent", [&] { mutex.destroy(); }, u""},
    };
    // The destroy row expects "", meaning that call raised nothing.
    for (const auto& row : before) EXPECT_EQ(unexpectedMessage(row.action), row.message) << row.what;

    mutex.init();
    EXPECT_EQ(unexpectedMessage([&] { mutex.init(); }), u"Mutex already initialized");
    // Still usable after the failed second init.
    mutex.lock();
    mutex.unlock();

    mutex.destroy();
    // After destroy the mutex behaves as if it had never been initialised, and init can be called
    // again.
    for (const auto& row : before) EXPECT_EQ(unexpectedMessage(row.action), row.message) << row.what;
    mutex.init();
    EXPECT_TRUE(mutex.trylock());
    mutex.unlock();
}

TEST(OstrelThreadMutex, IsRecursiveAndExcludesOtherThreads) {
    DWFThreadMutex mutex;
    mutex.init();
    mutex.lock();
    mutex.lock();
    // trylock by the owning thread succeeds while the mutex is already held, giving three holds.
    EXPECT_TRUE(mutex.trylock());

    bool bOtherGotIt = true;
    // The thread is joined at once, so bOtherGotIt is written before it is read.
    std::thread([&] { bOtherGotIt = mutex.trylock(); }).join();
    EXPECT_FALSE(bOtherGotIt);

    mutex.unlock();
    mutex.unlock();
    std::thread([&] { bOtherGotIt = mutex.trylock(); }).join();
    // Two of the three holds are released; the one left still keeps other threads out.
    EXPECT_FALSE(bOtherGotIt) << "still held once";

    mutex.unlock();
    std::thread([&] {
        bOtherGotIt = mutex.trylock();
        // The other thread releases what it took, so the mutex is left free.
        if (bOtherGotIt) mutex.unlock();
    }).join();
    EXPECT_TRUE(bOtherGotIt);
}

TEST(OstrelThreadMutex, ScopeGuardSerialisesThreads) {
    DWFThreadMutex* pMutex = new DWFThreadMutex;
    pMutex->init();
    // lock_guard needs only lock and unlock, which it calls through this DWFSynchronization
    // reference.
    DWFSynchronization& rLock = *pMutex;
    long nCounter = 0;  // deliberately not atomic: the lock must protect it
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                std::lock_guard<DWFSynchronization> guard(rLock);
                ++nCounter;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // Four threads times 20000 increments; an update lost under the lock would leave fewer than
    // 80000.
    EXPECT_EQ(nCounter, 80000);

    // The guard unlocks on the way out of a throwing scope.
    try {
        // lock_guard's destructor runs during unwinding, so the catch below is reached with the
        // mutex released.
        std::lock_guard<DWFSynchronization> guard(rLock);
        OSTREL_THROW(DWFIOException, u"inside the lock", "test");
    } catch (const DWFIOException&) {
    }
    bool bFree = false;
    // The check runs in another thread because the owning thread could re-enter the recursive lock
    // even while it was still held.
    std::thread([&] {
        bFree = pMutex->trylock();
        if (bFree) pMutex->unlock();
    }).join();
    EXPECT_TRUE(bFree);

    pMutex->destroy();
    delete pMutex;
}

TEST(OstrelPlatformProbes, TickIncreasesAndIncrementIsAtomic) {
    std::uint64_t nPrevious = ProcessorTick();
    for (int i = 0; i < 1000; ++i) {
        std::uint64_t nNow = ProcessorTick();
        // Strictly greater: two reads in a row must never give the same tick.
        ASSERT_GT(nNow, nPrevious);
        nPrevious = nNow;
    }

    // Every increment returns its own new value: together the threads see 1 to 100000,
    // each exactly once.
    volatile std::int32_t nCounter = 0;
    std::vector<std::vector<std::int32_t>> returned(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            // AtomicIncrement returns the value after the increment, as 41 becoming 42 shows
            // below; each thread fills only its own vector, so returned needs no lock.
            for (int i = 0; i < 25000; ++i) returned[t].push_back(AtomicIncrement(&nCounter));
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(nCounter, 100000);
    std::vector<std::int32_t> all;
    for (const auto& values : returned) all.insert(all.end(), values.begin(), values.end());
    std::sort(all.begin(), all.end());
    std::vector<std::int32_t> expected(100000);
    std::iota(expected.begin(), expected.end(), 1);
    // The sorted returns must equal 1 to 100000 exactly, so no value was returned twice or
    // skipped.
    EXPECT_TRUE(all == expected);

    volatile std::int32_t nSingle = 41;
    EXPECT_EQ(AtomicIncrement(&nSingle), 42);
    EXPECT_FALSE(UsesAnsiFileNames());
}
