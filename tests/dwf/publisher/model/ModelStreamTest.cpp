// The model's stream: framing, the version rewrite, the served stream, the temporary file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>

#include "dwf/mirrax/ControlRecords.h"
#include "dwf/mirrax/GeometryRecords.h"
#include "dwf/mirrax/PrimitiveRecords.h"
#include "dwf/mirrax/SegmentRecords.h"
#include "dwf/mirrax/Shell.h"
#include "dwf/mirrax/UserOptionRecords.h"
#include "dwf/package/Content.h"
#include "dwf/package/ContentManager.h"
#include "dwf/publisher/model/Model.h"
#include "dwf/publisher/model/ModelTestSupport.h"
#include "ostrel/Exception.h"
#include "ostrel/OutputStream.h"

using namespace modeltest;
using Parvane::DWFModel;

namespace {

// The stream's opening as the model writes it for version 1555 (37 bytes).
const Bytes k_prefix = {0x3B, 0x3B, 0x20, 0x48, 0x53, 0x46, 0x20, 0x56, 0x31, 0x35, 0x2E, 0x35, 0x35,
                        0x20, 0x0A, 0x49, 0x06, 0x9A, 0x00, 0x00,
                        ';',  'W',  '3',  'D',  ' ',  'V',  '0',  '1',  '.',  '0',  '0',  '\n',
                        0x49, 0,    0,    0,    0};

// Python's zlib checks the framing and the compressed part (the zlib stream after 'Z' holds
// the body and ends with 'z'; the Termination byte follows it). argv: file, expected body
// file ("-" to skip), expected version text.
const char* const k_check_script = R"(
import sys, zlib, re
b = open(sys.argv[1], "rb").read()
assert b[0] == 0x3B and b[1:8] == b"; HSF V", b[:16]
assert b[8:14] == sys.argv[3].encode(), b[8:14]
assert b[14] == 0x0A and b[15] == 0x49 and b[16:20] == b"\x06\x9a\x00\x00"
assert b[20] == 0x3B and b[21:31] == b"W3D V01.00" and b[31] == 0x0A
assert b[32] == 0x49 and b[33:37] == b"\0\0\0\0" and b[37] == 0x5A
d = zlib.decompressobj(); body = d.decompress(b[38:])
assert d.eof and body.endswith(b"z") and d.unused_data == b"\x00", (d.eof, body[-4:], d.unused_data)
if sys.argv[2] != "-":
    want = open(sys.argv[2], "rb").read()
    assert body == want, (body, want)
print("ok")
)";

// A model, its content and its temporary folder.
using Fixture = ContentAndFolder;

// Writes a few segments' worth of records through the model's getters.
void write_segments(DWFModel& model) {
    // Writes three segments named "100" to "102", each serialized with the key 100+i.
    // KeysTaggedInTheStreamHaveIndices maps these keys to the indices 0, 1 and 2.
    for (int i = 0; i < 3; ++i) {
        TK_Open_Segment* pOpen = model.getOpenSegmentHandler();
        pOpen->SetName(std::to_string(100 + i).c_str());
        pOpen->serialize(100 + i);
        TK_User_Options* pOptions = model.getUserOptionsHandler();
        pOptions->SetOptions("node");
        pOptions->serialize(0);
        // Four points and two triangular faces, each face list starting with its vertex count 3.
        // The last point's z is i, so each segment's shell differs.
        TK_Shell* pShell = model.getShellHandler(false, true);
        const float afPoints[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, (float)i};
        const int anFaces[8] = {3, 0, 1, 2, 3, 0, 2, 3};
        pShell->set_points(4, afPoints);
        pShell->set_faces(8, anFaces);
        pShell->serialize(0);
        TK_Line* pLine = model.getLineHandler();
        pLine->serialize(0);
        // The close record pairs each open record, keeping the segment tree balanced.
        model.getCloseSegmentHandler()->serialize(0);
    }
}

// Drains the stream the model serves after close. ServedStreamReadsAlikeInAnyPieces shows a second
// getInputStream call throws, so a model can be served only once.
Bytes serve(DWFModel& model) {
    std::unique_ptr<Ostrel::DWFInputStream> pStream(model.getInputStream());
    return read_all(*pStream);
}

