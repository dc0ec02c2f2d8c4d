// Shared nodes through a whole import: a part used three times is written once as
// an include segment and referenced three times, each use with its own transform;
// read back from the W3D stream of the written package.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "dwf/mirrax/MatrixRecords.h"
#include "dwf/publisher/model/ModelTestSupport.h"
#include "importer/ImportContext.h"
#include "importer/ImportState.h"
#include "importer/ImportTestSupport.h"
#include "platform/jtk/JtkToolkit.h"
#include "support/MeteredWork.h"
#include "support/TestSupport.h"

namespace {

using importtest::u16;

// The W3D member of a package, through Python's zipfile.
modeltest::Bytes w3dOf(const std::string& package, const std::string& folder) {
    std::string output;
    const int status = testsupport::runPython(R"PY(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
names = [n for n in z.namelist() if n.endswith('.w3d')]
assert len(names) == 1, names
open(sys.argv[2], 'wb').write(z.read(names[0]))
)PY",
                                              {package, folder + "/model.w3d"}, &output);
    EXPECT_EQ(status, 0) << output;
    return status == 0 ? testsupport::readFile(folder + "/model.w3d") : modeltest::Bytes();
}

// A record as read back: opcode, name or path, and a matrix's translation.
struct Record {
    char opcode;
    std::string name;
    std::vector<float> translation;
};

std::vector<Record> records(const modeltest::Bytes& stream) {
    std::vector<Record> out;
    modeltest::Recorder::Inspect inspect = [&](const modeltest::SeenRecord& r) {
        Record record{static_cast<char>(r.opcode), r.name, {}};
        if (r.opcode == TKE_Modelling_Matrix) {
            const float* m = static_cast<TK_Matrix*>(r.handler)->Matrix;
            record.translation = {m[12], m[13], m[14]};
        }
        if (r.opcode != TKE_Tag && r.opcode != TKE_User_Options) out.push_back(record);
    };
    modeltest::read_back(stream, inspect);
    return out;
}

// What one import of a model text wrote and reported.
struct Imported {
    int parts = 0;
    bool shared = false;
    bool tessellated = false;  // a copy was tessellated for exact-only parts
    std::vector<long> reports;
    std::vector<Record> seen;
    std::vector<std::string> includeSegments;  // in the order written
    std::vector<std::string> includes;         // the references, in order
    std::vector<std::vector<float>> matrices;  // translations, in order
    long shells = 0;
};

Imported importModel(const std::string& text) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("model.jt"), text);
    importtest::RecordingHost host;
    Imported out;
    ImportState::BeginImport(&host);
    HRESULT result;
    {
        CImportContext context;
        result = context.Run(u16(dir.file("model.jt")), u16(dir.file("model.dwf")));
        out.parts = context.PartCount();
        out.shared = context.HasSharedNodes();
        out.tessellated = context.NeedsTessellation();
    }
    ImportState::EndImport();
    EXPECT_EQ(result, S_OK) << ErrorCodeList::Count();
    if (result != S_OK) return out;
    out.reports = host.afterLoad();
    out.seen = records(w3dOf(dir.file("model.dwf"), dir.path()));
    for (const Record& r : out.seen) {
        if (r.opcode == '(' && r.name.rfind("?Include Library/", 0) == 0) out.includeSegments.push_back(r.name);
        if (r.opcode == '<') out.includes.push_back(r.name);
        if (r.opcode == TKE_Modelling_Matrix) out.matrices.push_back(r.translation);
        if (r.opcode == 'S') ++out.shells;
    }
    return out;
}

