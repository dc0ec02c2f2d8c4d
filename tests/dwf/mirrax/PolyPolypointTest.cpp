// The multi-polyline record: shared coordinates, every point scheme, lengths in every
// form, line-extend residuals, and refused input.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dwf/mirrax/GeometryTestSupport.h"
#include "dwf/mirrax/RecordHarness.h"
#include "dwf/mirrax/ShellRecords.h"
#include "dwf/mirrax/StreamChunkParser.h"
#include "dwf/mirrax/text/HSXTestSupport.h"
#include "support/TestSupport.h"

namespace {

using harness::Bytes;
using tkgeom::Build;

std::unique_ptr<BBaseOpcodeHandler> fresh() { return std::unique_ptr<BBaseOpcodeHandler>(new TK_PolyPolypoint); }

struct Lines {
    std::vector<float> points;
    std::vector<int> lengths;
    unsigned short options = 0;
};

std::unique_ptr<BBaseOpcodeHandler> make_lines(const Lines& l) {
    auto p = std::make_unique<TK_PolyPolypoint>();
    p->set_points(static_cast<int>(l.points.size() / 3), l.points.data());
    p->set_lengths(static_cast<int>(l.lengths.size()), l.lengths.data());
    p->SetSuboptions(l.options);
    return std::unique_ptr<BBaseOpcodeHandler>(p.release());
}

void expect_lines(const TK_PolyPolypoint& p, const Lines& l, float tolerance) {
    ASSERT_EQ(p.GetPointCount(), static_cast<int>(l.points.size() / 3));
    for (size_t i = 0; i < l.points.size(); ++i) EXPECT_NEAR(p.GetPoints()[i], l.points[i], tolerance) << i;
    if (!(l.options & TK_PolyPolypoint::TKPP_ONE_PRIMITIVE_ONLY)) {
        ASSERT_EQ(p.GetPrimitiveCount(), static_cast<int>(l.lengths.size()));
        for (size_t k = 0; k < l.lengths.size(); ++k) EXPECT_EQ(p.GetLengths()[k], l.lengths[k]);
    }
}

// Raw forms, byte for byte, each read back into a fresh handler.
TEST(PolyPolypoint, SharedCoordinatesGolden) {
    struct Case {
        const char* name;
        Lines lines;
        Bytes bytes;
    };
    const std::vector<Case> cases = {
        {"z zero everywhere", {{1, 2, 0, 3, 4, 0, 5, 6, 0, 7, 8, 0}, {2, 2}},
         Build().u8(0x10).u16(0x1000).i32(4).i32(2).i32(2).f32({1, 2, 3, 4, 5, 6, 7, 8})},
        {"x constant per polyline", {{1, 2, 3, 1, 4, 5, 1, 6, 7, 9, 8, 8}, {3, 1}},
         Build().u8(0x10).u16(0x0300).i32(4).i32(3).i32(1).f32({2, 3, 4, 5, 6, 7, 8, 8, 1, 9})},
        {"one polyline at x = 5", {{5, 1, 2, 5, 3, 4, 5, 6, 7}, {3}},
         Build().u8(0x10).u16(0x0200).i32(3).i32(3).f32({1, 2, 3, 4, 6, 7, 5})},
        {"no sharing, explicit count", {{1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 1, 1}, {2, 2}, 0x0002},
         Build().u8(0x10).u16(0x0002).i32(4).i32(2).i32(2).i32(2).f32({1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 1, 1})},
        {"single polyline, no lengths", {{1, 2, 3, 4, 5, 6}, {2}, 0x0004},
         Build().u8(0x10).u16(0x0004).i32(2).f32({1, 2, 3, 4, 5, 6})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto make = [&] { return make_lines(c.lines); };
        Bytes data = harness::check_write(make);
        EXPECT_EQ(harness::hex(data), harness::hex(c.bytes));
        harness::check_read(data, fresh, [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
            expect_lines(static_cast<TK_PolyPolypoint&>(h), c.lines, 0.0f);
        });
        harness::check_prefixes(data, fresh);
    }
}

TEST(PolyPolypoint, QuantisedPointsAndLeftovers) {
    struct Case {
        const char* name;
        Lines lines;
        int leftovers;
    };
    const std::vector<Case> cases = {
        {"no sharing", {{0, 0, 0, 1, 2, 3, 4, 4, 4, -1, 0.5f, 2}, {2, 2}, 0x0001}, 0},
        {"one leftover raw", {{5, 1, 2, 5, 3, 4, 5, 6, 7}, {3}, 0x0001}, 1},
        {"three leftovers packed", {{1, 0, 0, 1, 1, 1, 2, 3, 3, 2, 4, 4, 7, 5, 5, 7, 6, 0}, {2, 2, 2}, 0x0001}, 3},
    };
    for (int bits : {24, 36}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", vertex bits " << bits);
            harness::Configure configure = [bits](BStreamFileToolkit& tk) { tk.SetNumVertexBits(bits); };
            auto make = [&] { return make_lines(c.lines); };
            Bytes data = harness::check_write(make, configure);
            const float step = 7.0f / ((1 << (bits / 3)) - 1);
            harness::check_read(data, fresh, [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
                expect_lines(static_cast<TK_PolyPolypoint&>(h), c.lines, step);
            });
            harness::check_prefixes(data, fresh);
            if (c.leftovers == 3) {
                // ... then the byte 1, the leftovers' box, their length and codes.
                const size_t tail = 1 + 8 + 4 + 4 * ((3 * (bits / 3) + 31) / 32);
                EXPECT_EQ(data[data.size() - tail], 1);
            }
        }
    }
}

