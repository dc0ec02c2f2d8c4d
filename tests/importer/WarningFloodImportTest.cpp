// Whole imports, in process through the importer object, of files that make a warning per
// element they name: the import log keeps what it prints, counts the rest once (also over
// two loads of the file), and prints the loss of a node with what it places however many
// other warnings come first.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "importer/ImportState.h"
#include "importer/ImportTestSupport.h"
#include "importer/Importer.h"
#include "platform/jtk/JtkToolkit.h"
#include "platform/jtk/jt/ConrodVariants.h"
#include "support/TestSupport.h"

namespace {

using conrodvariants::Bytes;
using conrodvariants::append32;
using conrodvariants::guidBytes;

// An element of the scene graph: its length, type, base type and body.
Bytes element(const Bytes& type, unsigned char base, const Bytes& body) {
    Bytes out;
    append32(out, static_cast<std::uint32_t>(16 + 1 + body.size()));
    out.insert(out.end(), type.begin(), type.end());
    out.push_back(base);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// A part node (laid out as a group) of the given children.
Bytes partElement(std::uint32_t id, const std::vector<std::uint32_t>& children) {
    Bytes body;
    append32(body, id);
    append32(body, 0);  // node flags
    append32(body, 0);  // no attributes
    append32(body, static_cast<std::uint32_t>(children.size()));
    for (std::uint32_t c : children) append32(body, c);
    return element(guidBytes("ce357244-38fb-11d1-a506-006097bdc6e1"), 1, body);
}

// conrod.jt with a group, the root's first child, of `parts` part nodes that all hold one
// group of `children` groups, each placed by a transform that holds a NaN: each part leaves
// out each child with what it places, a distinct warning of one kind each.
Bytes nanFan(const Bytes& conrod, std::uint32_t parts, std::uint32_t children) {
    const conrodvariants::Graph g = conrodvariants::readGraph(conrod);
    const std::uint32_t firstPart = 110000, shared = 120000, firstChild = 130000, transform = 140000;
    std::vector<std::uint32_t> partIds, childIds;
    for (std::uint32_t i = 0; i < parts; ++i) partIds.push_back(firstPart + i);
    for (std::uint32_t i = 0; i < children; ++i) childIds.push_back(firstChild + i);
    Bytes after;
    auto add = [&after](const Bytes& e) { after.insert(after.end(), e.begin(), e.end()); };
    for (std::uint32_t id : partIds) add(partElement(id, {shared}));
    add(conrodvariants::groupElement(shared, childIds));
    for (std::uint32_t id : childIds) add(conrodvariants::groupElement(id, {transform}, {}));
    add(conrodvariants::transformElement(transform, 0, std::numeric_limits<float>::quiet_NaN()));
    return conrodvariants::withFirstChildGroup(conrod, g, g.elements.front(), conrodvariants::kFirstNewId, partIds,
                                               after);
}

// conrod.jt with its first transform holding a NaN, and before it, as the root's first
// child, a group of `kinds` leaf nodes each of its own unknown element type: a warning for
// each unknown type, then the warning that a node was left out with what it places.
Bytes unknownKindsBeforeALoss(const Bytes& conrod, std::uint32_t kinds) {
    conrodvariants::Graph g = conrodvariants::readGraph(conrod);
    // The first transform's first stored value (as withTransformValue sets it).
    const std::size_t transform = conrodvariants::firstOfType(g, "10dd1083-2ac8-11d1-9b6b-0080c7bb5997");
    conrodvariants::putFloat(g.plain, transform + 4 + 16 + 1 + 4 + 1 + 4 + 2, std::numeric_limits<float>::quiet_NaN());
    std::vector<std::uint32_t> leaves;
    Bytes after;
    for (std::uint32_t i = 1; i <= kinds; ++i) {
        const std::uint32_t id = conrodvariants::kFirstNewId + i;
        leaves.push_back(id);
        // Type ids that differ in hex letters as well as digits.
        char type[40];
        std::snprintf(type, sizeof type, "%08x-0000-4000-8000-00000000b0b0", (i * 2654435761u) | 0xa0000000u);
        Bytes body;
        append32(body, id);
        append32(body, 0);  // node flags
        append32(body, 0);  // no attributes
        const Bytes leaf = element(guidBytes(type), 0, body);
        after.insert(after.end(), leaf.begin(), leaf.end());
    }
    return conrodvariants::withFirstChildGroup(conrod, g, g.elements.front(), conrodvariants::kFirstNewId, leaves,
                                               after);
}

class WarningFloodImport : public ::testing::Test {
protected:
    void SetUp() override {
        conrod = testsupport::readFile(std::string(KESTRIN_SAMPLE_DIR) + "/conrod.jt");
        if (conrod.empty()) GTEST_SKIP() << "conrod.jt not available (run scripts/fetch-sample.sh)";
    }

    // Imports the file as a host would; answers the result. The log stays readable.
    HRESULT import(const Bytes& file) {
        testsupport::writeFile(dir.file("in.jt"), file);
        IVlDwfImporter* importer = nullptr;
        if (CKestrinImplementor::Create(nullptr, IID_IVlDwfImporter, reinterpret_cast<void**>(&importer)) != S_OK) {
            return E_UNEXPECTED;
        }
        const std::u16string in16 = importtest::u16(dir.file("in.jt")), out16 = importtest::u16(dir.file("out.dwf"));
        VARIANT input{};
        input.vt = VT_BSTR;
        input.bstrVal = SysAllocStringLen(in16.data(), in16.size());
        BSTR output = SysAllocStringLen(out16.data(), out16.size());
        BSTR error = nullptr;
        const HRESULT result = importer->ImportDwf(input, output, &host, &error);
        SysFreeString(error);
        SysFreeString(output);
        SysFreeString(input.bstrVal);
        importer->Release();
        return result;
    }

    static std::vector<std::string> warnings() {
        std::vector<std::string> out;
        for (const auto& entry : ImportLog::Entries()) {
            if (entry.first == kImportLogWarning) out.push_back(entry.second);
        }
        return out;
    }

    Bytes conrod;
    testsupport::TempDir dir, tmp;
    importtest::ScopedTmp tmpVariable{tmp.path()};
    importtest::RecordingHost host;
};

}  // namespace

// 60 parts each leaving out 500 children: 30,000 distinct warnings of one kind. The log
// holds about what it prints (it once held every warning given, as did the loader and the
// toolkit), and counts each warning once.
TEST_F(WarningFloodImport, TheLogKeepsWhatItPrintsAndCountsEachWarningOnce) {
    constexpr std::uint32_t kParts = 60, kChildren = 500;
    ASSERT_EQ(import(nanFan(conrod, kParts, kChildren)), S_OK);
    const std::vector<std::string> lines = warnings();
    ASSERT_EQ(lines.size(), ImportLog::kMaxEntriesOfAKind + 1) << testing::PrintToString(lines).substr(0, 2000);
    const std::string total = std::to_string(kParts * kChildren);
    EXPECT_EQ(lines.back().rfind(std::to_string(kParts * kChildren - ImportLog::kMaxEntriesOfAKind) +
                                     " more warnings of this kind were left out, the last: ",
                                 0),
              0u)
        << lines.back();
    EXPECT_NE(lines.back().find("part node 110059: node 130499: a transform holds a value that is not a finite number"),
              std::string::npos)
        << lines.back();
    EXPECT_EQ(lines.back().substr(lines.back().size() - total.size() - 18), "(" + total + " warnings in all)");
    EXPECT_NE(lines.front().find("part node 110000: node 130000: "), std::string::npos) << lines.front();
    // The entries, the kind and the last left out, and the copy handed out: nothing in
    // proportion to the 60,000 warnings given.
    EXPECT_LE(ImportLog::HeldTexts(), 3 * lines.size());
}

// 1,000 unknown element types, their ids differing in hex letters, fold to one kind, so
// that the warning that a node was left out with what it places is printed after 200 of
// them (it once showed only as "1 more warnings of other kinds were left out").
TEST_F(WarningFloodImport, ALossOfWhatANodePlacesIsPrintedAfterThousandsOfUnknownKinds) {
    ASSERT_EQ(import(unknownKindsBeforeALoss(conrod, 1000)), S_OK);
    const std::vector<std::string> lines = warnings();
    std::size_t unknown = 0, lost = 0;
    ASSERT_FALSE(lines.empty());
    for (auto line = lines.begin(); line + 1 != lines.end(); ++line) {
        unknown += line->find("is of the unknown kind") != std::string::npos ? 1 : 0;
        lost += line->find("; it was left out with what it places") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(lost, 1u) << testing::PrintToString(lines).substr(0, 3000);
    EXPECT_EQ(unknown, ImportLog::kMaxEntriesOfAKind);
    EXPECT_NE(lines.back().find("800 more warnings of this kind were left out"), std::string::npos) << lines.back();
    EXPECT_NE(lines.back().find("(1001 warnings in all)"), std::string::npos) << lines.back();
}

// The import loads its file again where a part needs tessellating: the toolkit marks a
// second load of a file, and the log tells and counts its warnings once.
TEST_F(WarningFloodImport, TheWarningsOfASecondLoadOfAFileAreToldAndCountedOnce) {
    constexpr std::uint32_t kChildren = 2000;
    testsupport::writeFile(dir.file("dangling.jt"), conrodvariants::danglingGroup(conrod, kChildren));
    ImportState::BeginImport(nullptr);
    JtkEntityFactory::init(1, 0, nullptr);
    JtkStandin::setMessageSink(&ImportLog::ToolkitMessage);
    for (int load = 0; load < 2; ++load) {
        JtkCADImporter* importer = JtkEntityFactory::createCADImporter();
        JtkHierarchy* root = importer->load(dir.file("dangling.jt").c_str());
        EXPECT_NE(root, nullptr);
        importer->unref();
    }
    JtkStandin::setMessageSink(nullptr);
    JtkEntityFactory::fini();
    ImportState::EndImport();
    const std::vector<std::string> lines = warnings();
    ASSERT_EQ(lines.size(), ImportLog::kMaxEntriesOfAKind + 1);
    EXPECT_NE(lines.back().find(std::to_string(kChildren - ImportLog::kMaxEntriesOfAKind) + " more warnings"),
              std::string::npos)
        << lines.back();
    EXPECT_NE(lines.back().find("(" + std::to_string(kChildren) + " warnings in all)"), std::string::npos)
        << lines.back();
}
