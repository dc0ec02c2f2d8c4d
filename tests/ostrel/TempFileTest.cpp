/*
 * Checks temporary files made by DWFTempFile::Create while the StreamsTempFile fixture points TMP
 * at a private folder for each test. A created name starts with the folder and the given prefix,
 * and the file is a regular, empty file with mode 0600. The delete flag decides whether the file
 * outlives its object. The folder comes from TMP, then TMPDIR, then /tmp. Each test writes once
 * through getOutputStream and reads through one or more getInputStream readers, and Listing asks
 * Python for the folder contents.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "StreamTestHelpers.h"
#include "support/TestSupport.h"
#include "ostrel/TempFile.h"

using namespace Ostrel;
using streamstest::ReadAll;

namespace {

// Points TMP at a private folder for one test and restores it afterwards.
class StreamsTempFile : public ::testing::Test {
protected:
    // SetUp records whether TMP existed and what it held before overwriting it, so TearDown can
    // tell an unset variable from one set to an empty string and restore exactly that.
    void SetUp() override {
        const char* old = std::getenv("TMP");
        _hadTMP = old != nullptr;
        if (_hadTMP) _oldTMP = old;
        setenv("TMP", _dir.path().c_str(), 1);
    }
    void TearDown() override {
        if (_hadTMP) {
            setenv("TMP", _oldTMP.c_str(), 1);
        } else {
            unsetenv("TMP");
        }
    }

    // The names in the folder, as Python lists them.
    std::string Listing() {
        std::string out;
        // The result is the printed Python list with its trailing newline, for example "[]\n" for
        // an empty folder; tests only compare two listings for equality.
        testsupport::runPython("import os,sys\nprint(sorted(os.listdir(sys.argv[1])))", {_dir.path()}, &out);
        return out;
    }

    // The path is built from the byte count getUTF8 returns rather than from a terminator, and the
    // buffer handed back through p is freed here with delete[].
    static std::string PathOf(const DWFTempFile& file) {
        char* p = nullptr;
        size_t n = file.file().name().getUTF8(&p);
        std::string path(p, n);
        delete[] p;
        return path;
    }

    testsupport::TempDir _dir;
    bool _hadTMP = false;
    std::string _oldTMP;
};

}  // namespace

TEST_F(StreamsTempFile, CreatedPrivateInTheFolderTMPNames) {
    const std::string before = Listing();
    std::string path;
    {
        // The inner scope ends both files' lifetimes before the checks below it, so with the
        // delete flag true each file must be gone once its object is destroyed.
        std::unique_ptr<DWFTempFile> file(DWFTempFile::Create(DWFString("model_w3d_"), true));
        path = PathOf(*file);
        const std::string prefix = _dir.path() + "/model_w3d_";
        // A result of 0 means the path begins with the folder plus the prefix; the next check
        // requires at least one more character, the unique part of the name.
        EXPECT_EQ(path.compare(0, prefix.size(), prefix), 0) << path;
        EXPECT_GT(path.size(), prefix.size());
        struct stat st;
        // lstat does not follow a symbolic link, so a link at this path would fail S_ISREG instead
        // of being read through.
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_size, 0);
        // Only the permission bits are compared: read and write for the owner, nothing for group
        // or others.
        EXPECT_EQ(st.st_mode & 0777, 0600u);

        // A second file with the same prefix, made while the first still exists, must get a
        // different name.
        std::unique_ptr<DWFTempFile> other(DWFTempFile::Create(DWFString("model_w3d_"), true));
        EXPECT_NE(PathOf(*other), path);
    }
    // access failing for F_OK shows the path no longer exists after both objects were destroyed.
    EXPECT_NE(::access(path.c_str(), F_OK), 0);
    EXPECT_EQ(Listing(), before);  // nothing left behind
}

TEST_F(StreamsTempFile, WrittenOnceThenReadAnyNumberOfTimes) {
    std::unique_ptr<DWFTempFile> file(DWFTempFile::Create(DWFString("_dwfpkgreader_"), true));
    std::string content;
    // Since 7 is odd, i * 7 truncated to char runs through all 256 byte values in each block of
    // 256, so the content is no run of one byte.
    for (int i = 0; i < 70000; ++i) content.push_back(static_cast<char>(i * 7));
    file->getOutputStream().write(content.data(), content.size());

    std::unique_ptr<DWFFileInputStream> first(file->getInputStream());
    // available reports the whole file before any read.
    EXPECT_EQ(first->available(), content.size());
    EXPECT_EQ(ReadAll(*first), content);
    // A second reader starts again from the first byte, not where the first reader stopped.
    std::unique_ptr<DWFFileInputStream> second(file->getInputStream());
    EXPECT_EQ(ReadAll(*second), content);
    // Once the file has been written and read back, another getOutputStream call raises
    // DWFIOException instead of returning a stream.
    STREAMS_EXPECT_THROW(file->getOutputStream(), DWFIOException, u"No valid output stream is available");
}

TEST_F(StreamsTempFile, DeleteFlagAndOpenReaders) {
    std::string kept;
    {
        // With the delete flag false the file stays on disk after its object goes.
        std::unique_ptr<DWFTempFile> file(DWFTempFile::Create(DWFString("keep_"), false));
        kept = PathOf(*file);
        file->getOutputStream().write("abc", 3);
    }
    // The test removes the kept file itself, because nothing else will.
    EXPECT_EQ(testsupport::readFile(kept).size(), 3u);  // written through and left on disk
    ::unlink(kept.c_str());

    // Destroying the file while a reader is still open raises nothing; the reader keeps reading.
    std::unique_ptr<DWFFileInputStream> reader;
    std::string removed;
    {
        std::unique_ptr<DWFTempFile> file(DWFTempFile::Create(DWFString("open_"), true));
        removed = PathOf(*file);
        file->getOutputStream().write("still here", 10);
        // The reader is taken inside the scope and outlives the DWFTempFile object that made it.
        reader.reset(file->getInputStream());
    }
    EXPECT_NE(::access(removed.c_str(), F_OK), 0);
    EXPECT_EQ(ReadAll(*reader), "still here");
}

TEST_F(StreamsTempFile, UnusableFolderFailsCleanly) {
    // This overrides the fixture's TMP with a path whose parent does not exist; TearDown still
    // restores the original value.
    setenv("TMP", (_dir.path() + "/no/such/folder").c_str(), 1);
    // Create raises here instead of returning a file.
    STREAMS_EXPECT_THROW(DWFTempFile::Create(DWFString("x_"), true), DWFIOException, u"Failed to open file");
}

TEST_F(StreamsTempFile, FolderFromTMPThenTMPDIRThenTmp) {
    // The fixture restores only TMP, so TMPDIR is saved here and restored by hand at the end.
    const char* oldTMPDIR = std::getenv("TMPDIR");
    const std::string savedTMPDIR = oldTMPDIR ? oldTMPDIR : "";
    struct Row {
        const char* tmp;     // null: unset
        const char* tmpdir;  // null: unset
        std::string folder;
    };
    // Rows in order: a set TMP wins over a TMPDIR that does not exist; an empty TMP falls through
    // to TMPDIR as if it were unset; an unset TMP uses TMPDIR; with both unset the folder is /tmp.
    const Row rows[] = {
        {_dir.path().c_str(), "/nonexistent", _dir.path()},
        {"", _dir.path().c_str(), _dir.path()},
        {nullptr, _dir.path().c_str(), _dir.path()},
        {nullptr, nullptr, "/tmp"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.folder);
        row.tmp ? setenv("TMP", row.tmp, 1) : unsetenv("TMP");
        row.tmpdir ? setenv("TMPDIR", row.tmpdir, 1) : unsetenv("TMPDIR");
        std::unique_ptr<DWFTempFile> file(DWFTempFile::Create(DWFString("where_"), true));
        // rfind with position 0 only checks whether the path starts with the folder plus
        // "/where_".
        EXPECT_EQ(PathOf(*file).rfind(row.folder + "/where_", 0), 0u) << PathOf(*file);
    }
    oldTMPDIR ? setenv("TMPDIR", savedTMPDIR.c_str(), 1) : unsetenv("TMPDIR");
}