// Line-extend residuals: the encoder is not chosen by Write, so it is driven directly and
// its workspace read back as a record.
class LineExtend : public TK_PolyPolypoint {
public:
    Bytes encode(BStreamFileToolkit& tk, const std::vector<float>& points, int bits) {
        set_points(static_cast<int>(points.size() / 3), points.data());
        m_dimensions = 3;
        m_bits_per_sample = bits;
        EXPECT_EQ(process_line_extend(tk), StreamStatus::Ok);
        Build b;
        b.u8(0x10).u16(0x0005).i32(m_point_count).u8(6).f32(m_bbox, 6).i32(bits).i32(m_workspace_used);
        b.raw(Bytes(m_workspace, m_workspace + m_workspace_used));
        return b;
    }
};

TEST(PolyPolypoint, LineExtendResiduals) {
    std::vector<float> points;
    for (int i = 0; i < 40; ++i) points.insert(points.end(), {0.5f * i, 0.1f * i * i, i % 3 == 0 ? 4.0f : -4.0f});
    for (int bits : {6, 12}) {
        harness::RecordingToolkit tk;
        LineExtend encoder;
        Bytes record = encoder.encode(tk, points, bits);
        harness::check_read(record, fresh, [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
            auto& p = static_cast<TK_PolyPolypoint&>(h);
            ASSERT_EQ(p.GetPointCount(), 40);
            const float ranges[3] = {19.5f, 152.1f, 8.0f};
            for (int i = 0; i < 40; ++i)
                for (int j = 0; j < 3; ++j)
                    EXPECT_NEAR(p.GetPoints()[3 * i + j], points[3 * i + j], ranges[j] / ((1 << bits) - 1)) << i << " " << j;
            // The code M gives the maximum exactly.
            EXPECT_EQ(p.GetPoints()[3 * 39 + 1], points[3 * 39 + 1]);
        });
    }
}

