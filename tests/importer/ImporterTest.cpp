// The importer object in process: creation plain and aggregated, its interfaces,
// and the results of ImportDwf for each way an import ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "importer/ImportState.h"
#include "importer/ImportTestSupport.h"
#include "importer/Importer.h"
#include "platform/com/ComStandin.h"
#include "support/TestSupport.h"

namespace {

// An outer object that aggregates the importer.
class Outer final : public IUnknown {
public:
    HRESULT QueryInterface(const IID& iid, void** object) override {
        if (iid == IID_IUnknown) {
            *object = this;
            AddRef();
            return S_OK;
        }
        return inner->QueryInterface(iid, object);
    }
    ULONG AddRef() override { return ++references; }
    ULONG Release() override { return --references; }
    IUnknown* inner = nullptr;
    ULONG references = 1;
};

VARIANT path(const std::string& text) {
    VARIANT v{};
    v.vt = VT_BSTR;
    const std::u16string wide(text.begin(), text.end());
    v.bstrVal = SysAllocStringLen(wide.data(), wide.size());
    return v;
}

TEST(Importer, PlainAndAggregatedObjects) {
    IVlDwfImporter* importer = nullptr;
    ASSERT_EQ(CKestrinImplementor::Create(nullptr, IID_IVlDwfImporter, reinterpret_cast<void**>(&importer)), S_OK);
    VARIANT_BOOL self = VARIANT_TRUE;
    EXPECT_EQ(importer->get_SelfManaged(&self), S_OK);
    EXPECT_EQ(self, VARIANT_FALSE);
    IProvideClassInfo* info = nullptr;
    ASSERT_EQ(importer->QueryInterface(IID_IProvideClassInfo, reinterpret_cast<void**>(&info)), S_OK);
    void* typeInfo = &self;
    EXPECT_EQ(info->GetClassInfo(&typeInfo), E_NOTIMPL);
    EXPECT_EQ(info->Release(), 1u);
    EXPECT_EQ(importer->Release(), 0u);

    void* none = &self;
    EXPECT_EQ(CKestrinImplementor::Create(nullptr, IID_IVlDwfImportManager, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);

    Outer outer;
    EXPECT_EQ(CKestrinImplementor::Create(&outer, IID_IVlDwfImporter, &none), CLASS_E_NOAGGREGATION);
    ASSERT_EQ(CKestrinImplementor::Create(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)), S_OK);
    IVlDwfImporter* through = nullptr;
    ASSERT_EQ(outer.QueryInterface(IID_IVlDwfImporter, reinterpret_cast<void**>(&through)), S_OK);
    // The aggregated interface counts on the outer object and answers its identity.
    EXPECT_EQ(outer.references, 2u);
    IUnknown* identity = nullptr;
    ASSERT_EQ(through->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity, &outer);
    identity->Release();
    through->Release();
    EXPECT_EQ(outer.references, 1u);
    EXPECT_EQ(outer.inner->Release(), 0u);
}

TEST(Importer, ResultsOfAnImport) {
    testsupport::TempDir dir;
    IVlDwfImporter* importer = nullptr;
    ASSERT_EQ(CKestrinImplementor::Create(nullptr, IID_IVlDwfImporter, reinterpret_cast<void**>(&importer)), S_OK);
    const std::u16string out16 = u"/nonexistent-folder/out.dwf";
    BSTR output = SysAllocStringLen(out16.data(), out16.size());
    importtest::RecordingHost host;

    // A number in place of the path: refused, nothing done.
    VARIANT number{};
    number.vt = VT_I4;
    number.lVal = 7;
    BSTR error = reinterpret_cast<BSTR>(&host);  // must stay untouched
    EXPECT_EQ(importer->ImportDwf(number, output, &host, &error), E_INVALIDARG);
    EXPECT_EQ(error, reinterpret_cast<BSTR>(&host));
    EXPECT_TRUE(host.reports.empty());

    // A failure: no text file beside this test program, so the text stays untouched;
    // the display is closed with 101 and the codes are this import's own.
    VARIANT missing = path(dir.file("missing.jt"));
    EXPECT_EQ(importer->ImportDwf(missing, output, &host, &error), E_FAIL);
    EXPECT_EQ(error, reinterpret_cast<BSTR>(&host));
    EXPECT_EQ(host.reports.back(), 101);
    EXPECT_EQ(ErrorCodeList::Count(), 2);
    EXPECT_EQ(importer->ImportDwf(missing, output, nullptr, nullptr), E_FAIL);
    EXPECT_EQ(ErrorCodeList::Count(), 2) << "only the second import's codes";

    // A cancel: S_FALSE, no text, no close; the next import is not taken for cancelled.
    testsupport::writeFile(dir.file("m.jt"), "jtstandin 1\nnode p part \"P\" { }\nroot p\n");
    VARIANT model = path(dir.file("m.jt"));
    host.reports.clear();
    host.stopFrom = 2;
    EXPECT_EQ(importer->ImportDwf(model, output, &host, &error), S_FALSE);
    EXPECT_EQ(error, reinterpret_cast<BSTR>(&host));
    EXPECT_NE(host.reports.back(), 101);
    host.stopFrom = 0;
    EXPECT_EQ(importer->ImportDwf(missing, output, &host, &error), E_FAIL);
    EXPECT_EQ(host.references, 1u) << "the host is not held after the call";

    SysFreeString(missing.bstrVal);
    SysFreeString(model.bstrVal);
    SysFreeString(output);
    EXPECT_EQ(importer->Release(), 0u);
}

}  // namespace

TEST(Importer, TheImportLogKeepsEachEntryOnceUntilTheNextImport) {
    // A JT file loaded again for its tessellated copy repeats its load's warnings.
    ImportState::BeginImport(nullptr);
    ImportLog::Warning("shape 2 of part P left out");
    ImportLog::Reason("shape 2 of part P left out");
    ImportLog::Warning("shape 2 of part P left out");
    ImportLog::Warning("node kind 99 unknown");
    const std::vector<std::pair<LONG, std::string>> expected = {{kImportLogWarning, "shape 2 of part P left out"},
                                                                {kImportLogReason, "shape 2 of part P left out"},
                                                                {kImportLogWarning, "node kind 99 unknown"}};
    EXPECT_EQ(ImportLog::Entries(), expected);
    ImportState::EndImport();
    ImportState::BeginImport(nullptr);
    EXPECT_TRUE(ImportLog::Entries().empty());
    ImportState::EndImport();
}
