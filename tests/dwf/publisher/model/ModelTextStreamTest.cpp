// A model written in the text form reads back to the same records as the same model
// written in binary.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dwf/mirrax/GeometryRecords.h"
#include "dwf/mirrax/PolyCylinder.h"
#include "dwf/mirrax/SegmentRecords.h"
#include "dwf/mirrax/ShellRecords.h"
#include "dwf/mirrax/UserOptionRecords.h"
#include "dwf/mirrax/RecordHarness.h"
#include "dwf/package/Content.h"
#include "dwf/package/ContentManager.h"
#include "dwf/publisher/model/Model.h"
#include "dwf/publisher/model/ModelTestSupport.h"

using namespace modeltest;
using Parvane::DWFModel;

namespace {

using Fixture = ContentAndFolder;

// Segments of shells with attributes, a mesh, a poly-cylinder and lines, at full resolution
// so that the binary stream keeps every value as given.
Bytes write_model(int format) {
    // The fixture is declared before the model, so the model is destroyed first; the stream is
    // read while both are alive.
    Fixture f;
    DWFModel model(u"model");
    // The test expects 0 from setting a format the model knows.
    EXPECT_EQ(model.setStreamFormat(format), 0);
    model.open(f.content, 2, 0, nullptr, true, false, true, 0, 0);
    // With compression off in both formats, the binary records keep every value at full
    // resolution, so they can equal records read from text.
    model.disableAllCompression();
    for (int i = 0; i < 3; ++i) {
        TK_Open_Segment* pOpen = model.getOpenSegmentHandler();
        // Segments are named "200", "201" and "202"; each name also serves as the open record's
        // key.
        pOpen->SetName(std::to_string(200 + i).c_str());
        pOpen->serialize(200 + i);
        TK_User_Options* pOptions = model.getUserOptionsHandler();
        pOptions->SetOptions("node");
        pOptions->serialize(0);

        TK_Shell* pShell = model.getShellHandler(false, true);
        // The last point's z is i, so each segment's shell and mesh differ; with i = 0 the quad is
        // flat.
        const float afPoints[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, static_cast<float>(i)};
        // Two triangles, each a count of 3 followed by its point indices: (0,1,2) and (0,2,3), 8
        // ints in all.
        const int anFaces[8] = {3, 0, 1, 2, 3, 0, 2, 3};
        // One normal per point; the last, (0, 0.6, 0.8), has length 1 (0.36 + 0.64) but is off the
        // axes.
        const float afNormals[12] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0.6f, 0.8f};
        // One RGB colour per face: red for the first face, (0, 0.5, 1) for the second.
        const float afColours[6] = {1, 0, 0, 0, 0.5f, 1};
        pShell->set_points(4, afPoints);
        pShell->set_faces(8, anFaces);
        pShell->set_vertex_normals(afNormals);
        pShell->set_face_colors(afColours);
        pShell->serialize(0);

        TK_Mesh* pMesh = model.getMeshHandler();
        // A 2 by 2 grid takes exactly the 4 points given below.
        pMesh->SetGrid(2, 2);
        pMesh->set_points(4, afPoints);
        pMesh->serialize(0);

        TK_PolyCylinder* pCylinder = model.getPolyCylinderHandler();
        const float afAxis[6] = {0, 0, 0, 0, 0, 3};
        const float fRadius = 0.25f;
        pCylinder->SetPoints(2, afAxis);
        pCylinder->SetRadii(1, &fRadius);
        pCylinder->serialize(0);

        TK_Line* pLine = model.getLineHandler();
        // Only this coordinate is set, to i, so each segment's line differs; the others keep the
        // handler's values.
        pLine->Points[3] = static_cast<float>(i);
        pLine->serialize(0);
        model.getCloseSegmentHandler()->serialize(0);
    }
    // The model is closed before its stream is asked for, so the stream holds the whole file.
    model.close();
    std::unique_ptr<Ostrel::DWFInputStream> pStream(model.getInputStream());
    return read_all(*pStream);
}

// What one record held: its opcode and, for geometry, the record written again in binary.
struct Held {
    unsigned char opcode;
    Bytes binary;
};

// Parses data as text or binary in chunks of step bytes, where 0 means all at once. It rewrites
// each shell, mesh, poly-cylinder and line record in binary, so that both readings compare byte
// for byte.
std::vector<Held> records_of(const Bytes& data, bool text, size_t step) {
    std::vector<SeenRecord> seen;
    std::vector<Held> held;
    Recorder::Inspect inspect = [&](const SeenRecord& r) {
        Held h{r.opcode, {}};
        if (r.opcode == TKE_Shell || r.opcode == TKE_Mesh || r.opcode == TKE_PolyCylinder || r.opcode == TKE_Line) {
            // The handler has just read its record; it is restarted so that writing it starts from
            // the beginning.
            harness::restart(*r.handler);
            harness::Written again = harness::write_handler(*r.handler, 1 << 16, [](BStreamFileToolkit& tk) {
                // Both readings write at the same target version, so equal records give equal
                // bytes.
                tk.SetTargetVersion(1555);
            });
            EXPECT_EQ(again.status, StreamStatus::Ok) << again.error;
            h.binary = again.bytes;
        }
        held.push_back(h);
    };
    BStreamFileToolkit tk;
    // The toolkit has to be told the input is text, since it is not told per chunk.
    tk.SetHSXMode(text);
    record_every_handler(tk, &seen, &inspect);
    if (step == 0) step = data.size();
    StreamStatus eStatus = StreamStatus::Pending;
    for (size_t at = 0; at < data.size() && eStatus == StreamStatus::Pending; at += step) {
        const size_t n = data.size() - at < step ? data.size() - at : step;
        eStatus = tk.ParseChunk(reinterpret_cast<const char*>(data.data()) + at, static_cast<int>(n));
    }
    EXPECT_EQ(eStatus, StreamStatus::Complete) << (text ? "text" : "binary");
    return held;
}

TEST(PublisherModelTextStream, TextStreamReadsBackToTheBinaryStreamsRecords) {
    const Bytes binary = write_model(DWFModel::eBinaryW3D);
    const Bytes text = write_model(DWFModel::eHSX);
    const std::string document(text.begin(), text.end());
    // rfind with position 0 matches only at the start, so this checks that the text begins with
    // "<HSX>".
    ASSERT_EQ(document.rfind("<HSX>", 0), 0u) << document.substr(0, 80);
    EXPECT_NE(document.find("<TKE_Shell>"), std::string::npos);
    EXPECT_NE(document.find("<Optional_Opcode>"), std::string::npos);

    const std::vector<Held> from_binary = records_of(binary, false, 0);
    // A step of 7 splits the text mid-tag, so the parser must resume across chunk ends and still
    // give the same records.
    for (size_t step : {size_t(0), size_t(7)}) {
        SCOPED_TRACE(step);
        const std::vector<Held> from_text = records_of(text, true, step);
        ASSERT_EQ(from_text.size(), from_binary.size());
        int geometry = 0;
        for (size_t i = 0; i < from_text.size(); ++i) {
            EXPECT_EQ(from_text[i].opcode, from_binary[i].opcode) << "record " << i;
            EXPECT_EQ(harness::hex(from_text[i].binary), harness::hex(from_binary[i].binary))
                << "record " << i << " opcode " << static_cast<int>(from_text[i].opcode);
            geometry += from_text[i].binary.empty() ? 0 : 1;
        }
        // 12 is 3 segments times 4 geometry records: shell, mesh, poly-cylinder and line.
        EXPECT_EQ(geometry, 12);
    }
}

}  // namespace