// Runs the Python check over served bytes.
void python_check(const ScopedTempFolder& folder, const Bytes& served, const std::string& version) {
    // GTEST_SKIP marks the whole test skipped but returns only from this helper, so the caller's
    // later checks still run.
    if (!testsupport::haveTool("python3")) GTEST_SKIP() << "python3 not available";
    const std::string zFile = folder.path() + "/served.w3d";
    // The script reads the bytes from a file named in argv. "-" skips the body comparison, and
    // version is the six characters expected at offsets 8 to 13.
    testsupport::writeFile(zFile, served);
    std::string output;
    EXPECT_EQ(testsupport::runPython(k_check_script, {zFile, "-", version}, &output), 0) << output;
    ::unlink(zFile.c_str());
}

TEST(PublisherModelStream, EmptyModelIsTheOpeningAndACompressedEnd) {
    Fixture f;
    DWFModel model(u"title");
    // The two trailing zeros give neither a target version nor metadata.
    model.open(f.content, 2, 0, nullptr, true, false, true, 0, 0);
    // The opening's records need only the base version 10.00: the served opening says so.
    EXPECT_EQ(model.close(), 1000u);
    Bytes served = serve(model);
    ASSERT_GE(served.size(), 40u);
    Bytes expected = k_prefix;
    // The expected opening is k_prefix with its six version characters at offset 8 replaced.
    std::memcpy(expected.data() + 8, "10.00 ", 6);
    EXPECT_EQ(Bytes(served.begin(), served.begin() + 37), expected);
    // Byte 37 is 'Z', where the compressed part begins. The last byte, 0x00, is the termination
    // byte after the zlib stream.
    EXPECT_EQ(served[37], 'Z');
    EXPECT_EQ(served.back(), 0x00);
    python_check(f.folder, served, "10.00 ");
    auto seen = read_back(served);
    EXPECT_EQ(opcodes(seen), std::string(";I;IZz"));
}

TEST(PublisherModelStream, SegmentsReadBackInOrderAndInflateWithPython) {
    Fixture f;
    DWFModel model(u"title");
    model.open(f.content, 2, 0, nullptr, true, true, true, 0, 0);
    write_segments(model);
    const unsigned int nVersion = model.close();
    Bytes served = serve(model);

    // Every record, in order: the opening, the published-edges style segment, then per
    // segment its open with its Tag, user options, shell, line and close.
    std::vector<std::string> names;
    auto seen = read_back(served, [&](const SeenRecord& r) {
        if (r.opcode == TKE_Open_Segment) names.push_back(r.name);
    });
    // After the opening, the style segment is "()". Each written segment then reads as open, tag
    // 'q', user options 'U', shell 'S', line 'l' and close ')'.
    std::string expected = ";I;IZ()";
    for (int i = 0; i < 3; ++i) expected += "(qUSl)";
    expected += "z";
    EXPECT_EQ(opcodes(seen), expected);
    // The style segment's name comes first, ahead of the three written segments.
    EXPECT_EQ(names, (std::vector<std::string>{"?Style Library/_dwfw3d_PublishedEdges", "100", "101", "102"}));

    // The stream's opening announces what close returned.
    char zVersion[32];
    // close returns 0 when the opening is left as written, and then the served text stays "15.55
    // ". Otherwise the value is split into two digit pairs, so 1155 becomes "11.55 ".
    std::snprintf(zVersion, sizeof zVersion, "%02u.%02u ", (nVersion ? nVersion : 1555) / 100,
                  (nVersion ? nVersion : 1555) % 100);
    EXPECT_EQ(std::string(served.begin() + 8, served.begin() + 14), zVersion);
    python_check(f.folder, served, zVersion);

    // The same stream read one byte at a time gives the same records.
    EXPECT_EQ(opcodes(read_back(served, nullptr, 1)), expected);
}

TEST(PublisherModelStream, VersionIsRewrittenToWhatTheRecordsNeed) {
    Fixture f;
    // Every sphere needs a reader from 11.55: announced 15.55, the opening is rewritten to
    // 11.55; announced 11.55, the stream is served as written. Nothing else differs.
    auto write = [&](unsigned int nTarget, unsigned int nExpectedClose) {
        DWFModel model(u"sphere");
        model.open(f.content, 2, 0, nullptr, true, false, true, nTarget, 0);
        TK_Sphere* pSphere = model.getSphereHandler();
        pSphere->serialize(0);
        EXPECT_EQ(model.close(), nExpectedClose);
        return serve(model);
    };
    Bytes patched = write(0, 1155);
    Bytes exact = write(1155, 0);
    EXPECT_EQ(std::string(patched.begin() + 8, patched.begin() + 14), "11.55 ");
    EXPECT_EQ(std::string(exact.begin() + 8, exact.begin() + 14), "11.55 ");
    EXPECT_EQ(patched[14], 0x0A);
    // Equal sizes and equal bytes show the rewrite replaces six characters in place without
    // shifting anything that follows.
    ASSERT_EQ(patched.size(), exact.size());
    EXPECT_TRUE(patched == exact);
    python_check(f.folder, patched, "11.55 ");
    // A record's opcode is its character in the opcodes string, so the sphere appears as
    // char(TKE_Sphere).
    EXPECT_EQ(opcodes(read_back(patched)), std::string(";I;IZ") + char(TKE_Sphere) + "z");
}

