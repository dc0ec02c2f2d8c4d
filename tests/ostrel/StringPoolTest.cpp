/*
 * Tests the process-wide string pool. Inserting equal texts through insert must return one pooled
 * copy, and that copy's address must not move as the pool grows by thousands of entries. Several
 * threads inserting the same texts concurrently must agree on a single address per text.
 */
#include "ostrel/StringPool.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "ContainerTestHelpers.h"

using namespace Ostrel;
using containers_test::textOf;

namespace {

TEST(ContainersStringPool, EqualTextsShareOneStableCopy) {
    DWFStringPool& pool = DWFStringPool::instance();
    EXPECT_EQ(&pool, &DWFStringPool::instance());

    const DWFString name1("PoolName");
    DWFString name2(u"Pool");
    name2.append(u"Name");
    const DWFString* pName = pool.insert(name1);
    // Both strings hold the same units, so one is built from UTF-8 and the other from two wide
    // appends, and both map to one pooled entry.
    EXPECT_EQ(pName, pool.insert(name2));
    EXPECT_NE(&name1, pName);
    // Pooling compares text case by case, so two texts that differ only in letter case get
    // separate entries.
    EXPECT_NE(pool.insert(DWFString("pool-a")), pool.insert(DWFString("pool-A")));

    // The empty text is the first pooled copy, made with the pool.
    const DWFString* pEmpty = pool.insert(DWFString());
    EXPECT_TRUE(pEmpty->empty());
    EXPECT_EQ(pEmpty, pool.insert(DWFString("")));

    // Thousands of later inserts move nothing.
    for (int i = 0; i < 5000; ++i) {
        pool.insert(DWFString(("pool-grow-" + std::to_string(i)).c_str()));
    }
    EXPECT_EQ(u"PoolName", textOf(*pName));
    EXPECT_EQ(pName, pool.insert(DWFString("PoolName")));
    EXPECT_EQ(pEmpty, pool.insert(DWFString()));
}

TEST(ContainersStringPool, ConcurrentInsertsGiveOneAddressPerText) {
    const int kThreads = 6;
    const int kTexts = 400;
    std::vector<std::vector<const DWFString*>> results(kThreads,
                                                      std::vector<const DWFString*>(kTexts));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &results] {
            // Each thread walks the same texts in its own order.
            for (int n = 0; n < kTexts; ++n) {
                // Because 7 and 400 share no factor, n*7 mod 400 visits every index exactly once
                // per thread, and the t*53 term only shifts the start. For example, thread 1
                // begins at i = 53.
                const int i = (n * 7 + t * 53) % kTexts;
                const std::string text = "pool-concurrent-" + std::to_string(i);
                results[t][i] = DWFStringPool::instance().insert(DWFString(text.c_str()));
            }
        });
    }
    for (std::thread& th : threads) {
        th.join();
    }
    for (int i = 0; i < kTexts; ++i) {
        for (int t = 1; t < kThreads; ++t) {
            // ASSERT stops at the first index where any thread got a different address, streaming
            // that index.
            ASSERT_EQ(results[0][i], results[t][i]) << i;
        }
        // The digits go through DWFString so both sides compare as UTF-16 text.
        EXPECT_EQ(u"pool-concurrent-" + std::u16string(textOf(DWFString(std::to_string(i).c_str()))),
                  textOf(*results[0][i]));
    }
}

}  // namespace
