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
#include "platform/jtk/JtkToolkit.h"
#include "support/TestSupport.h"

namespace {

std::u16string u16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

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

class RecordingHost final : public IVlDwfImportManager {
public:
    HRESULT QueryInterface(const IID& iid, void** object) override {
        *object = nullptr;
        if (iid != IID_IUnknown && iid != IID_IVlDwfImportManager) return E_NOINTERFACE;
        *object = static_cast<IVlDwfImportManager*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT get_ImporterClsid(CLSID*) override { return E_NOTIMPL; }
    HRESULT get_ImportDialogFilter(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_ImportParent(IUnknown**) override { return E_NOTIMPL; }
    HRESULT ImportDwf(VARIANT, BSTR, IUnknown*, BSTR*) override { return E_NOTIMPL; }
    HRESULT put_ImportProgress(LONG percent) override {
        if (percent != 0 || reports.empty()) reports.push_back(percent);  // not the load's polls
        return S_OK;
    }
    std::vector<long> reports;
};

TEST(SharedNodePublish, APartUsedThreeTimesIsWrittenOnce) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("bolts.jt"), R"(jtstandin 1
node r assembly "Rack" { child bolt child a child b }
node bolt part "Bolt" { transform 1 0 0 0 0 1 0 0 0 0 1 0 1 0 0 1
  property text "Size" "M6"
  shapes strips { prim v 0 0 0 1 0 0 0 1 0 1 1 0 } }
node a instance "A" of bolt { transform 1 0 0 0 0 1 0 0 0 0 1 0 0 2 0 1 }
node b instance "B" of bolt { transform 1 0 0 0 0 1 0 0 0 0 1 0 0 0 3 1 }
root r
)");
    RecordingHost host;
    ImportState::BeginImport(&host);
    HRESULT result;
    int parts = 0;
    {
        CImportContext context;
        result = context.Run(u16(dir.file("bolts.jt")), u16(dir.file("bolts.dwf")));
        parts = context.PartCount();
        EXPECT_TRUE(context.HasSharedNodes());
    }
    ImportState::EndImport();
    ASSERT_EQ(result, S_OK) << ErrorCodeList::Count();
    // Counted once (instances are not followed while counting); three children share
    // the counting step; the publish walk steps once, for the include segment.
    EXPECT_EQ(parts, 1);
    EXPECT_EQ(host.reports, (std::vector<long>{0, 5, 15, 100, 100, 101}));

    const std::vector<Record> seen = records(w3dOf(dir.file("bolts.dwf"), dir.path()));
    std::vector<std::string> includes;
    std::string includeSegment;
    for (const Record& r : seen) {
        if (r.opcode == '(' && r.name.rfind("?Include Library/", 0) == 0) includeSegment = r.name;
        if (r.opcode == '<') includes.push_back(r.name);
    }
    ASSERT_FALSE(includeSegment.empty());
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(),
                            [](const Record& r) { return r.opcode == '(' && r.name.rfind("?Include", 0) == 0; }),
              1);
    EXPECT_EQ(includes, std::vector<std::string>(3, includeSegment));
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const Record& r) { return r.opcode == 'S'; }), 1)
        << "the shell is written once";
    // The uses, in order: the bolt with its own transform, then each instance's
    // unnamed segment with the instance's transform around a bolt without one.
    std::vector<std::vector<float>> matrices;
    for (const Record& r : seen)
        if (r.opcode == TKE_Modelling_Matrix) matrices.push_back(r.translation);
    EXPECT_EQ(matrices, (std::vector<std::vector<float>>{{1, 0, 0}, {0, 2, 0}, {0, 0, 3}}));
}

}  // namespace