TEST(PublisherModelStream, PatchedVersionLeavesEveryOtherByte) {
    Fixture f;
    // A caller's stream holds the bytes as written; the model's own served stream differs
    // from them only in the version text.
    modeltest::Bytes written;
    // Collects every byte written into `written` and always reports the whole buffer as taken.
    class Memory : public Ostrel::DWFOutputStream {
    public:
        explicit Memory(Bytes& rBytes) : _rBytes(rBytes) {}
        size_t write(const void* p, size_t n) override {
            _rBytes.insert(_rBytes.end(), (const unsigned char*)p, (const unsigned char*)p + n);
            return n;
        }
        void flush() override {}

    private:
        Bytes& _rBytes;
    } memory(written);
    {
        // own lets the test check that no temporary file appears while the model writes to the
        // caller's stream.
        ScopedTempFolder own;
        DWFModel direct(memory, u"direct");
        direct.open(f.content, 2, 0, nullptr, true, true, true, 0, 0);
        write_segments(direct);
        // A caller's stream is never rewritten, so close returns 0 and there is no stream to
        // serve.
        EXPECT_EQ(direct.close(), 0u);
        // Nothing to serve, and no temporary file was made.
        EXPECT_THROW(direct.getInputStream(), Ostrel::DWFIOException);
        EXPECT_TRUE(own.files().empty());
    }
    DWFModel model(u"served");
    model.open(f.content, 2, 0, nullptr, true, true, true, 0, 0);
    write_segments(model);
    const unsigned int nVersion = model.close();
    Bytes served = serve(model);
    ASSERT_EQ(served.size(), written.size());
    // The caller's copy keeps the version text the model first wrote.
    EXPECT_EQ(std::string(written.begin() + 8, written.begin() + 14), "15.55 ");
    // The served version text is checked only when close reported a rewrite.
    if (nVersion != 0) {
        char zVersion[32];
        std::snprintf(zVersion, sizeof zVersion, "%02u.%02u ", nVersion / 100, nVersion % 100);
        EXPECT_EQ(std::string(served.begin() + 8, served.begin() + 14), zVersion);
    }
    EXPECT_EQ(served[14], 0x0A);
    // The zlib streams of the two runs are the same bytes: same records, same flags.
    EXPECT_TRUE(std::equal(served.begin() + 14, served.end(), written.begin() + 14));
    EXPECT_TRUE(std::equal(served.begin(), served.begin() + 8, written.begin()));
}

TEST(PublisherModelStream, TextFormIsNeverPatched) {
    Fixture f;
    DWFModel model(u"text");
    // 0 means the format was accepted.
    EXPECT_EQ(model.setStreamFormat(DWFModel::eHSX), 0);
    // A target of 1200 is given, yet close returns 0: the text form keeps "12.00" as written.
    model.open(f.content, 2, 0, nullptr, true, false, true, 1200, 0);
    EXPECT_EQ(model.close(), 0u);
    Bytes served = serve(model);
    std::string text(served.begin(), served.end());
    EXPECT_EQ(text.rfind("<HSX>", 0), 0u) << text.substr(0, 40);
    EXPECT_NE(text.find("; HSF V12.00"), std::string::npos) << text.substr(0, 200);
}

TEST(PublisherModelStream, StreamFormatSetting) {
    DWFModel model(u"x");
    EXPECT_EQ(model.setStreamFormat(0), 0);
    EXPECT_EQ(model.setStreamFormat(1), 0);
    // Format 5 returns 4, yet getStreamFormat reports 5 afterwards, so the value is stored either
    // way.
    EXPECT_EQ(model.setStreamFormat(5), 4);
    EXPECT_EQ(model.getStreamFormat(), 5);
}