TEST(PolyPolypoint, VersionRules) {
    Lines l{{1, 2, 3, 4, 5, 6}, {2}, 0x0009};
    auto old = make_lines(l);
    EXPECT_TRUE(tkgeom::write_once(*old, [](BStreamFileToolkit& tk) { tk.SetTargetVersion(701); }).bytes.empty());
    const float world[6] = {-10, -10, -10, 10, 10, 10};
    auto before_806 = make_lines(l);
    auto once = tkgeom::write_once(*before_806, [&](BStreamFileToolkit& tk) {
        tk.SetTargetVersion(805);
        tk.SetWorldBounding(world);
    });
    EXPECT_EQ(once.bytes[1], 0x01);  // global quantisation dropped: the box is written
    // From 806 with a world box and no sharing, the box stays out of the record.
    auto global = [&] { return make_lines(l); };
    harness::Configure with_world = [&](BStreamFileToolkit& tk) { tk.SetWorldBounding(world); };
    Bytes data = harness::check_write(global, with_world);
    EXPECT_EQ(data[1], 0x09);
    harness::check_read(data, fresh, [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
        expect_lines(static_cast<TK_PolyPolypoint&>(h), l, 20.0f / 255);
    }, with_world);
    // With a shared axis both boxes are needed, so global quantisation is dropped.
    Lines flat{{1, 2, 0, 4, 5, 0, 7, 1, 0}, {3}, 0x0009};
    auto shared = make_lines(flat);
    once = tkgeom::write_once(*shared, with_world);
    EXPECT_EQ(once.bytes[1], 0x01);
    EXPECT_EQ(once.bytes[2], 0x10);
}

TEST(PolyPolypoint, CorruptRecordsAreRefused) {
    const std::string sum = "invalid data in TK_PolyPolypoint: sum of lengths should be equal to the point count";
    const std::vector<std::pair<Bytes, std::string>> cases = {
        {Build().u8(0x10).u16(0).i32(3).i32(2).i32(2), sum},
        {Build().u8(0x10).u16(0x0002).i32(3).i32(2).i32(1).i32(1), sum},
        {Build().u8(0x10).u16(0).i32(3).i32(-1), "invalid data in TK_PolyPolypoint: negative length"},
        // Lengths whose 32-bit sum wraps back to the point count.
        {Build().u8(0x10).u16(0x3000).i32(5).i32(3).i32(0x7FFFFFFF).i32(0x7FFFFFFF).i32(4), sum},
        {Build().u8(0x10).u16(0x0002).i32(5).i32(4).i32(3).i32(0x7FFFFFFF).i32(0x7FFFFFFF).i32(4), sum},
        {Build().u8(0x10).u16(0).i32(0x1000001), sum},
        {Build().u8(0x10).u16(0x0002).i32(2).i32(-1), "memory allocation failed in TK_PolyPolypoint::Read"},
        // x per polyline with more polylines than points.
        {Build().u8(0x10).u16(0x0302).i32(1).i32(8).i32(1).i32(0).i32(0).i32(0).i32(0).i32(0).i32(0).i32(0), sum},
        {Build().u8(0x10).u16(0x0005).i32(2).u8(9), "unhandled compression scheme in TK_PolyPolypoint::Read"},
        {Build().u8(0x10).u16(0x0005).i32(2).u8(1).f32({0, 0, 0, 1, 1, 1}).i32(0), "internal error from TK_PolyPolypoint::read_trivial_points"},
        {Build().u8(0x10).u16(0x0005).i32(2).u8(1).f32({0, 0, 0, 1, 1, 1}).i32(12).i32(4), "internal error from TK_PolyPolypoint::read_trivial_points"},
        // x and z one for all: two leftovers, whose packed length is too short.
        {Build().u8(0x10).u16(0x2205).i32(2).u8(1).f32({0, 1}).i32(8).i32(4).u8(0).u8(0).u8(0).u8(0).u8(1).f32({0, 1}).i32(0),
         "internal error from TK_PolyPolypoint::read_trivial_points"},
    };
    for (const auto& c : cases) tkgeom::expect_read_error(c.first, c.second);
    // A writer with lengths that do not cover the points refuses before writing.
    Lines bad{{1, 2, 3, 4, 5, 6}, {3}};
    auto handler = make_lines(bad);
    auto once = tkgeom::write_once(*handler);
    EXPECT_EQ(once.status, StreamStatus::Error);
    EXPECT_EQ(once.error, sum);
}

