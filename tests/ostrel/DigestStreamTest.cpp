/*
 * Tests the digest streams, which pass bytes between a caller and a linked stream while feeding
 * each byte to an attached digest engine. Crc32Digest is that engine here, and it records every
 * byte it gets in a vector the test owns, so a test can compare what the engine saw with what was
 * written or read. LimitedTarget accepts at most a set number of bytes per write, which forces
 * short writes. Digests are checked against zlib directly and, when python3 is present, against
 * Python's zlib CRC-32. The refusal tests check which missing link each call reports and that no
 * byte moves when a call is refused.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ostrel/BufferInputStream.h"
#include "ostrel/CryptoEngineProvider.h"
#include "ostrel/DigestInputStream.h"
#include "ostrel/DigestOutputStream.h"
#include "ostrel/Exception.h"
#include "support/TestSupport.h"

using namespace Ostrel;

namespace {

// A CRC-32 digest that also keeps every byte it was given; Python's zlib is its oracle.
class Crc32Digest : public DWFDigest {
public:
    // The vector is held by pointer and not owned, so the test's vector must outlive every use of
    // the engine.
    explicit Crc32Digest(std::vector<unsigned char>* pSeen) : _pSeen(pSeen) {}
    int type() const override { return 9001; }
    void addBytes(const void* pBytes, std::size_t nBytes) override {
        const unsigned char* p = static_cast<const unsigned char*>(pBytes);
        // zlib's crc32 continues from the CRC passed in, so calls over successive pieces give the
        // CRC of all bytes so far; 0 is the starting value.
        _nCrc = crc32(_nCrc, p, static_cast<uInt>(nBytes));
        _pSeen->insert(_pSeen->end(), p, p + nBytes);
    }
    bool isProgressive() const override { return true; }
    DWFString digest() override {
        char aHex[16];
        // Eight zero-padded lowercase hex digits, the same form as Python's '%08x'; with the
        // terminator that is nine chars, well inside the sixteen.
        std::snprintf(aHex, sizeof(aHex), "%08lx", _nCrc);
        return DWFString(aHex);
    }
    // The most significant byte comes first: i = 0 shifts by 24, so a CRC of 0x12345678 gives 12
    // 34 56 78, the order of Python's to_bytes(4, 'big'). The caller owns the array and must
    // delete[] it.
    std::size_t digestRawBytes(unsigned char*& rpBytes) override {
        rpBytes = new unsigned char[4];
        for (int i = 0; i < 4; ++i)
            rpBytes[i] = static_cast<unsigned char>(_nCrc >> (24 - 8 * i));
        return 4;
    }
    DWFString digestBase64() override {
        unsigned char* pRaw = nullptr;
        std::size_t nRaw = digestRawBytes(pRaw);
        char aText[16] = {};
        // Standard Base64 of four bytes is eight characters, inside the 15 allowed, and the
        // zero-filled array keeps the text terminated.
        DWFString::EncodeBase64(pRaw, nRaw, aText, sizeof(aText) - 1);
        delete[] pRaw;
        return DWFString(aText);
    }
    // Clearing the recorded bytes as well lets a test see a restart of the digest as an empty
    // vector.
    void reset() override {
        _nCrc = 0;
        _pSeen->clear();
    }

private:
    std::vector<unsigned char>* _pSeen;
    unsigned long _nCrc = 0;
};

// A target that takes at most nLimit bytes per write and keeps them.
class LimitedTarget : public DWFOutputStream {
public:
    // Every byte the target accepted, in order.
    std::vector<unsigned char> oBytes;
    std::size_t nLimit;
    // Counts flush calls, so a test can check that a flush reached this target.
    int nFlushes = 0;
    // The default limit is the largest size_t, so a default target accepts every byte.
    explicit LimitedTarget(std::size_t n = static_cast<std::size_t>(-1)) : nLimit(n) {}
    void flush() override { ++nFlushes; }
    size_t write(const void* p, size_t n) override {
        // Only the kept count is returned, so a writer has to honour the return value to know what
        // was written.
        n = std::min(n, nLimit);
        oBytes.insert(oBytes.end(), static_cast<const unsigned char*>(p),
                      static_cast<const unsigned char*>(p) + n);
        return n;
    }
};

// Keeps only the low byte of each wide unit, enough for the ASCII hex, Base64 and messages
// compared here; a null pointer gives an empty string.
std::string narrow(const DWFWChar* z) {
    std::string s;
    for (; z && *z; ++z)
        s += static_cast<char>(*z);
    return s;
}

// A fixed 10000-byte pattern; the i >> 7 term changes every 128 bytes, so the bytes do not simply
// repeat every 256.
std::vector<unsigned char> sampleBytes() {
    std::vector<unsigned char> o(10000);
    for (std::size_t i = 0; i < o.size(); ++i)
        o[i] = static_cast<unsigned char>((i * 131) ^ (i >> 7));
    return o;
}

// Python's CRC-32 of the file, as hex text and as Base64 of its big-endian bytes.
bool pythonDigest(const std::vector<unsigned char>& oBytes, std::string& rHex,
                  std::string& rBase64) {
    // Returns false when python3 is missing or the script fails, and callers then skip the
    // comparison instead of failing.
    if (!testsupport::haveTool("python3"))
        return false;
    testsupport::TempDir oDir;
    testsupport::writeFile(oDir.file("data"), oBytes);
    std::string sOut;
    int nStatus = testsupport::runPython(
        "import sys, zlib, base64\n"
        "c = zlib.crc32(open(sys.argv[1], 'rb').read())\n"
        "print('%08x' % c)\n"
        "print(base64.b64encode(c.to_bytes(4, 'big')).decode())\n",
        {oDir.file("data")}, &sOut);
    if (nStatus != 0)
        return false;
    // For output "H\nB\n", nBreak is the first newline's index, rHex is H, and rBase64 takes the
    // characters between the first and second newlines, B.
    std::size_t nBreak = sOut.find('\n');
    rHex = sOut.substr(0, nBreak);
    rBase64 = sOut.substr(nBreak + 1, sOut.find('\n', nBreak + 1) - nBreak - 1);
    return true;
}

// These must match the streams' messages exactly; they are compared with the narrowed text of the
// caught exception.
const char* kNoEngine = "A digest engine has not been attached to the digest stream.";
const char* kNoTarget = "An output stream has not been linked to the digest stream.";
const char* kNoSource = "An input stream has not been linked to the digest stream.";

// Returns the narrowed message of a DWFIllegalStateException, or "no exception" if f returns
// normally; any other exception type propagates and fails the test.
template <class F>
std::string illegalStateOf(F f) {
    try {
        f();
    } catch (const DWFIllegalStateException& e) {
        return narrow(e.message());
    }
    return "no exception";
}

}  // namespace

// Two passes, so a repeated request for the same type must also give null.
TEST(CryptoEngineProvider, NoEngineIsEverHandedOut) {
    for (int nPass = 0; nPass < 2; ++nPass) {
        for (int eType : {100, 102, 302, 314, 0, -1}) {
            EXPECT_EQ(nullptr, DWFCryptoEngineProvider::getEngine(eType)) << eType;
        }
    }
}

// Each case leaves out the engine, the target, or both; the expected messages show that the target
// is checked before the engine for every call except isDigestProgressive.
TEST(DigestOutputStream, RefusesWithoutTargetOrEngineAndPassesNothingOn) {
    struct Case {
        bool bEngine;
        bool bTarget;
        const char* zWriteError;     // also every digest query's
        const char* zProgressError;  // isDigestProgressive only looks at the engine
    };
    const Case aCases[] = {
        {false, true, kNoEngine, kNoEngine},
        {true, false, kNoTarget, "no exception"},
        {false, false, kNoTarget, kNoEngine},  // the target is checked first
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(std::to_string(c.bEngine) + std::to_string(c.bTarget));
        std::vector<unsigned char> oSeen;
        LimitedTarget oTarget;
        // The third argument is false, so the stream does not own the stack target.
        DWFDigestOutputStream oStream(c.bEngine ? new Crc32Digest(&oSeen) : nullptr,
                                      c.bTarget ? &oTarget : nullptr, false);
        EXPECT_EQ(c.zWriteError, illegalStateOf([&] { oStream.write("abc", 3); }));
        EXPECT_EQ(c.zWriteError, illegalStateOf([&] { oStream.digest(); }));
        EXPECT_EQ(c.zWriteError, illegalStateOf([&] { oStream.digestBase64(); }));
        EXPECT_EQ(c.zWriteError, illegalStateOf([&] {
                      unsigned char* p = nullptr;
                      oStream.digestRawBytes(p);
                      delete[] p;
                  }));
        EXPECT_EQ(c.zProgressError, illegalStateOf([&] { oStream.isDigestProgressive(); }));
        // flush is accepted even with a link missing, and afterwards neither the target nor the
        // engine has received a byte.
        EXPECT_NO_THROW(oStream.flush());
        EXPECT_TRUE(oTarget.oBytes.empty());
        EXPECT_TRUE(oSeen.empty());
    }
}

TEST(DigestOutputStream, EveryAcceptedByteReachesTargetAndEngineUnchanged) {
    const std::vector<unsigned char> oData = sampleBytes();
    std::vector<unsigned char> oSeen;
    // The target takes at most 700 bytes a call: only what it took counts as written.
    DWFDigestOutputStream oStream(new Crc32Digest(&oSeen), new LimitedTarget(700), true);
    std::size_t nAt = 0;
    // Chunk sizes run 1, 4, 13, 40, 121, 364, 1093 and so on; from 1093 on the target keeps only
    // 700, and the loop resumes at what was taken, so the engine must see only the accepted bytes.
    for (std::size_t nChunk = 1; nAt < oData.size(); nChunk = nChunk * 3 + 1) {
        std::size_t nAsk = std::min(nChunk, oData.size() - nAt);
        std::size_t nTaken = oStream.write(oData.data() + nAt, nAsk);
        ASSERT_EQ(std::min<std::size_t>(nAsk, 700), nTaken);
        nAt += nTaken;
    }
    // Equality with the input shows that no byte was fed twice or skipped across the short writes.
    EXPECT_EQ(oData, oSeen);
    EXPECT_TRUE(oStream.isDigestProgressive());

    std::string sHex, sBase64;
    if (pythonDigest(oData, sHex, sBase64)) {
        EXPECT_EQ(sHex, narrow(oStream.digest()));
        EXPECT_EQ(sBase64, narrow(oStream.digestBase64()));
    }
    unsigned char* pRaw = nullptr;
    std::unique_ptr<unsigned char[]> pHold;
    EXPECT_EQ(4u, oStream.digestRawBytes(pRaw));
    pHold.reset(pRaw);
    // Rebuilding the big-endian value checks digestRawBytes against zlib's own CRC without needing
    // Python.
    EXPECT_EQ(crc32(0, oData.data(), static_cast<uInt>(oData.size())),
              (uLong(pRaw[0]) << 24) | (uLong(pRaw[1]) << 16) | (uLong(pRaw[2]) << 8) | pRaw[3]);

    // A new target starts the digest over; the owned old one is deleted (ASan checks).
    LimitedTarget oNext;
    // The engine's recorded bytes are empty right after attach, which shows that attaching reset
    // the digest.
    oStream.attach(&oNext, false);
    EXPECT_TRUE(oSeen.empty());
    oStream.write("xyz", 3);
    oStream.flush();
    // The flush is passed on to the new target exactly once.
    EXPECT_EQ(1, oNext.nFlushes);
    EXPECT_EQ((std::vector<unsigned char>{'x', 'y', 'z'}), oSeen);
    EXPECT_EQ(oSeen, oNext.oBytes);
}

// With both links missing, the source is reported before the engine.
TEST(DigestInputStream, RefusesWithoutSourceOrEngine) {
    const char aText[] = "source bytes";
    struct Case {
        bool bEngine;
        bool bSource;
        const char* zError;
    };
    const Case aCases[] = {
        {false, true, kNoEngine},
        {true, false, kNoSource},
        {false, false, kNoSource},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(std::to_string(c.bEngine) + std::to_string(c.bSource));
        std::vector<unsigned char> oSeen;
        DWFBufferInputStream oSource(aText, sizeof(aText) - 1);
        DWFDigestInputStream oStream(c.bEngine ? new Crc32Digest(&oSeen) : nullptr,
                                     c.bSource ? &oSource : nullptr, false);
        char aBuffer[32];
        EXPECT_EQ(c.zError, illegalStateOf([&] { oStream.read(aBuffer, sizeof(aBuffer)); }));
        EXPECT_EQ(c.zError, illegalStateOf([&] { oStream.seek(0, 0); }));
        EXPECT_EQ(c.zError, illegalStateOf([&] { oStream.digestBase64(); }));
        EXPECT_EQ(c.zError, illegalStateOf([&] { oStream.digest(); }));
        // available answers from the source alone, without the engine, and gives 0 when there is
        // no source.
        EXPECT_EQ(c.bSource ? sizeof(aText) - 1 : 0u, oStream.available());
        EXPECT_EQ(sizeof(aText) - 1, oSource.available());  // nothing was taken from the source
    }
}

// The 997-byte buffer does not divide 10000, so after ten full reads the eleventh gets the last 30
// bytes and the next read returns 0, which ends the loop.
TEST(DigestInputStream, EveryByteReadReachesCallerAndEngineUnchanged) {
    const std::vector<unsigned char> oData = sampleBytes();
    std::vector<unsigned char> oSeen;
    DWFDigestInputStream oStream(new Crc32Digest(&oSeen),
                                 new DWFBufferInputStream(oData.data(), oData.size()), true);
    EXPECT_EQ(oData.size(), oStream.available());
    std::vector<unsigned char> oRead;
    unsigned char aBuffer[997];
    for (std::size_t n; (n = oStream.read(aBuffer, sizeof(aBuffer))) > 0;) {
        oRead.insert(oRead.end(), aBuffer, aBuffer + n);
    }
    EXPECT_EQ(oData, oRead);
    EXPECT_EQ(oData, oSeen);
    std::string sHex, sBase64;
    if (pythonDigest(oData, sHex, sBase64)) {
        EXPECT_EQ(sHex, narrow(oStream.digest()));
        EXPECT_EQ(sBase64, narrow(oStream.digestBase64()));
    }

    // Seeking moves the source; the engine keeps what it has seen and adds what is read next.
    oStream.seek(0, 0);
    // The seek fed nothing to the engine, so it still holds 10000 bytes, and the 4-byte read
    // brings it to 10004.
    EXPECT_EQ(oData.size(), oSeen.size());
    EXPECT_EQ(4u, oStream.read(aBuffer, 4));
    EXPECT_EQ(oData.size() + 4, oSeen.size());

    // A new source starts over.
    const char aNext[] = "next";
    // Attaching the new source resets the engine, so it then holds only the four new bytes.
    oStream.attach(new DWFBufferInputStream(aNext, 4), true);
    EXPECT_TRUE(oSeen.empty());
    EXPECT_EQ(4u, oStream.read(aBuffer, sizeof(aBuffer)));
    EXPECT_EQ((std::vector<unsigned char>{'n', 'e', 'x', 't'}), oSeen);
}