TEST(PublisherModelStream, ServedStreamReadsAlikeInAnyPieces) {
    Fixture f;
    Bytes whole;
    unsigned int nVersion = 0;
    // Step 0 runs first and fills `whole`. The later passes read a fresh, identical model in
    // pieces of 1, 15 and 17 bytes, which straddle the rewritten opening and the rest.
    for (size_t nStep : {(size_t)0, (size_t)1, (size_t)15, (size_t)17}) {
        SCOPED_TRACE(nStep);
        DWFModel model(u"pieces");
        model.open(f.content, 2, 0, nullptr, true, true, true, 1300, 0);
        write_segments(model);
        nVersion = model.close();
        // Target 1300 makes close rewrite the opening, so the in-memory opening and the remaining
        // bytes must join up correctly.
        ASSERT_NE(nVersion, 0u);  // the rewritten opening is served from memory
        std::unique_ptr<Ostrel::DWFInputStream> pStream(model.getInputStream());
        if (nStep == 0) {
            // available reports the whole length before reading and 0 after it.
            const size_t nAvailable = pStream->available();
            whole = read_all(*pStream, 1 << 20);
            EXPECT_EQ(nAvailable, whole.size());
            EXPECT_EQ(pStream->available(), 0u);
            continue;
        }
        EXPECT_EQ(read_all(*pStream, nStep), whole);
        // Only one stream is served.
        EXPECT_THROW(model.getInputStream(), Ostrel::DWFIOException);
    }
    ASSERT_GT(whole.size(), 40u);
    char zVersion[32];
    std::snprintf(zVersion, sizeof zVersion, "%02u.%02u ", nVersion / 100, nVersion % 100);
    EXPECT_EQ(std::string(whole.begin() + 8, whole.begin() + 14), zVersion);
}

TEST(PublisherModelStream, ServedStreamSeeksAsOneStream) {
    Fixture f;
    DWFModel model(u"seek");
    model.open(f.content, 2, 0, nullptr, true, true, true, 1300, 0);
    write_segments(model);
    ASSERT_NE(model.close(), 0u);
    std::unique_ptr<Ostrel::DWFInputStream> pStream(model.getInputStream());
    Bytes whole = read_all(*pStream);
    struct Case {
        off_t offset;
        size_t count;
    };
    // Back into the rewritten bytes after reading past them, and forwards over them.
    for (Case c : {Case{0, 40}, Case{5, 20}, Case{15, 3}, Case{16, 10}, Case{30, 5}, Case{3, 2}}) {
        SCOPED_TRACE(c.offset);
        ASSERT_GE(pStream->seek(0, c.offset), 0);
        Bytes got(c.count);
        ASSERT_EQ(pStream->read(got.data(), c.count), c.count);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.begin() + c.offset));
        // available counts the bytes left after the new position.
        EXPECT_EQ(pStream->available(), whole.size() - c.offset - c.count);
    }
    // A relative seek back from the current position.
    ASSERT_GE(pStream->seek(0, 20), 0);
    // Moving back 10 from position 20 returns 20, the position before the move. The next byte read
    // is whole[10].
    EXPECT_EQ(pStream->seek(1, -10), 20);
    unsigned char nByte = 0;
    ASSERT_EQ(pStream->read(&nByte, 1), 1u);
    EXPECT_EQ(nByte, whole[10]);
}

TEST(PublisherModelStream, LifeCycleRefusals) {
    Fixture f;
    DWFModel model(u"x");
    // Before open, the stream cannot be closed or served, and compression cannot be changed.
    EXPECT_THROW(model.close(), Ostrel::DWFUnexpectedException);
    EXPECT_THROW(model.getInputStream(), Ostrel::DWFIOException);
    EXPECT_THROW(model.enableW3DCompression(true, true, false), Ostrel::DWFUnexpectedException);
    EXPECT_THROW(model.disableAllCompression(), Ostrel::DWFUnexpectedException);
    model.open(f.content, 2, 0);
    // An open model has nothing to serve until it is closed.
    EXPECT_THROW(model.getInputStream(), Ostrel::DWFIOException);
    try {
        model.open(f.content, 2, 0);
        ADD_FAILURE() << "a second open must fail";
    } catch (const Ostrel::DWFUnexpectedException& e) {
        EXPECT_EQ(std::u16string(e.message()), u"The model has already been opened");
    }
    model.close();
    // After close, a second close and a reopen are both refused.
    EXPECT_THROW(model.close(), Ostrel::DWFUnexpectedException);
    EXPECT_THROW(model.open(f.content, 2, 0), Ostrel::DWFUnexpectedException);
}