// A whole stream whose multi-polyline has lengths 3, 2^31-1, 2^31-1, 4 over 5 points.
TEST(PolyPolypoint, WrappingLengthSumInAStreamIsRefused) {
    const std::vector<unsigned char> file =
        testsupport::readFile(std::string(KESTRIN_TEST_DATA_DIR) + "/mirrax/polypolyline-length-sum-wraps.w3d");
    ASSERT_EQ(file.size(), 117u);
    tkgeom::expect_read_error(Bytes(file.begin(), file.end()),
                              "invalid data in TK_PolyPolypoint: sum of lengths should be equal to the point count");
}

// Polylines in which every point lies where the others of its polyline lie: every axis is
// stored once for all or once per polyline, and no point has a coordinate of its own.
// Polyline k is at (k + 1.5, 2, 3).
std::unique_ptr<BBaseOpcodeHandler> make_stacked(const std::vector<int>& lengths) {
    Lines l;
    l.lengths = lengths;
    for (size_t k = 0; k < lengths.size(); ++k)
        for (int i = 0; i < lengths[k]; ++i) l.points.insert(l.points.end(), {static_cast<float>(k) + 1.5f, 2, 3});
    return make_lines(l);
}

// The same polylines as a record built by hand, binary or text: with one polyline x is
// stored once for all (suboptions 0x2A04), else once per polyline after the lengths (0x2B00).
Bytes stacked_record(const std::vector<int>& lengths, bool text) {
    long long points = 0;
    for (int n : lengths) points += n;
    const bool one = lengths.size() == 1;
    const int options = one ? 0x2A04 : 0x2B00;
    std::vector<float> values;
    for (size_t k = 0; k < lengths.size(); ++k) values.push_back(static_cast<float>(k) + 1.5f);
    values.insert(values.end(), {2, 3});
    if (!text) {
        Build b;
        b.u8(TKE_PolyPolyline).u16(options).i32(points);
        if (!one)
            for (int n : lengths) b.i32(n);
        return b.f32(values.data(), static_cast<int>(values.size()));
    }
    std::string t = "<TKE_PolyPolyline>\r\n\t\t<Suboptions> \"" + std::to_string(options) + "\" </Suboptions>\r\n" +
                    "\t\t<Point_Count> \"" + std::to_string(points) + "\" </Point_Count>\r\n";
    if (!one) {
        t += "\t\t<Length> \"";
        for (size_t k = 0; k < lengths.size(); ++k) t += (k ? " " : "") + std::to_string(lengths[k]);
        t += "\" </Length>\r\n";
    }
    t += "\t\t<Points> \"";
    for (size_t k = 0; k < values.size(); ++k) {
        char number[32];
        std::snprintf(number, sizeof number, "%g", values[k]);
        t += (k ? " " : "") + std::string(number);
    }
    t += "\" </Points>\r\n\t</TKE_PolyPolyline>\r\n";
    return Bytes(t.begin(), t.end());
}

const char kUnbacked[] = "invalid data in TK_PolyPolypoint: too many points without coordinates of their own";

harness::Configure form(bool text) { return text ? hsxtest::text() : harness::Configure(); }

// Every point of polylines made by make_stacked, whatever form they travelled in.
void expect_stacked(const TK_PolyPolypoint& p, const std::vector<int>& lengths) {
    long long points = 0;
    for (int n : lengths) points += n;
    ASSERT_EQ(p.GetPointCount(), points);
    const float* at = p.GetPoints();
    int wrong = 0;
    for (size_t k = 0; k < lengths.size(); ++k)
        for (int i = 0; i < lengths[k]; ++i, at += 3)
            if (at[0] != static_cast<float>(k) + 1.5f || at[1] != 2 || at[2] != 3) ++wrong;
    EXPECT_EQ(wrong, 0);
}

