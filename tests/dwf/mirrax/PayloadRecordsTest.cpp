/*
 * Round-trips the payload records (user data, XML, URL and external reference) through the record
 * harness. A factory-built handler is written, its bytes are compared, and they are read back into
 * a fresh handler and at every prefix. Malformed input is checked for refusal. Writing to an older
 * target version yields no bytes. The external reference test parses whole chunks to see paths
 * resolved against the current file name and queued with the pushed context.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dwf/mirrax/GeometryTestSupport.h"
#include "dwf/mirrax/PayloadRecords.h"

using harness::Bytes;
using tkgeom::Build;

namespace {

// Gives the harness a new default-constructed handler of type T for each read.
template <typename T>
harness::HandlerFactory fresh() {
    return [] { return std::unique_ptr<BBaseOpcodeHandler>(new T()); };
}
// Sets the toolkit's target version before the record is written, so version gating can be tested.
harness::Configure target(int version) {
    return [version](BStreamFileToolkit& tk) { tk.SetTargetVersion(version); };
}

TEST(TkUserData, BlockClosedByItsEndByte) {
    // The block contains 0x5D, the same value as the end byte, so the length prefix, not a scan
    // for 0x5D, must decide where the block ends.
    const unsigned char block[3] = {0x00, 0x5D, 0xFF};
    auto make = [&] {
        auto h = std::make_unique<TK_User_Data>();
        h->SetUserData(3, block);
        return h;
    };
    Bytes data = harness::check_write(make);
    // Opcode 0x5B, a little-endian length of 3, the three block bytes, then the end byte 0x5D.
    EXPECT_EQ(data, harness::bytes({0x5B, 3, 0, 0, 0, 0x00, 0x5D, 0xFF, 0x5D}));
    harness::check_read(data, fresh<TK_User_Data>(), [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
        auto& u = static_cast<TK_User_Data&>(h);
        ASSERT_EQ(u.GetSize(), 3);
        EXPECT_EQ(Bytes(u.GetUserData(), u.GetUserData() + 3), Bytes(block, block + 3));
    });
    harness::check_prefixes(data, fresh<TK_User_Data>());
    tkgeom::check_flipped_bytes(data);
    // Without its end byte the block is refused (no message).
    std::string error;
    // Length 1 is followed by the byte 7 and then 0x5C where the end byte should be.
    EXPECT_EQ(tkgeom::parse(harness::bytes({0x5B, 1, 0, 0, 0, 7, 0x5C}), &error), StreamStatus::Error);
    EXPECT_EQ(error, "");
    tkgeom::expect_read_error(harness::bytes({0x5B, 0xFF, 0xFF, 0xFF, 0xFF}), "bad User Data size");
    // Bytes 0,0,0,1 read as length 0x01000000 (16,777,216). With only two bytes following, the
    // read stays Pending, waiting for more.
    EXPECT_EQ(tkgeom::parse(harness::bytes({0x5B, 0, 0, 0, 1, 1, 2})), StreamStatus::Pending);

    TK_User_Data u;
    ASSERT_TRUE(u.SetUserData(3, block));
    // Growing to 5 keeps the three stored bytes in front.
    ASSERT_TRUE(u.Resize(5));
    EXPECT_EQ(u.GetSize(), 5);
    EXPECT_EQ(Bytes(u.GetUserData(), u.GetUserData() + 3), Bytes(block, block + 3));
    // Shrinking to 2 still keeps the block's second byte, 0x5D.
    ASSERT_TRUE(u.set_buffer_size(2));
    EXPECT_EQ(u.GetUserData()[1], 0x5D);
}

TEST(TkXML, BlockFromVersion705) {
    // xml.size() counts bytes, escaped ones included, and that count is what the record writes as
    // its length.
    const std::string xml = "<a b=\"1\">\xC3\xA9</a>";
    auto make = [&] {
        auto h = std::make_unique<TK_XML>();
        h->SetXML((int)xml.size(), xml.data());
        return h;
    };
    Bytes data = harness::check_write(make, target(705));
    EXPECT_EQ(data, Bytes(Build().u8(0x18).i32((long long)xml.size()).text(xml)));
    harness::check_read(data, fresh<TK_XML>(), [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
        auto& x = static_cast<TK_XML&>(h);
        EXPECT_EQ(std::string(x.GetXML(), (size_t)x.GetSize()), xml);
    });
    harness::check_prefixes(data, fresh<TK_XML>());
    auto old = make();
    // For target 704 the record is left out: the write reports Ok but produces no bytes.
    auto once = tkgeom::write_once(*old, target(704));
    EXPECT_EQ(once.status, StreamStatus::Ok);
    EXPECT_TRUE(once.bytes.empty());
    tkgeom::expect_read_error(Build().u8(0x18).i32(-2), "bad XML size");

    TK_XML x;
    x.SetXML(10, "0123456789");
    // Appending 4 bytes to the 10 stored gives a size of 14.
    ASSERT_TRUE(x.AppendXML(4, "abcd"));
    EXPECT_EQ(std::string(x.GetXML(), (size_t)x.GetSize()), "0123456789abcd");
}

TEST(TkURLAndReference, LengthFormsAndVersion) {
    struct Case {
        size_t length;
        Bytes length_bytes;
    };
    // One length byte up to 253; 0xFE plus two little-endian bytes up to 65535; then 0xFF plus
    // four bytes. For example, 70000 = 0x11170 becomes 0x70 0x11 0x01 0x00.
    const Case cases[] = {
        {0, {0}},
        {253, {0xFD}},
        {254, {0xFE, 0xFE, 0x00}},
        {65535, {0xFE, 0xFF, 0xFF}},
        {70000, {0xFF, 0x70, 0x11, 0x01, 0x00}},
    };
    for (int opcode : {TKE_URL, TKE_External_Reference}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << opcode << ", " << c.length << " bytes");
            std::string text(c.length, 'u');
            // Letters cycle a to z, so a byte misplaced within a long string shows up.
            for (size_t i = 0; i < c.length; ++i) text[i] = (char)('a' + i % 26);
            auto make = [&]() -> std::unique_ptr<BBaseOpcodeHandler> {
                if (opcode == TKE_URL) {
                    auto h = std::make_unique<TK_URL>();
                    h->SetURL(text.c_str());
                    return h;
                }
                auto h = std::make_unique<TK_External_Reference>();
                h->SetString(text.c_str());
                return h;
            };
            Bytes data = c.length > 300 ? tkgeom::write_once(*make()).bytes : harness::check_write(make);
            EXPECT_EQ(data, Bytes(Build().u8(opcode).raw(c.length_bytes).text(text)));
            auto reader = [&]() -> std::unique_ptr<BBaseOpcodeHandler> {
                if (opcode == TKE_URL) return std::make_unique<TK_URL>();
                return std::make_unique<TK_External_Reference>();
            };
            // A reference queues a file when executed; the harness reads without Execute.
            harness::check_read(data, reader, [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
                if (opcode == TKE_URL) {
                    EXPECT_EQ(static_cast<TK_URL&>(h).GetURL(), text);
                } else {
                    EXPECT_EQ(static_cast<TK_External_Reference&>(h).GetString(), text);
                }
            });
            if (c.length < 300) harness::check_prefixes(data, reader);
            auto old = make();
            // Target version 804 writes neither record.
            EXPECT_TRUE(tkgeom::write_once(*old, target(804)).bytes.empty());
            EXPECT_EQ(old->RequiredVersion(), 0u);
        }
    }
    // The four-byte form with an all-ones length is refused.
    tkgeom::expect_read_error(harness::bytes({0x15, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), "bad URL length");
    // Bytes 0,0,0,0x80 read as length 0x80000000, which is refused.
    tkgeom::expect_read_error(harness::bytes({0x12, 0xFF, 0, 0, 0, 0x80}), "bad External Reference length");
}

TEST(TkExternalReference, ResolvedAgainstTheCurrentFile) {
    struct Case {
        const char* current;
        const char* reference;
        const char* queued;
    };
    // Relative references join the directory of the current file, and leading "." and ".." are
    // resolved while an inner "sub/../" stays. Absolute or drive paths, a current file without a
    // directory, or no current file leave the reference as it is. A ".." past the directory's
    // start is dropped, so "a/part.hsf" with "../../x.hsf" gives "x.hsf". Backslashes behave like
    // slashes.
    const Case cases[] = {
        {"models/a/part.hsf", "../b/sub.hsf", "models/b/sub.hsf"},
        {"models/a/part.hsf", "./sub.hsf", "models/a/sub.hsf"},
        {"models/a/part.hsf", "C:/x/y.hsf", "C:/x/y.hsf"},
        {"models/a/part.hsf", "/x/y.hsf", "/x/y.hsf"},
        {"part.hsf", "./sub.hsf", "./sub.hsf"},
        {"a/part.hsf", "../../x.hsf", "x.hsf"},
        {"m\\a\\part.hsf", "..\\.\\b\\s.hsf", "m\\b\\s.hsf"},
        {"models/a/part.hsf", "sub/../s.hsf", "models/a/sub/../s.hsf"},
        {nullptr, "../s.hsf", "../s.hsf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        harness::RecordingToolkit tk;
        tk.SetFileVersion(TK_File_Format_Version);
        if (c.current) tk.add_file_name(c.current);
        // The context 77 pushed here is the one expected to be queued alongside the path.
        tk.push_context(77);
        TK_External_Reference r;
        r.SetString(c.reference);
        Bytes data = tkgeom::write_once(r).bytes;
        ASSERT_EQ(tk.ParseChunk(reinterpret_cast<const char*>(data.data()), (int)data.size()),
                  StreamStatus::Pending);
        ASSERT_NE(tk.next_external_reference(), nullptr);
        EXPECT_STREQ(tk.next_external_reference(), c.queued);
        EXPECT_EQ(tk.next_external_context(), 77);
        EXPECT_FALSE(tk.pop_external_reference());
    }
    // Mended: a resolved path beyond the limit is reported and not queued.
    harness::RecordingToolkit tk;
    // Joined with the 1,204-character reference, the resolved path runs past 4,200 characters.
    tk.add_file_name((std::string(3000, 'd') + "/part.hsf").c_str());
    TK_External_Reference r;
    r.SetString((std::string(1200, 'r') + ".hsf").c_str());
    Bytes data = tkgeom::write_once(r).bytes;
    EXPECT_EQ(tk.ParseChunk(reinterpret_cast<const char*>(data.data()), (int)data.size()),
              StreamStatus::Error);
    EXPECT_EQ(tk.last_error(), "external reference path too long");
    EXPECT_EQ(tk.next_external_reference(), nullptr);
}

}  // namespace
