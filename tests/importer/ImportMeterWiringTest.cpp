// How an import is wired to its one work meter, seen from the host at each report: the
// meter's bound comes from the file's size from the start and grows by the placed nodes
// once the toolkit has counted them; the package writer charges the model's stream as it
// copies it, so a stop is heard within the copy; and a stop the host answered to a progress
// report reaches the meter, whose next charge answers it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "importer/ImportContext.h"
#include "importer/ImportProgress.h"
#include "importer/ImportState.h"
#include "importer/ImportTestSupport.h"
#include "ostrel/WorkMeter.h"
#include "platform/jtk/WorkUnits.h"
#include "support/MeteredWork.h"
#include "support/TestSupport.h"

namespace {

using importtest::filesIn;
using importtest::u16;

// What the host sees of the running import's meter at one report.
struct Seen {
    long percent;
    double bound, spent;
    std::uint64_t asks;
};

// A host that looks at the import's current meter at every report and is told, through the
// import log, when the partial package file is made (the package writer begins); it answers
// stop to the reports `stopAt` says.
class MeterWatchingHost final : public importtest::ProgressAndLogHost {
public:
    HRESULT put_ImportProgress(LONG percent) override {
        const Ostrel::DWFWorkMeter* meter = Ostrel::DWFWorkMeter::current();
        Seen seen{percent, HUGE_VAL, 0.0, 0};
        if (meter != nullptr) seen = {percent, meter->bound(), meter->spent(), meter->asks()};
        reports.push_back(seen);
        const bool stop = stopAt && stopAt(seen);
        if (stop && !stopped) {
            stopped = true;
            spentAtStop = seen.spent;
        }
        return stop ? S_FALSE : S_OK;
    }
    HRESULT LogEntry(LONG kind, BSTR) override {
        if (kind == kImportLogPartialFile && !writing) {
            writing = true;
            const Ostrel::DWFWorkMeter* meter = Ostrel::DWFWorkMeter::current();
            spentAtWriting = meter != nullptr ? meter->spent() : 0.0;
        }
        return S_OK;
    }

    std::function<bool(const Seen&)> stopAt;
    std::vector<Seen> reports;
    bool stopped = false;
    double spentAtStop = 0;
    bool writing = false;        // the partial package file was made
    double spentAtWriting = 0;  // the units charged by then
};

class ImportMeterWiring : public ::testing::Test {
protected:
    // Imports path through a context of its own with host; answers the result and the
    // nodes the import placed.
    HRESULT import(MeterWatchingHost& host, const std::string& path, double* placed = nullptr) {
        ImportState::BeginImport(static_cast<IVlDwfImportManager*>(&host));
        JtkStandin::setMessageSink(&ImportLog::ToolkitMessage);
        HRESULT result = E_FAIL;
        {
            CImportContext context;
            result = context.Run(u16(path), u16(dir.file("out.dwf")));
            if (placed != nullptr) *placed = context.PlacedNodes();
        }
        JtkStandin::setMessageSink(nullptr);
        ImportState::EndImport();
        return result;
    }

    testsupport::TempDir dir, tmp;
    importtest::ScopedTmp tmpVariable{tmp.path()};
};

// An assembly used twice by the one above it over `levels` levels, with `parts` parts at the
// bottom: a small file that places 2^(levels + 1) - 1 assemblies and parts x 2^levels parts.
std::string sharedLevels(int levels, int parts) {
    std::string text = "jtstandin 1\n";
    for (int i = 0; i < levels; ++i) {
        const std::string next = "a" + std::to_string(i + 1);
        text += "node a" + std::to_string(i) + " assembly \"L" + std::to_string(i) + "\" { child " + next +
                " child " + next + " }\n";
    }
    text += "node a" + std::to_string(levels) + " assembly \"Bottom\" {";
    for (int p = 0; p < parts; ++p) text += " child p" + std::to_string(p);
    text += " }\n";
    for (int p = 0; p < parts; ++p) {
        text += "node p" + std::to_string(p) + " part \"P" + std::to_string(p) +
                "\" { shapes strips { prim v 0 0 0 1 0 0 0 1 " + std::to_string(p) + " } }\n";
    }
    return text + "root a0\n";
}

}  // namespace