TEST(SharedNodePublish, APartUsedThreeTimesIsWrittenOnce) {
    // The reports of the walks alone: the work meter asks by the clock only past them.
    const testsupport::AskInterval reportsOnly(std::chrono::hours(1));
    const Imported bolts = importModel(R"(jtstandin 1
node r assembly "Rack" { child bolt child a child b }
node bolt part "Bolt" { transform 1 0 0 0 0 1 0 0 0 0 1 0 1 0 0 1
  property text "Size" "M6"
  shapes strips { prim v 0 0 0 1 0 0 0 1 0 1 1 0 } }
node a instance "A" of bolt { transform 1 0 0 0 0 1 0 0 0 0 1 0 0 2 0 1 }
node b instance "B" of bolt { transform 1 0 0 0 0 1 0 0 0 0 1 0 0 0 3 1 }
root r
)");
    EXPECT_TRUE(bolts.shared);
    // Counted at each use (the counting walk goes through the instances); three
    // children share the counting step; publishing steps once for the include segment,
    // one of the seven steps of the publish frame (then the rack, the bolt's uses and the
    // instances, with no report of their own): 0.15 + 0.85 / 7, then the walk's end.
    EXPECT_EQ(bolts.parts, 3);
    EXPECT_EQ(bolts.reports, (std::vector<long>{0, 5, 10, 15, 15, 27, 100, 100, 100, 101}));
    ASSERT_EQ(bolts.includeSegments.size(), 1u);
    EXPECT_EQ(bolts.includes, std::vector<std::string>(3, bolts.includeSegments[0]));
    EXPECT_EQ(bolts.shells, 1) << "the shell is written once";
    // The uses, in order: the bolt with its own transform, then each instance's
    // unnamed segment with the instance's transform around a bolt without one.
    EXPECT_EQ(bolts.matrices, (std::vector<std::vector<float>>{{1, 0, 0}, {0, 2, 0}, {0, 0, 3}}));
}

TEST(SharedNodePublish, ASubtreeReachedOnlyThroughInstancesIsWrittenOnce) {
    // As real files hold assemblies: the shared sub-assembly and its part hang below
    // instances only, never directly in the tree.
    const testsupport::AskInterval reportsOnly(std::chrono::hours(1));
    const Imported rig = importModel(R"(jtstandin 1
node top assembly "Top" { child i1 child i2 }
node i1 instance "Use 1" of sub { transform 1 0 0 0 0 1 0 0 0 0 1 0 0 2 0 1 }
node i2 instance "Use 2" of sub { transform 1 0 0 0 0 1 0 0 0 0 1 0 0 0 3 1 }
node sub assembly "Sub" { property text "Kind" "shared" child bolt }
node bolt part "Bolt" { transform 1 0 0 0 0 1 0 0 0 0 1 0 1 0 0 1
  shapes strips { prim v 0 0 0 1 0 0 0 1 0 1 1 0 } }
root top
)");
    EXPECT_TRUE(rig.shared);
    EXPECT_EQ(rig.parts, 2);
    // Children first: the bolt's include segment, then the sub-assembly's.
    ASSERT_EQ(rig.includeSegments.size(), 2u);
    EXPECT_EQ(rig.shells, 1) << "the shell is written once";
    // Each use: the sub-assembly's include, then the bolt's inside it.
    const std::string bolt = rig.includeSegments[0], sub = rig.includeSegments[1];
    EXPECT_EQ(rig.includes, (std::vector<std::string>{sub, bolt, sub, bolt}));
    // Each instance places the sub-assembly; the bolt keeps its own transform in each.
    EXPECT_EQ(rig.matrices, (std::vector<std::vector<float>>{{0, 2, 0}, {1, 0, 0}, {0, 0, 3}, {1, 0, 0}}));
    // Counting walks the first use (the bolt, then the sub-assembly's end) and steps
    // the second use's share at once; publishing steps once for the bolt's include
    // segment, one of eight steps (then the top, each instance, the sub-assembly's and
    // the bolt's use in each), then the walk's end.
    EXPECT_EQ(rig.reports, (std::vector<long>{0, 7, 7, 15, 15, 25, 100, 100, 100, 101}));
}

TEST(SharedNodePublish, AnExactOnlyPartReachedThroughInstancesTakesTheCopysShapes) {
    const Imported brakes = importModel(R"(jtstandin 1
node top assembly "Top" { child i1 child i2 }
node i1 instance "Left" of brake { transform 1 0 0 0 0 1 0 0 0 0 1 0 0 2 0 1 }
node i2 instance "Right" of brake { transform 1 0 0 0 0 1 0 0 0 0 1 0 0 0 3 1 }
node brake part "Brake" { exact 1 { shapes strips { prim v 0 0 0 1 0 0 0 1 0 } } }
root top
)");
    EXPECT_TRUE(brakes.shared);
    EXPECT_TRUE(brakes.tessellated) << "the part behind the instances was tested for exact geometry";
    ASSERT_EQ(brakes.includeSegments.size(), 1u);
    EXPECT_EQ(brakes.shells, 1) << "the copy's shape, written once";
    EXPECT_EQ(brakes.includes, std::vector<std::string>(2, brakes.includeSegments[0]));
    EXPECT_EQ(brakes.matrices, (std::vector<std::vector<float>>{{0, 2, 0}, {0, 0, 3}}));
}

}  // namespace
