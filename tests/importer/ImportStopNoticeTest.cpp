// A stopped import tells its host as soon as it has answered the stop and removed its files,
// before it frees what it built: a host may end then (kestrin-host does) instead of waiting
// seconds for a large model to be freed. Seen in order, not timed: at the notice the loaded
// model is still alive and the import's files are gone; when ImportDwf returns, the model is
// freed too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "importer/ImportTestSupport.h"
#include "importer/Importer.h"
#include "platform/com/HostInterfaces.h"
#include "platform/jtk/JtkToolkit.h"
#include "support/TestSupport.h"

namespace {

using importtest::filesIn;

// Answers stop from the first report of stopAt percent or more (never with stopAt < 0), and
// notes what is alive and what is left in the temporary folder when the stop notice comes.
class NoticedHost final : public importtest::ProgressAndLogHost {
public:
    NoticedHost(long stopAt, std::string temporary) : _stopAt(stopAt), _temporary(std::move(temporary)) {}

    HRESULT put_ImportProgress(LONG percent) override {
        if (_stopAt >= 0 && percent <= 100 && percent >= _stopAt) stopped = true;
        return stopped && percent <= 100 ? S_FALSE : S_OK;
    }
    HRESULT LogEntry(LONG kind, BSTR) override {
        if (kind == kImportLogStopped) {
            ++notices;
            aliveAtNotice = JtkStandin::liveObjects();
            leftAtNotice = filesIn(_temporary);
        }
        return S_OK;
    }

    bool stopped = false;
    int notices = 0;
    int aliveAtNotice = -1;
    std::vector<std::string> leftAtNotice;

private:
    long _stopAt;
    std::string _temporary;
};

BSTR bstr(const std::string& text) {
    const std::u16string wide = importtest::u16(text);
    return SysAllocStringLen(wide.data(), wide.size());
}

}  // namespace

TEST(ImportStopNotice, TheHostIsToldOnceTheFilesAreGoneAndBeforeTheModelIsFreed) {
    testsupport::TempDir dir, tmp;
    importtest::ScopedTmp scopedTmp(tmp.path());
    testsupport::writeFile(dir.file("model.jt"), importtest::scatteredStripModel(40, 4000));
    struct Case {
        const char* stage;
        long stopAt;  // -1: no stop
        HRESULT result;
        int notices;
    } cases[] = {
        {"the walks", 16, S_FALSE, 1},
        {"publishing", 40, S_FALSE, 1},
        {"writing the package", 100, S_FALSE, 1},
        {"no stop", -1, S_OK, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stage);
        IVlDwfImporter* importer = nullptr;
        ASSERT_EQ(CKestrinImplementor::Create(nullptr, IID_IVlDwfImporter, reinterpret_cast<void**>(&importer)), S_OK);
        NoticedHost host(c.stopAt, tmp.path());
        VARIANT input{};
        input.vt = VT_BSTR;
        input.bstrVal = bstr(dir.file("model.jt"));
        BSTR output = bstr(dir.file("out.dwf"));
        BSTR error = nullptr;
        EXPECT_EQ(importer->ImportDwf(input, output, static_cast<IVlDwfImportManager*>(&host), &error), c.result);
        SysFreeString(error);
        SysFreeString(input.bstrVal);
        SysFreeString(output);
        EXPECT_EQ(importer->Release(), 0u);
        EXPECT_EQ(host.notices, c.notices);
        if (c.notices > 0) {
            EXPECT_GT(host.aliveAtNotice, 0) << "the model was freed before the host was told";
            EXPECT_EQ(host.leftAtNotice, std::vector<std::string>{}) << "files were left when the host was told";
            EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"model.jt"});
        }
        EXPECT_EQ(JtkStandin::liveObjects(), 0) << "not freed when the import returned";
        EXPECT_TRUE(filesIn(tmp.path()).empty());
        std::remove(dir.file("out.dwf").c_str());
    }
}