// From its first report the import's bound is the file's: the reports while the file is
// read, before the toolkit has counted the nodes it places, see the bound of the file's
// bytes alone; once they are counted the bound is that of the bytes and the placed nodes,
// and it stays so to the end. It never falls.
TEST_F(ImportMeterWiring, TheBoundIsTheFilesFromTheStartAndGrowsByThePlacedNodes) {
    const struct {
        const char* name;
        std::string path;
        double placed;  // the nodes the model places; 0: not known here
        std::string model;  // the file of the model's own bytes (the path's, but for a hole after them)
    } models[] = {
        {"text model", dir.file("shared.jt"), (std::ldexp(1.0, 7) - 1) + 4 * std::ldexp(1.0, 6), dir.file("shared.jt")},
        {"conrod.jt", std::string(KESTRIN_SAMPLE_DIR) + "/conrod.jt", 0, std::string(KESTRIN_SAMPLE_DIR) + "/conrod.jt"},
        // A hole after the model that its structure names nothing in buys no work.
        {"conrod.jt and a hole", dir.file("holed.jt"), 0, std::string(KESTRIN_SAMPLE_DIR) + "/conrod.jt"},
    };
    testsupport::writeFile(models[0].path, sharedLevels(6, 4));
    const std::vector<unsigned char> conrod = testsupport::readFile(models[1].path);
    if (!conrod.empty()) {
        testsupport::writeFile(models[2].path, std::string(conrod.begin(), conrod.end()));
        ASSERT_EQ(::truncate(models[2].path.c_str(), off_t{1} << 31), 0);
    }
    for (const auto& model : models) {
        SCOPED_TRACE(model.name);
        const std::size_t bytes = testsupport::readFile(model.model).size();
        if (bytes == 0) continue;  // conrod.jt is fetched by scripts/fetch-sample.sh
        MeterWatchingHost host;
        double placed = 0;
        ASSERT_EQ(import(host, model.path, &placed), S_OK);
        if (model.placed > 0) {
            EXPECT_EQ(placed, model.placed);
        }
        ASSERT_GT(placed, 0);
        const double fileBound = jtk::ImportBound(bytes, 0.0);
        const double placedBound = jtk::ImportBound(bytes, placed);
        ASSERT_LT(fileBound, placedBound);
        ASSERT_GT(host.reports.size(), 2u);
        // Counted over the reports after the start's (made before the file is opened).
        std::size_t unbounded = 0, neither = 0, fell = 0, beforeCount = 0;
        for (std::size_t i = 1; i < host.reports.size(); ++i) {
            const double bound = host.reports[i].bound;
            unbounded += std::isfinite(bound) ? 0 : 1;
            neither += bound == fileBound || bound == placedBound ? 0 : 1;
            fell += i > 1 && bound < host.reports[i - 1].bound ? 1 : 0;
            beforeCount += bound == fileBound ? 1 : 0;
        }
        EXPECT_EQ(unbounded, 0u) << "reports that saw the meter without a bound, of " << host.reports.size();
        EXPECT_EQ(neither, 0u) << "reports that saw a bound of neither the bytes nor the placed nodes";
        EXPECT_EQ(fell, 0u) << "reports that saw the bound fall";
        EXPECT_GT(beforeCount, 0u) << "no report while the file was read saw the bound of its bytes";
        EXPECT_EQ(host.reports.back().bound, placedBound) << "the bound did not grow by the placed nodes";
        EXPECT_LE(host.reports.back().spent, placedBound);
    }
}

