/*
 * Tests the SQLite-backed adapter that stores byte images under 32-bit keys. It covers the keys
 * handed out on save, exact round trips of binary and empty images, errors for unknown keys,
 * batches with begin, commit and rollback, and how long the database file exists.
 * unlinkedOpenFiles reads /proc/self/fd, so it needs a Linux-style proc file system; without one
 * it returns an empty map.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "ostrel/Exception.h"
#include "ostrel/paging/SqliteAdapter.h"

using namespace Ostrel;

namespace {

std::vector<unsigned char> bytesOf(const std::string& s) {
    return {s.begin(), s.end()};
}

std::vector<unsigned char> loaded(DWFSqliteAdapter& rStore, std::uint32_t nKey) {
    // Starting with stale bytes shows that load replaces the buffer's contents rather than
    // appending to them.
    std::vector<unsigned char> oBuffer{'s', 't', 'a', 'l', 'e'};
    rStore.load(nKey, oBuffer);
    return oBuffer;
}

// With the default key of 0 the store hands out a new key; any other key replaces the image stored
// under it.
std::uint32_t saved(DWFSqliteAdapter& rStore, const std::string& s, std::uint32_t nKey = 0) {
    return rStore.save(s.data(), s.size(), nKey);
}

// Open descriptors of files already removed from their folder, by descriptor number.
std::map<int, std::string> unlinkedOpenFiles() {
    std::map<int, std::string> oFiles;
    DIR* pDir = opendir("/proc/self/fd");
    if (pDir == nullptr)
        return oFiles;
    const std::string sDeleted = " (deleted)";
    while (dirent* pEntry = readdir(pDir)) {
        std::string sLink = std::string("/proc/self/fd/") + pEntry->d_name;
        char aTarget[4096];
        // readlink writes no terminating zero, so the returned length is used. Links that cannot
        // be read fail the n <= 0 check and are skipped.
        ssize_t n = readlink(sLink.c_str(), aTarget, sizeof(aTarget) - 1);
        if (n <= 0)
            continue;
        std::string sTarget(aTarget, static_cast<std::size_t>(n));
        // The kernel shows the target of a removed file with " (deleted)" appended; stripping it
        // leaves the path the file had.
        if (sTarget.size() > sDeleted.size() &&
            sTarget.compare(sTarget.size() - sDeleted.size(), sDeleted.size(), sDeleted) == 0) {
            oFiles[std::stoi(pEntry->d_name)] = sTarget.substr(0, sTarget.size() - sDeleted.size());
        }
    }
    closedir(pDir);
    return oFiles;
}

}  // namespace

TEST(PagingSqliteAdapter, KeysAreNewAndIncreasingAndReplacingKeepsTheKey) {
    DWFSqliteAdapter oStore;
    std::uint32_t nFirst = saved(oStore, "first");
    std::uint32_t nSecond = saved(oStore, "second");
    EXPECT_NE(0u, nFirst);
    EXPECT_EQ(nFirst + 1, nSecond);

    // Keys come from one process-wide counter: a second store never reuses them.
    DWFSqliteAdapter oOther;
    EXPECT_EQ(nSecond + 1, saved(oOther, "third"));

    EXPECT_EQ(nFirst, saved(oStore, "a much longer replacement", nFirst));
    EXPECT_EQ(bytesOf("a much longer replacement"), loaded(oStore, nFirst));
    // Replacing with a shorter image leaves none of the longer image's trailing bytes.
    EXPECT_EQ(nFirst, saved(oStore, "x", nFirst));
    EXPECT_EQ(bytesOf("x"), loaded(oStore, nFirst));
    EXPECT_EQ(bytesOf("second"), loaded(oStore, nSecond));
}

TEST(PagingSqliteAdapter, BinaryAndEmptyImagesComeBackExactly) {
    DWFSqliteAdapter oStore;
    std::vector<unsigned char> oBinary(70000);
    for (std::size_t i = 0; i < oBinary.size(); ++i)
        oBinary[i] = static_cast<unsigned char>(i * 7);
    oBinary[0] = 0;  // leading and embedded zero bytes are data, not terminators

    std::uint32_t nBinary = oStore.save(oBinary.data(), oBinary.size(), 0);
    // A null pointer with length 0 is a valid empty image and still gets its own key.
    std::uint32_t nEmpty = oStore.save(nullptr, 0, 0);
    EXPECT_EQ(oBinary, loaded(oStore, nBinary));
    EXPECT_TRUE(loaded(oStore, nEmpty).empty());
}

TEST(PagingSqliteAdapter, LoadingAnUnknownKeyFails) {
    DWFSqliteAdapter oStore;
    std::uint32_t nKey = saved(oStore, "only");
    // Key 0, a key far past any handed out, and the largest key all fail with the same message.
    for (std::uint32_t nMissing : {0u, nKey + 1000, 0xFFFFFFFFu}) {
        std::vector<unsigned char> oBuffer;
        try {
            oStore.load(nMissing, oBuffer);
            ADD_FAILURE() << "key " << nMissing << " loaded";
        } catch (const DWFIOException& e) {
            EXPECT_EQ(std::u16string(u"Move cursor failed"), e.message());
        }
    }
}

TEST(PagingSqliteAdapter, RolledBackBatchLeavesThePreviousImages) {
    DWFSqliteAdapter oStore;
    std::uint32_t nKept = saved(oStore, "before");

    oStore.begin();
    saved(oStore, "changed in the batch", nKept);
    std::uint32_t nNew = saved(oStore, "new in the batch");
    oStore.rollback();

    EXPECT_EQ(bytesOf("before"), loaded(oStore, nKept));
    std::vector<unsigned char> oBuffer;
    // The key handed out inside the rolled-back batch has no image afterwards.
    EXPECT_THROW(oStore.load(nNew, oBuffer), DWFIOException);

    oStore.begin();
    saved(oStore, "committed", nKept);
    oStore.commit();
    EXPECT_EQ(bytesOf("committed"), loaded(oStore, nKept));

    // A commit without a batch is refused rather than reported as done.
    EXPECT_THROW(oStore.commit(), DWFIOException);
}

TEST(PagingSqliteAdapter, DatabaseFileIsPrivateAndGoneWhenTheStoreCloses) {
    std::map<int, std::string> oBefore = unlinkedOpenFiles();
    std::map<int, std::string> oDuring;
    {
        DWFSqliteAdapter oStore;
        // Well past SQLite's page cache, so the database really lives in a file.
        std::vector<unsigned char> oBlock(64 * 1024, 0xA5);
        oStore.begin();
        for (int i = 0; i < 96; ++i)
            oStore.save(oBlock.data(), oBlock.size(), 0);
        oStore.commit();
        // Only descriptors that did not already point at removed files before the store was made
        // are counted as the store's.
        for (const auto& rFile : unlinkedOpenFiles()) {
            if (oBefore.count(rFile.first) == 0)
                oDuring.insert(rFile);
        }
    }
    ASSERT_FALSE(oDuring.empty()) << "the store never made its database file";
    std::map<int, std::string> oAfter = unlinkedOpenFiles();
    for (const auto& rFile : oDuring) {
        // Already removed from the temporary folder while open; nothing left once closed.
        EXPECT_NE(0, access(rFile.second.c_str(), F_OK)) << rFile.second;
        auto it = oAfter.find(rFile.first);
        // After closing, the descriptor is either gone or reused for some other file.
        EXPECT_TRUE(it == oAfter.end() || it->second != rFile.second) << rFile.second;
    }
}
