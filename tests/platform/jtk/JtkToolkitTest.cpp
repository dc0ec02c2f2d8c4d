/*
 * Drives the JtkToolkit API end to end through JtkEntityFactory: text models written to a
 * temporary folder are loaded with a CAD importer, printed with `dump` and compared with expected
 * text, exported and reloaded, and stopped part way through by callbacks. The fixture starts the
 * toolkit before each test and stops it after, and it checks that every reference a test took was
 * given back. The progress and export callbacks are plain functions, so they share their results
 * and stop points through the globals next to them. Each test must reset those globals before it
 * loads or exports.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "JtkDump.h"
#include "platform/jtk/JtkToolkit.h"
#include "support/TestSupport.h"

using jtktest::dump;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// A shared part reached through an instance and a second parent, an
// exact-only part, a texture, properties of every kind and a material.
const char* const kBike = R"(jtstandin 1
# a comment
node bike assembly "Bike" { units 5  bbox 0 0 0 2 1 0.5  property text "Maker" "ACME \"Co\""
  child frame  child wheel  child rear  child brake  child fork }
node fork assembly "Fork" { child wheel }
node frame part "Frame" { transform 1 0 0 0 0 1 0 0 0 0 1 0 0 0.5 0 1
  material diffuse 0.2 0.2 0.8 0.25 specular 1 1 1
  property float "Mass" 2.5  property date "Made" 2004 5 7 9 3 0  property int "N" -3
  property kind=9 "Odd"
  shapes strips nb=1 { prim v 0 0 0 1 0 0 0 1 0 1 1 0  n 0 0 1 0 0 1 0 0 1 0 0 1 } }
node wheel part "Wh\xc3\xa9el" { texture { pixels rgb 2 1 ff0000 00ff00 matrix 2 0 0 0 0 2 0 0 0 0 1 0 0 0 0 1 }
  shapes polygons tb=1 material emission 0 1 0 { prim v 0 0 0 1 0 0 1 1 0 0 1 0  t 0 0 1 0 1 1 0 1 }
  primset cylinder { prim p 0 0 0 par 0 0 0.1 0.3 0.3 c 1 0 0 } }
node rear instance "Rear wheel" of wheel { transform 1 0 0 0 0 1 0 0 0 0 1 0 1.5 0 0 1 }
node brake part "Brake" { exact 2 { shapes strips { prim v 0 0 0 1 0 0 0 1 0 } } }
root bike
)";

// The expected dump of kBike. Its children come in their listed order, and the shared wheel is
// printed in full wherever it is reached: directly, under "Rear wheel" after "of", and under Fork.
// Its users=2 counts the instance and Fork's second link. Property kinds print as numbers, the
// escaped quotes lose their backslashes, and the exact-only Brake prints no shapes.
const char* const kBikeDump = R"(35 "Bike" users=0 units=5
 bbox 0 0 0 2 1 0.5
 property 0 "Maker" "ACME "Co""
  36 "Frame" users=0 units=0
   transform 1 0 0 0 0 1 0 0 0 0 1 0 0 0.5 0 1
   material diffuse 0.2 0.2 0.8 0.25 specular 1 1 1
   property 2 "Mass" 2.5
   property 3 "Made" 2004 5 7 9 3 0
   property 1 "N" -3
   property 9 "Odd"
   exact 000
   shapes 21 nb=1 cb=0 tb=0
    prim v 0 0 0 1 0 0 0 1 0 1 1 0 n 0 0 1 0 0 1 0 0 1 0 0 1 c t
  36 "Whéel" users=2 units=0
   texture file="" format=1 2x1 pixels=yes matrix 2 0 0 0 0 2 0 0 0 0 1 0 0 0 0 1
   exact 000
   shapes 24 nb=0 cb=0 tb=1 emission 0 1 0
    prim v 0 0 0 1 0 0 1 1 0 0 1 0 n c t 0 0 1 0 1 1 0 1
   primset 58 b1=0 b2=0
    prim p 0 0 0 par 0 0 0.1 0.3 0.3 c 1 0 0
  37 "Rear wheel" users=0 units=0
   transform 1 0 0 0 0 1 0 0 0 0 1 0 1.5 0 0 1
   of
      36 "Whéel" users=2 units=0
       texture file="" format=1 2x1 pixels=yes matrix 2 0 0 0 0 2 0 0 0 0 1 0 0 0 0 1
       exact 000
       shapes 24 nb=0 cb=0 tb=1 emission 0 1 0
        prim v 0 0 0 1 0 0 1 1 0 0 1 0 n c t 0 0 1 0 1 1 0 1
       primset 58 b1=0 b2=0
        prim p 0 0 0 par 0 0 0.1 0.3 0.3 c 1 0 0
  36 "Brake" users=0 units=0
   exact 010
  35 "Fork" users=0 units=0
    36 "Whéel" users=2 units=0
     texture file="" format=1 2x1 pixels=yes matrix 2 0 0 0 0 2 0 0 0 0 1 0 0 0 0 1
     exact 000
     shapes 24 nb=0 cb=0 tb=1 emission 0 1 0
      prim v 0 0 0 1 0 0 1 1 0 0 1 0 n c t 0 0 1 0 1 1 0 1
     primset 58 b1=0 b2=0
      prim p 0 0 0 par 0 0 0.1 0.3 0.3 c 1 0 0
)";

// Starts and stops the toolkit around each test, with no fault switched on,
// and checks that the test released everything it took.
class JtkToolkit : public ::testing::Test {
protected:
    // Clearing the variable and the fault bits before init keeps a fault switched on by an earlier
    // test from reaching this one, since init reads JTK_STANDIN_FAULTS.
    void SetUp() override {
        unsetenv("JTK_STANDIN_FAULTS");
        JtkStandin::setFaults(0);
        JtkEntityFactory::init(1, 0, nullptr);
    }
    void TearDown() override {
        // This is checked before fini because fini frees whatever is left (see
        // FiniFreesWhatCallersLeft), and a leak would no longer show after it.
        EXPECT_EQ(JtkStandin::liveObjects(), 0) << "objects left unreleased";
        JtkEntityFactory::fini();
        JtkStandin::setFaults(0);
    }

    // Loads a file; the caller owns a reference on the root (null on failure).
    static JtkHierarchy* load(const std::string& path, JtkLoadCallback callback = nullptr) {
        // The importer is referenced while it is used. The four load options set here are the ones
        // LoadsModelToExpectedTree expects from lastLoadOptions, as {1, 2, 0, 1}.
        JtkCADImporter* importer = JtkEntityFactory::createCADImporter();
        importer->ref();
        importer->setLoadOption(0, 1);
        importer->setLoadOption(1, 2);
        importer->setLoadOption(2, 0);
        importer->setLoadOption(3, 1);
        importer->setLoadCallback(callback);
        JtkHierarchy* root = importer->load(path.c_str());
        // The root is referenced before the importer is released, so that the loaded tree outlives
        // the importer.
        if (root != nullptr) root->ref();
        importer->unref();  // the root's reference keeps the document
        return root;
    }

    // Each test gets a fresh folder for the files it writes.
    TempDir dir;
};

// Every percentage reported to recordProgress, in order.
std::vector<int> gProgress;
// The report count at which recordProgress answers stop; -1 never matches, because the count is at
// least 1 once a report is pushed.
int gStopAt = -1;
// Stops exactly at the gStopAt-th report. For example, with gStopAt = 3 the first two calls go on
// and the third returns kJtkCallbackStop.
int recordProgress(int, int progress) {
    gProgress.push_back(progress);
    return static_cast<int>(gProgress.size()) == gStopAt ? kJtkCallbackStop : kJtkCallbackGoOn;
}

// The names of the parts passed to recordExport, in the order the exporter reports them.
std::vector<std::string> gExported;
int gStopExportAt = -1;
// Works like recordProgress, counting exported parts instead of reports.
int recordExport(JtkHierarchy* part) {
    JtkString name;
    part->getName(name);
    gExported.push_back(jtktest::text(name));
    return static_cast<int>(gExported.size()) == gStopExportAt ? kJtkCallbackStop
                                                               : kJtkCallbackGoOn;
}

}  // namespace

// Loads kBike with progress recorded and checks the whole tree, the options handed to the importer
// and the progress sequence.
TEST_F(JtkToolkit, LoadsModelToExpectedTree) {
    writeFile(dir.file("bike.jt"), std::string(kBike));
    gProgress.clear();
    gStopAt = -1;
    JtkHierarchy* root = load(dir.file("bike.jt"), &recordProgress);
    ASSERT_NE(root, nullptr) << JtkStandin::lastLoadError();
    EXPECT_EQ(dump(root), kBikeDump);
    EXPECT_EQ(JtkStandin::lastLoadOptions(), (std::vector<int>{1, 2, 0, 1}));
    // One report per node, rising to 100, after those of reading the text (at 0).
    const auto resolved = std::find_if(gProgress.begin(), gProgress.end(), [](int p) { return p != 0; });
    // There are six nodes, so report k is 100·k/6 rounded down. For example, 100/6 = 16.67 gives
    // 16 and 500/6 = 83.3 gives 83.
    EXPECT_EQ(std::vector<int>(resolved, gProgress.end()), (std::vector<int>{16, 33, 50, 66, 83, 100}));
    root->unref();
}

// The source name ends in an upper-case ".JT", and the copy is looked for under that same name, so
// the exporter is expected to keep the name unchanged.
TEST_F(JtkToolkit, ExportThenReloadGivesSameTreeWithExactPartsTessellated) {
    writeFile(dir.file("bike.JT"), std::string(kBike));
    JtkHierarchy* root = load(dir.file("bike.JT"));
    ASSERT_NE(root, nullptr);
    // The name is changed before `before` is taken, so the reloaded copy must carry the new name
    // too.
    root->setName("bike");
    const std::string before = dump(root);

    TempDir out;
    JtkCADExporter* exporter = JtkEntityFactory::createCADExporter();
    ASSERT_NE(exporter, nullptr);
    exporter->ref();
    exporter->setOutputDirectory(out.path().c_str());
    // Twelve option slots, with values chosen to be distinct so that lastExportOptions shows each
    // slot kept its own value.
    const int options[] = {9, 29, 7, 41, 35, 34, 37, 43, 45, 47, 57, 12};
    for (int slot = 0; slot < 12; ++slot) exporter->setExportOption(slot, options[slot]);
    exporter->setPartExportPostCallback(&recordExport);
    gExported.clear();
    gStopExportAt = -1;
    // exportFile returns 1 on success and 0 on failure or stop.
    EXPECT_EQ(exporter->exportFile(root), 1);
    exporter->unref();
    root->unref();
    EXPECT_EQ(JtkStandin::lastExportOptions(), std::vector<int>(options, options + 12));
    // Each distinct part once, in pre-order.
    EXPECT_EQ(gExported, (std::vector<std::string>{"Frame", "Wh\xc3\xa9" "el", "Brake"}));

    // The copy carries the source file's name, and loads into a fresh document.
    JtkHierarchy* copy = load(out.file("bike.JT"));
    ASSERT_NE(copy, nullptr) << JtkStandin::lastLoadError();
    std::string expected = before;
    // Brake, which has only an exact form, comes back tessellated. Its exact flags become 000, and
    // it gains a strips shape with empty normals, colours and texture coordinates.
    const std::string exactBrake = "  36 \"Brake\" users=0 units=0\n   exact 010\n";
    const std::string tessellated =
        "  36 \"Brake\" users=0 units=0\n   exact 000\n   shapes 21 nb=0 cb=0 tb=0\n"
        "    prim v 0 0 0 1 0 0 0 1 0 n c t\n";
    ASSERT_NE(expected.find(exactBrake), std::string::npos);
    expected.replace(expected.find(exactBrake), exactBrake.size(), tessellated);
    EXPECT_EQ(dump(copy), expected);
    copy->unref();
}

// For each stop point, the load returns null and the callback ran exactly that many times. No
// object is left live, which shows a stopped load releases what it had built.
TEST_F(JtkToolkit, StoppingCallbackEndsLoadWithNothingLeft) {
    writeFile(dir.file("bike.jt"), std::string(kBike));
    for (int stopAt : {1, 3, 6}) {
        gProgress.clear();
        gStopAt = stopAt;
        EXPECT_EQ(load(dir.file("bike.jt"), &recordProgress), nullptr);
        EXPECT_EQ(static_cast<int>(gProgress.size()), stopAt);
        EXPECT_EQ(JtkStandin::liveObjects(), 0);
    }
    gStopAt = -1;
}

// The second exported part answers stop. exportFile then returns 0 and no output file exists.
TEST_F(JtkToolkit, StoppingExportWritesNothing) {
    writeFile(dir.file("bike.jt"), std::string(kBike));
    JtkHierarchy* root = load(dir.file("bike.jt"));
    ASSERT_NE(root, nullptr);
    TempDir out;
    JtkCADExporter* exporter = JtkEntityFactory::createCADExporter();
    exporter->ref();
    exporter->setOutputDirectory(out.path().c_str());
    exporter->setPartExportPostCallback(&recordExport);
    gExported.clear();
    gStopExportAt = 2;
    EXPECT_EQ(exporter->exportFile(root), 0);
    EXPECT_EQ(gExported.size(), 2u);
    EXPECT_FALSE(std::ifstream(out.file("bike.jt")).good());
    gStopExportAt = -1;
    exporter->unref();
    root->unref();
}

// Only a regular file is read, and opening what the load is given never waits on it nor
// acts on it: a FIFO (whose open would wait for a writer) and a device (/dev/zero never
// ends) are refused at once, the reason naming the file by the name the caller gave. Each
// load runs in a child where a writer comes to the FIFO, so that a load that opened it
// would not wait but fail, with its memory held low where the sanitizers allow and its CPU
// time bounded, should it read without end.
TEST_F(JtkToolkit, OnlyARegularFileIsLoadedAndNothingElseIsWaitedOn) {
    // The FIFO must exist before the cases list, whose first entry names it.
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    struct Case {
        std::string path;
        const char* kind;
    } cases[] = {
        {dir.file("fifo"), "a FIFO (named pipe)"},
        {"/dev/zero", "a character device"},
        {dir.path(), "a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The lambda runs in the child that EXPECT_EXIT starts, so the limits set inside it affect
        // only that child.
        const auto loadAndExit = [&c, this]() {
            const std::string fifo = dir.file("fifo");
            // Opening a FIFO for writing waits for a reader. This detached writer gives a load
            // that opened the FIFO a counterpart, so that the load would fail rather than hang.
            std::thread([fifo] {
                const int opened = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
                if (opened >= 0) ::close(opened);
            }).detach();
            // 20 seconds of CPU ends a read that never stops. The 2 GiB address-space cap is left
            // out under AddressSanitizer, which reserves far more virtual memory than that.
            const rlimit cpu{20, 20};
            ::setrlimit(RLIMIT_CPU, &cpu);
#if !defined(__SANITIZE_ADDRESS__)
            const rlimit memory{rlim_t{1} << 31, rlim_t{1} << 31};
            ::setrlimit(RLIMIT_AS, &memory);
#endif
            JtkHierarchy* root = load(c.path);
            JtkCADImporter* importer = JtkEntityFactory::createCADImporter();
            importer->ref();
            // The second argument is the name used in messages. The expected error below uses
            // "shown.jt" both as its prefix and as the file it names, never the real path.
            JtkHierarchy* named = importer->load(c.path.c_str(), "shown.jt");
            importer->unref();
            const std::string expected =
                "shown.jt: cannot open 'shown.jt': it is " + std::string(c.kind) + ", not a regular file";
            std::fprintf(stderr, "%s\n", JtkStandin::lastLoadError().c_str());
            // _Exit leaves the child at once, without running destructors or the fixture's
            // TearDown. Only lastLoadError from the second load is compared.
            std::_Exit(root == nullptr && named == nullptr && JtkStandin::lastLoadError() == expected ? 0 : 1);
        };
        EXPECT_EXIT(loadAndExit(), ::testing::ExitedWithCode(0), "");
    }
}

// Each row names the faults switched on and what each later step should then do.
TEST_F(JtkToolkit, EachFaultSwitchGivesItsFailure) {
    writeFile(dir.file("bike.jt"), std::string(kBike));
    struct Case {
        const char* faults;
        bool firstLoads, exporterMade, exportWrites, copyLoads, reloadLoads;
    };
    const Case cases[] = {
        {"", true, true, true, true, true},
        {"load-fails", false, true, true, true, true},
        {"no-exporter", true, false, false, false, true},
        {"export-fails", true, true, false, false, true},
        {"copy-unloadable", true, true, true, false, true},
        {"reload-fails", true, true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults);
        // The toolkit is restarted with the variable set, because init reads it. It is cleared
        // again right away so that only this init sees it.
        JtkEntityFactory::fini();
        setenv("JTK_STANDIN_FAULTS", c.faults, 1);  // read by init
        JtkEntityFactory::init(1, 0, nullptr);
        unsetenv("JTK_STANDIN_FAULTS");
        TempDir out;
        JtkHierarchy* root = load(dir.file("bike.jt"));
        EXPECT_EQ(root != nullptr, c.firstLoads);
        // A failed load must name the file in its error. The steps after it need a root, so the
        // row ends here.
        if (root == nullptr) {
            EXPECT_NE(JtkStandin::lastLoadError().find("bike.jt"), std::string::npos);
            continue;
        }
        JtkCADExporter* exporter = JtkEntityFactory::createCADExporter();
        EXPECT_EQ(exporter != nullptr, c.exporterMade);
        if (exporter != nullptr) {
            exporter->ref();
            exporter->setOutputDirectory(out.path().c_str());
            EXPECT_EQ(exporter->exportFile(root), c.exportWrites ? 1 : 0);
            exporter->unref();
        }
        root->unref();
        // The reload reads the same source as the first load, so in the "reload-fails" row only
        // this load is expected to differ.
        JtkHierarchy* reloaded = load(dir.file("bike.jt"));
        EXPECT_EQ(reloaded != nullptr, c.reloadLoads);
        if (reloaded != nullptr) reloaded->unref();
        // The copy is tried only when the export is expected to have written it.
        if (c.exportWrites) {
            JtkHierarchy* copy = load(out.file("bike.jt"));
            EXPECT_EQ(copy != nullptr, c.copyLoads);
            if (copy != nullptr) copy->unref();
        }
    }
    // An unknown name in the list throws. Known names combine as bits in any order.
    EXPECT_THROW(JtkStandin::parseFaults("load-fails,nonsense"), std::invalid_argument);
    EXPECT_EQ(JtkStandin::parseFaults("no-exporter,load-fails"),
              JtkStandin::kNoExporter | JtkStandin::kLoadFails);
}

TEST_F(JtkToolkit, FiniFreesWhatCallersLeft) {
    writeFile(dir.file("bike.jt"), std::string(kBike));
    JtkHierarchy* root = load(dir.file("bike.jt"));
    ASSERT_NE(root, nullptr);
    // Referenced and never released, so that fini has a second object to free.
    JtkEntityFactory::createTransform()->ref();
    EXPECT_EQ(JtkStandin::liveObjects(), 2);  // the document and the transform
    JtkEntityFactory::fini();
    EXPECT_EQ(JtkStandin::freedByLastFini(), 2);
    // Restarted so that TearDown's check and fini run on a started toolkit.
    JtkEntityFactory::init(1, 0, nullptr);
}

// Translation sits in elements 12 to 14, and a point is a row vector times the matrix. Composing
// the rotation and then the translation therefore gives x = m[0] + m[12] = 0 + 5 and y = m[1] +
// m[13] = 1 + 0.
TEST_F(JtkToolkit, TransformsComposeInRowVectorOrder) {
    // A rotation by 90 degrees about z, then a translation by (5, 0, 0).
    const float rotation[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float translation[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1};
    JtkTransform* t = JtkEntityFactory::createTransform();
    EXPECT_EQ(t->isOfSubType(2), 1);
    t->ref();
    *t *= JtkTransform(rotation);
    *t *= JtkTransform(translation);
    float* m = nullptr;
    // getTElements fills in a pointer to 16 floats, which this test frees with delete[].
    t->getTElements(m);
    // (1, 0, 0) rotates to (0, 1, 0), then moves to (5, 1, 0).
    const float x = 1 * m[0] + 0 * m[4] + 0 * m[8] + m[12];
    const float y = 1 * m[1] + 0 * m[5] + 0 * m[9] + m[13];
    EXPECT_FLOAT_EQ(x, 5.0f);
    EXPECT_FLOAT_EQ(y, 1.0f);
    delete[] m;
    t->unref();
}

// Each image file is tried on the same texture. Formats 1, 2 and 3 are expected for RGB, RGB with
// alpha and greyscale. An image whose data is too short (5 bytes where 2×2×3 = 12 are needed), or
// a file that is absent, gives no pixels and a zero format and size.
TEST_F(JtkToolkit, TextureImagesComeFromPixelsOrNamedFiles) {
    // PPM and PAM files written by Python, not by our own writer.
    const std::string script = R"(
import sys
d = sys.argv[1]
open(d + '/rgb.ppm', 'wb').write(b'P6\n# c\n2 1\n255\n' + bytes([1,2,3,4,5,6]))
open(d + '/rgba.pam', 'wb').write(b'P7\nWIDTH 1\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n' + bytes(range(8)))
open(d + '/grey.pam', 'wb').write(b'P7\nWIDTH 2\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n' + bytes(4))
open(d + '/short.ppm', 'wb').write(b'P6 2 2 255\n' + bytes(5))
)";
    ASSERT_EQ(testsupport::runPython(script, {dir.path()}), 0);
    struct Case {
        const char* file;
        int format, width, height;
        bool pixels;
    };
    const Case cases[] = {{"rgb.ppm", 1, 2, 1, true},   {"rgba.pam", 2, 1, 2, true},
                          {"grey.pam", 3, 2, 2, true},  {"short.ppm", 0, 0, 0, false},
                          {"missing.ppm", 0, 0, 0, false}};
    // The part is the root, so its texture is read from the root itself.
    const std::string model = "jtstandin 1\nnode p part \"P\" { texture { file \"" +
                              dir.file("rgb.ppm") + "\" } }\nroot p\n";
    writeFile(dir.file("t.jt"), model);
    JtkHierarchy* root = load(dir.file("t.jt"));
    ASSERT_NE(root, nullptr);
    JtkTextureImage* texture = nullptr;
    ASSERT_EQ(root->getTexImage(texture), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Renaming the file and filling a new description reads the image again for each case.
        texture->setFileName(dir.file(c.file).c_str());
        JtkTexImageDescription* d = JtkEntityFactory::createTexImageDescription();
        d->ref();
        texture->fillDescription(d);
        EXPECT_EQ(d->getImage(0) != nullptr, c.pixels);
        EXPECT_EQ(d->getPixelFormat(), c.format);
        EXPECT_EQ(d->getWidth(), c.width);
        EXPECT_EQ(d->getHeight(), c.height);
        if (c.format == 1) {
            // The sixth byte of rgb.ppm's pixel data is 6, so the pixels arrive in the order they
            // were written.
            EXPECT_EQ(d->getImage(0)[5], 6);
        }
        d->unref();
    }
    root->unref();
}

TEST_F(JtkToolkit, UsersCountInstancesAndExtraParents) {
    const std::string model = R"(jtstandin 1
node a assembly "A" { child b child b child c child i child j child e }
node b part "B" { }
node c part "C" { }
node i instance "I" of c { }
node j instance "J" of c { }
node e part "E" { users 7 }
root a
)";
    writeFile(dir.file("u.jt"), model);
    JtkHierarchy* root = load(dir.file("u.jt"));
    ASSERT_NE(root, nullptr);
    // The root of this model is the assembly "a", so the cast matches it.
    auto* a = static_cast<JtkAssembly*>(root);
    const int expected[] = {1, 1, 2, 0, 0, 7};  // b twice under a; c under two instances
    for (int i = 0; i < a->numChildren(); ++i) {
        JtkHierarchy* child = nullptr;
        a->getChild(i, child);
        EXPECT_EQ(child->numUsers(), expected[i]) << i;
    }
    root->unref();
}