// The package writer charges the model's stream as it copies it into the package: a host that
// answers stop once the writing has charged half what the stream's bytes cost is heard within
// the copy, before the stream is copied whole, and the import ends as a cancel with no package.
TEST_F(ImportMeterWiring, AStopWhileTheModelStreamIsCopiedIsHeardWithinTheCopy) {
    const std::string model = dir.file("strips.jt");
    testsupport::writeFile(model, importtest::scatteredStripModel(4, 12000));
    // The stream's bytes, from a package written whole (read by Python's zipfile).
    double streamBytes = 0;
    {
        MeterWatchingHost host;
        ASSERT_EQ(import(host, model), S_OK);
        ASSERT_TRUE(host.writing) << "the host was not told of the partial package file";
        std::string output;
        ASSERT_EQ(testsupport::runPython("import sys, zipfile\n"
                                         "z = zipfile.ZipFile(sys.argv[1])\n"
                                         "print(max(i.file_size for i in z.infolist() "
                                         "if i.filename.lower().endswith('.w3d')))\n",
                                         {dir.file("out.dwf")}, &output),
                  0)
            << output;
        streamBytes = std::stod(output);
        ::unlink(dir.file("out.dwf").c_str());
    }
    const double streamUnits = streamBytes * jtk::kUnitsPerPackageByte;
    // Several of the writer's blocks, so that the copy reads the stream in many.
    ASSERT_GT(streamBytes, 256.0 * 1024) << "the model's stream is too small for the test";

    MeterWatchingHost host;
    host.stopAt = [&host, streamUnits](const Seen& seen) {
        return host.writing && seen.spent - host.spentAtWriting >= streamUnits / 2;
    };
    EXPECT_EQ(import(host, model), E_FAIL);
    ASSERT_TRUE(host.stopped);
    EXPECT_LT(host.spentAtStop - host.spentAtWriting, streamUnits) << "the stop was heard only after the copy";
    EXPECT_FALSE(ImportState::Continue()) << "a cancel";
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"strips.jt"});
    EXPECT_TRUE(filesIn(tmp.path()).empty());
}

// A host that answers stop to a progress report (a step of the bar, not the meter's own ask)
// and go on to every later report: the meter's next charge that reads its clock answers stop,
// and so does every charge after it, whether the meter shows the import's progress or only the
// highest percentage shown.
TEST(ImportMeterWiringStop, AStopAnsweredToAProgressReportReachesTheMeter) {
    for (bool withProgress : {true, false}) {
        SCOPED_TRACE(withProgress ? "the meter shows the import's progress" : "the meter shows what was shown");
        MeterWatchingHost host;
        ImportState::BeginImport(static_cast<IVlDwfImportManager*>(&host));
        {
            CImportProgress progress;
            progress.Start(ImportState::Host());
            progress.SetFrame(0.0, 1.0, 0.25);
            Ostrel::DWFWorkMeter meter(HUGE_VAL, &AskHost, withProgress ? &progress : nullptr);
            Ostrel::DWFWorkMeter::Scope current(meter);
            const testsupport::AskInterval everyClockRead(std::chrono::nanoseconds(0));
            // Before the stop the meter asks and goes on.
            EXPECT_EQ(meter.charge(Ostrel::DWFWorkMeter::kUnitsPerClockRead), Ostrel::DWFWorkMeter::eGoOn);
            EXPECT_EQ(meter.asks(), 1u);
            // The host answers stop to the next report only: a step of the bar.
            const std::size_t step = host.reports.size();
            host.stopAt = [&host, step](const Seen&) { return host.reports.size() == step + 1; };
            ImportState::StoreContinue(progress.Step());
            ASSERT_TRUE(host.stopped);
            EXPECT_EQ(meter.asks(), 1u) << "the step was not the meter's ask";
            EXPECT_FALSE(ImportState::Continue());
            // The meter's next reading of the clock hears it, and it is never undone.
            EXPECT_EQ(meter.charge(Ostrel::DWFWorkMeter::kUnitsPerClockRead), Ostrel::DWFWorkMeter::eStop);
            EXPECT_TRUE(meter.stopped());
            EXPECT_EQ(meter.charge(1), Ostrel::DWFWorkMeter::eStop);
            EXPECT_EQ(meter.charge(Ostrel::DWFWorkMeter::kUnitsPerClockRead), Ostrel::DWFWorkMeter::eStop);
        }
        ImportState::EndImport();
    }
}
