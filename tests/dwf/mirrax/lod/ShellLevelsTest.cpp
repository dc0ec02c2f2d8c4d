/*
 * Tests GenerateShellLevels, which fills a TK_LOD with coarser shells made from a TK_Shell built
 * from the generated sphere or a hand-made strip. The first test checks that face counts fall
 * level by level for both methods. It then writes the LOD record in several chunk sizes and reads
 * it back, comparing points and face lists with the generated levels. The second test checks that
 * strip and fan input comes out as plain triangles, and that invalid requests return 0 and leave
 * the LOD empty.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "dwf/mirrax/BookkeepingRecords.h"
#include "dwf/mirrax/RecordHarness.h"
#include "dwf/mirrax/ShellRecords.h"
#include "dwf/mirrax/lod/MeshTestSupport.h"
#include "dwf/mirrax/lod/ShellLevels.h"

namespace {

// The face list is the sphere's 3,a,b,c entries. The EXPECTs fail the test if either setter
// returns non-zero.
std::unique_ptr<TK_Shell> sphere_shell(int subdivisions = 2) {
    // 162 points and 320 triangles after 2 subdivisions, 642 and 1280 after 3.
    const lodtest::Mesh sphere = lodtest::icosphere(subdivisions);
    const std::vector<int> faces = sphere.face_list();
    auto shell = std::make_unique<TK_Shell>();
    shell->SetSubop(TK_Polyhedron::TKSH_STANDARD);
    EXPECT_EQ(shell->set_points(static_cast<int>(sphere.points.size() / 3), sphere.points.data()), 0);
    EXPECT_EQ(shell->set_faces(static_cast<int>(faces.size()), faces.data()), 0);
    return shell;
}

int face_count(const TK_Shell& s) {
    int faces = 0;
    const int* list = s.GetFaceList();
    // Each entry is a count followed by that many indices, so stepping by 1 + count visits one
    // face per step. This holds only for positive counts, as in the non-strip shells counted here.
    for (int at = 0; at < s.GetFaceListLength(); at += 1 + list[at]) ++faces;
    return faces;
}

TEST(ShellLevels, LevelsTravelInAnLodRecordAndReadBackIntoAFreshHandler) {
    for (int method : {1, 0}) {
        SCOPED_TRACE(method == 0 ? "clustered" : "simplified");
        // Clustering needs a denser shell to find cells worth merging.
        const std::unique_ptr<TK_Shell> shell = sphere_shell(method == 0 ? 3 : 2);
        const int input_faces = face_count(*shell);
        // This is a factory rather than one record, because the harness calls below are given make
        // to build their own records. Every call regenerates the levels from the same shell and
        // expects 3.
        auto make = [&] {
            auto lod = std::make_unique<TK_LOD>();
            EXPECT_EQ(GenerateShellLevels(*shell, *lod, 3, 0.5f, method), 3);
            return std::unique_ptr<BBaseOpcodeHandler>(lod.release());
        };
        std::unique_ptr<BBaseOpcodeHandler> made = make();
        const TK_LOD& generated = static_cast<const TK_LOD&>(*made);
        // The LOD has four levels: level 0 stays empty, as checked after reading, and levels 1 to
        // 3 hold one shell each.
        ASSERT_EQ(generated.GetLevelCount(), 4);
        int previous = input_faces;
        for (int level = 1; level <= 3; ++level) {
            const auto* s = static_cast<const TK_Shell*>(generated.GetLevel(level)[0]);
            EXPECT_EQ(s->GetLodLevel(), level);
            // Each level no finer than the one before, the first coarser than the shell.
            if (level == 1 || method == 1) {
                EXPECT_LT(face_count(*s), previous);
            } else {
                EXPECT_LE(face_count(*s), previous);
            }
            EXPECT_GT(face_count(*s), 0);
            previous = face_count(*s);
        }
        // Written whole and through small chunks (every chunk size is the shell's own test).
        const harness::Bytes data = harness::write_record(make, 1 << 20).bytes;
        // The bytes must be the same whether the record is written into one 1 MiB buffer or in 1-,
        // 7- or 64-byte pieces.
        for (int chunk : {1, 7, 64}) EXPECT_EQ(harness::write_record(make, chunk).bytes, data) << chunk;
        harness::check_read(data, make, [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
            const auto& read = static_cast<const TK_LOD&>(h);
            ASSERT_EQ(read.GetLevelCount(), 4);
            EXPECT_TRUE(read.GetLevel(0).empty());
            for (int level = 1; level <= 3; ++level) {
                ASSERT_EQ(read.GetLevel(level).size(), 1u);
                ASSERT_EQ(read.GetLevel(level)[0]->Opcode(), TKE_Shell);
                const auto* got = static_cast<const TK_Shell*>(read.GetLevel(level)[0]);
                const auto* want = static_cast<const TK_Shell*>(generated.GetLevel(level)[0]);
                EXPECT_EQ(got->GetLodLevel(), level);
                ASSERT_EQ(got->GetPointCount(), want->GetPointCount());
                EXPECT_EQ(std::vector<float>(got->GetPoints(), got->GetPoints() + 3 * got->GetPointCount()),
                          std::vector<float>(want->GetPoints(), want->GetPoints() + 3 * want->GetPointCount()));
                EXPECT_EQ(std::vector<int>(got->GetFaceList(), got->GetFaceList() + got->GetFaceListLength()),
                          std::vector<int>(want->GetFaceList(), want->GetFaceList() + want->GetFaceListLength()));
            }
        });
    }
}

TEST(ShellLevels, StripShellsAreReadAsTheirTrianglesAndBadRequestsAddNothing) {
    // A strip of a 2 × 6 band of quads and a fan closing one end.
    std::vector<float> points;
    for (int i = 0; i < 7; ++i) points.insert(points.end(), {float(i), 0, 0, float(i), 1, 0});
    points.insert(points.end(), {-1, 0.5f, 0});
    // The count 14 and its fourteen indices form one strip of 12 triangles. The entry -3 with 14,
    // 1, 0 is a fan of one triangle, giving 13 triangles in all. Point 14, at (-1, 0.5, 0), closes
    // the x = 0 end.
    std::vector<int> strips = {14, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, -3, 14, 1, 0};
    TK_Shell shell;
    shell.SetSubop(TK_Polyhedron::TKSH_STANDARD | TK_Polyhedron::TKSH_TRISTRIPS);
    ASSERT_EQ(shell.set_points(15, points.data()), 0);
    ASSERT_EQ(shell.set_faces(static_cast<int>(strips.size()), strips.data()), 0);
    TK_LOD lod;
    // One level at ratio 0.5 is made from the 13 triangles. face_count can walk it only because
    // the level has no strip flag.
    ASSERT_EQ(GenerateShellLevels(shell, lod, 1, 0.5f, 1), 1);
    const auto* level = static_cast<const TK_Shell*>(lod.GetLevel(1)[0]);
    EXPECT_EQ(level->GetSubop() & TK_Polyhedron::TKSH_TRISTRIPS, 0);
    EXPECT_LE(face_count(*level), 6);  // half of the 13 triangles
    EXPECT_GT(face_count(*level), 0);

    TK_LOD untouched;
    const std::unique_ptr<TK_Shell> sphere = sphere_shell();
    // Each of these requests returns 0: level counts of 0 and 255, a ratio of 0, an empty shell,
    // and a face that uses point 40 of 15. The final check shows that none of them added a level.
    EXPECT_EQ(GenerateShellLevels(*sphere, untouched, 0, 0.5f, 1), 0);
    EXPECT_EQ(GenerateShellLevels(*sphere, untouched, 255, 0.5f, 1), 0);
    EXPECT_EQ(GenerateShellLevels(*sphere, untouched, 2, 0.0f, 1), 0);
    EXPECT_EQ(GenerateShellLevels(TK_Shell(), untouched, 2, 0.5f, 1), 0);
    TK_Shell broken;
    ASSERT_EQ(broken.set_points(15, points.data()), 0);
    const int bad[] = {3, 0, 1, 40};
    ASSERT_EQ(broken.set_faces(4, bad), 0);
    EXPECT_EQ(GenerateShellLevels(broken, untouched, 2, 0.5f, 1), 0);
    EXPECT_EQ(untouched.GetLevelCount(), 0);
}

}  // namespace