// Points without a coordinate of their own cost no byte: a record may make 65,536 more of
// them than it has polylines (each has its length); beyond, it is refused, in the binary
// and the text form. The writer keeps x per point rather than write such a record.
TEST(PolyPolypoint, PointsWithoutCoordinatesOfTheirOwnAreBoundedPerRecord) {
    struct Case {
        const char* name;
        std::vector<int> lengths;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"one polyline at the limit", {65537}, false},
        {"one polyline beyond it", {65538}, true},
        {"three polylines beyond it", {40000, 40000, 40000}, true},
        {"polylines of one point each", std::vector<int>(70000, 1), false},
    };
    for (const Case& c : cases) {
        for (bool text : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (text ? ", text form" : ", binary"));
            const Bytes built = stacked_record(c.lengths, text);
            harness::read_record(
                built, static_cast<int>(built.size()) + 1, fresh,
                [&](BStreamFileToolkit& tk, BBaseOpcodeHandler& h) {
                    if (c.refused)
                        EXPECT_EQ(static_cast<harness::RecordingToolkit&>(tk).last_error(), kUnbacked);
                    else
                        expect_stacked(static_cast<TK_PolyPolypoint&>(h), c.lengths);
                },
                form(text), c.refused ? StreamStatus::Error : StreamStatus::Ok);

            const harness::Written written =
                harness::write_record([&c] { return make_stacked(c.lengths); }, 1 << 20, form(text));
            ASSERT_EQ(written.status, StreamStatus::Ok) << written.error;
            harness::read_record(
                written.bytes, static_cast<int>(written.bytes.size()) + 1, fresh,
                [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
                    const auto& p = static_cast<TK_PolyPolypoint&>(h);
                    EXPECT_EQ(p.GetDimensions(), c.refused ? 1 : 0);
                    expect_stacked(p, c.lengths);
                },
                form(text));
        }
    }
}

// And a stream 1,048,576 in all its records: sixteen records at the record limit read, the
// seventeenth is refused; a toolkit restarted for the next stream has the whole allowance.
// A toolkit writing them keeps x per point in the seventeenth, so the stream reads back.
TEST(PolyPolypoint, PointsWithoutCoordinatesOfTheirOwnAreBoundedPerStream) {
    for (bool text : {false, true}) {
        SCOPED_TRACE(text ? "text form" : "binary");
        const Bytes record = stacked_record({65537}, text);
        Bytes sixteen;
        for (int i = 0; i < 16; ++i) sixteen.insert(sixteen.end(), record.begin(), record.end());
        Bytes seventeen = sixteen;
        seventeen.insert(seventeen.end(), record.begin(), record.end());
        std::string error;
        EXPECT_EQ(tkgeom::parse(seventeen, &error, form(text)), StreamStatus::Error);
        EXPECT_EQ(error, kUnbacked);
        harness::RecordingToolkit tk;
        for (int stream = 0; stream < 2; ++stream) {
            tk.Restart();
            tk.SetFileVersion(TK_File_Format_Version);
            tk.SetHSXMode(text);
            EXPECT_EQ(ParseChunk(tk, reinterpret_cast<const char*>(sixteen.data()), static_cast<int>(sixteen.size())),
                      StreamStatus::Pending)
                << "stream " << stream << ": " << tk.last_error();
        }

        if (text) continue;  // the text writer keeps x the same way (see above)
        harness::RecordingToolkit writer;
        std::vector<char> chunk(1 << 20);
        writer.set_output_chunk(chunk.data(), static_cast<int>(chunk.size()));
        for (int i = 0; i < 17; ++i) {
            auto handler = make_stacked({65537});
            ASSERT_EQ(handler->Write(writer), StreamStatus::Ok) << writer.last_error();
        }
        const Bytes written(chunk.begin(), chunk.begin() + writer.CurrentBufferLength());
        EXPECT_EQ(tkgeom::parse(written, &error), StreamStatus::Pending) << error;
    }
}

// The stream of 1,938 bytes whose 100 records of 19 bytes each announce 16,777,216 points
// stored once for all: refused at its first record, before anything is made of it.
TEST(PolyPolypoint, StreamOfRecordsAnnouncingMillionsOfPointsIsRefused) {
    const std::vector<unsigned char> file =
        testsupport::readFile(std::string(KESTRIN_TEST_DATA_DIR) + "/mirrax/multipolyline-announced-points.w3d");
    ASSERT_EQ(file.size(), 1938u);
    tkgeom::expect_read_error(Bytes(file.begin(), file.end()), kUnbacked);
}

}  // namespace