TEST(PublisherModelStream, OpenFailuresComeAfterTheOpening) {
    Fixture f;
    struct Case {
        int metadata;
        bool content;
        const char16_t* message;
    };
    for (Case c : {Case{2, true, u"Unrecognized metadata version information"},
                   Case{0, false, u"A valid content is required for content definition"}}) {
        SCOPED_TRACE(c.metadata);
        DWFModel model(u"x");
        try {
            // A metadata value of 2 and a null content both fail open, and e.function names open
            // as the thrower.
            model.open(c.content ? f.content : nullptr, 2, 0, nullptr, true, false, true, 0, c.metadata);
            ADD_FAILURE() << "open must fail";
        } catch (const Ostrel::DWFException& e) {
            EXPECT_EQ(std::u16string(e.message()), c.message);
            EXPECT_STREQ(e.function(), "Parvane::DWFModel::open");
        }
        // The opening was written: closing serves a complete stream.
        EXPECT_EQ(model.close(), 1000u);
        Bytes served = serve(model);
        Bytes expected = k_prefix;
        std::memcpy(expected.data() + 8, "10.00 ", 6);
        EXPECT_EQ(Bytes(served.begin(), served.begin() + 37), expected);
        EXPECT_EQ(opcodes(read_back(served)), ";I;IZz");
    }
}

TEST(PublisherModelStream, TemporaryFileIsPrivateAndGoesWithTheModel) {
    Fixture f;
    {
        DWFModel model(u"x");
        // open creates one temporary file in the fixture's folder, named with the prefix
        // "model_w3d_" and readable and writable by its owner only (mode 0600).
        model.open(f.content, 2, 0);
        auto files = f.folder.files();
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0].rfind("model_w3d_", 0), 0u) << files[0];
        struct stat info;
        ASSERT_EQ(::stat((f.folder.path() + "/" + files[0]).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    // Destroying the model removes its file.
    EXPECT_TRUE(f.folder.files().empty());

    // Deleted while still open, after a failed open, after a failed close, and with its
    // stream handed out (the stream stays readable).
    {
        // Destroyed without close, the model still removes its file.
        DWFModel model(u"x");
        model.open(f.content, 2, 0);
        write_segments(model);
    }
    EXPECT_TRUE(f.folder.files().empty());
    {
        DWFModel model(u"x");
        // A failed open with null content leaves no file behind.
        EXPECT_THROW(model.open(nullptr, 2, 0), Ostrel::DWFNullPointerException);
    }
    EXPECT_TRUE(f.folder.files().empty());
    {
        DWFModel model(u"x");
        // A metadata value of 7 makes open throw DWFUnexpectedException, and still no file is
        // left.
        EXPECT_THROW(model.open(f.content, 2, 0, nullptr, true, false, true, 0, 7), Ostrel::DWFUnexpectedException);
    }
    EXPECT_TRUE(f.folder.files().empty());
    std::unique_ptr<Ostrel::DWFInputStream> pStream;
    {
        DWFModel model(u"x");
        model.open(f.content, 2, 0, nullptr, true, false, true, 1300, 0);
        write_segments(model);
        model.close();
        // The stream is kept past the model's lifetime. The file is gone, yet the stream still
        // reads back a valid opening.
        pStream.reset(model.getInputStream());
    }
    EXPECT_TRUE(f.folder.files().empty());
    Bytes served = read_all(*pStream);
    EXPECT_EQ(opcodes(read_back(served)).substr(0, 5), ";I;IZ");
}

TEST(PublisherModelStream, TemporaryFolderThatCannotTakeTheFile) {
    Fixture f;
    ScopedTempFolder inner;
    ::setenv("TMP", (inner.path() + "/missing").c_str(), 1);
    {
        DWFModel model(u"x");
        // open fails, and the model is left with no stream, so no handler can be fetched.
        EXPECT_THROW(model.open(f.content, 2, 0), Ostrel::DWFException);
        // Nothing to write to.
        EXPECT_THROW(model.getLineHandler(), Ostrel::DWFUnexpectedException);
    }
    EXPECT_TRUE(inner.files().empty());
}

TEST(PublisherModelStream, KeysTaggedInTheStreamHaveIndices) {
    Fixture f;
    DWFModel model(u"x");
    model.open(f.content, 2, 0);
    write_segments(model);
    // The keys passed to serialize map to their order of writing. A key never tagged throws
    // DWFDoesNotExistException.
    EXPECT_EQ(model.keyToIndex(100), 0);
    EXPECT_EQ(model.keyToIndex(102), 2);
    try {
        model.keyToIndex(5);
        ADD_FAILURE();
    } catch (const Ostrel::DWFDoesNotExistException& e) {
        EXPECT_EQ(std::u16string(e.message()), u"No index found for this key");
    }
    model.close();
}

// A model whose toolkit the test can look at.
class InspectedModel : public DWFModel {
public:
    InspectedModel() : DWFModel(u"inspected") {}
    using DWFModel::toolkit;
};

TEST(PublisherModelStream, PrecisionAndCompressionSettings) {
    Fixture f;
    InspectedModel model;
    // A vertex precision asked for before open always becomes 54 bits; open sets the flags.
    model.setVertexPrecision(12, -1);
    model.setNormalPrecision(5);
    model.open(f.content, 2, 0);
    BStreamFileToolkit& tk = model.toolkit();
    // After open, bit 0x0004 is clear. Later steps show this bit set means no vertex precision.
    EXPECT_EQ(tk.GetWriteFlags(), 0x9A06u & ~0x0004u);
    EXPECT_EQ(tk.GetNumVertexBits(), 54);
    // Normal precision 5 gives 24 bits.
    EXPECT_EQ(tk.GetNumNormalBits(), 24);
    EXPECT_TRUE(model.isVertexPrecisionSet());

    model.setNormalPrecision(100);
    // 100 gives 72 bits, with 0x0008 clear. -1 sets 0x0008 but leaves the bit count at 72.
    EXPECT_EQ(tk.GetNumNormalBits(), 72);
    EXPECT_EQ(tk.GetWriteFlags(0x0008), 0u);
    model.setNormalPrecision(-1);
    EXPECT_EQ(tk.GetWriteFlags(0x0008), 0x0008u);
    EXPECT_EQ(tk.GetNumNormalBits(), 72);

    const int nParameterBits = tk.GetNumParameterBits();
    // A negative vertex precision sets 0x0004, clears the precision and leaves the parameter bits
    // unchanged, even though 5 was asked for.
    model.setVertexPrecision(-1, 5);
    EXPECT_EQ(tk.GetWriteFlags(0x0004), 0x0004u);
    EXPECT_FALSE(model.isVertexPrecisionSet());
    EXPECT_EQ(tk.GetNumParameterBits(), nParameterBits);
    // Both 100 and 90 land at 72 bits.
    model.setVertexPrecision(100, 90);
    EXPECT_EQ(tk.GetWriteFlags(0x0004), 0u);
    EXPECT_EQ(tk.GetNumVertexBits(), 72);
    EXPECT_EQ(tk.GetNumParameterBits(), 72);
    EXPECT_TRUE(model.isVertexPrecisionSet());

    // Compression off and on again: the stream gets a compressed part each time.
    model.enableW3DCompression(false, false, true);
    EXPECT_FALSE(model.isW3DCompressionEnabled());
    EXPECT_EQ(tk.GetWriteFlags(0x4800), 0x4000u);
    model.getLineHandler()->serialize(0);
    // The second and third arguments switch the flags between 0x4000 and 0x0800.
    model.enableW3DCompression(false, true, false);  // already off: nothing written
    EXPECT_EQ(tk.GetWriteFlags(0x4800), 0x0800u);
    // Turning compression back on starts a new compressed part, adding 'Z'.
    model.enableW3DCompression(true, true, false);
    model.getLineHandler()->serialize(0);
    // Ends the compressed part again, clears vertex precision, clears the 0x4800 bits and sets
    // 0x810C on top of the flags open left.
    model.disableAllCompression();
    EXPECT_FALSE(model.isW3DCompressionEnabled());
    EXPECT_FALSE(model.isVertexPrecisionSet());
    EXPECT_EQ(tk.GetWriteFlags(), ((0x9A06u & ~0x0004u) & ~0x4800u) | 0x810Cu);
    model.getLineHandler()->serialize(0);
    model.close();
    Bytes served = serve(model);
    // The final line is outside any compressed part, and close adds no further 'z'.
    EXPECT_EQ(opcodes(read_back(served)), ";I;IZzlZlzl");
}

}  // namespace
