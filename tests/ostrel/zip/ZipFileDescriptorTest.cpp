// The zip descriptor and its entry streams, judged by outside zip readers where they can.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <unistd.h>

#include "ostrel/BufferInputStream.h"
#include "ostrel/zip/UnzippingInputStream.h"
#include "ostrel/zip/ZipFileDescriptor.h"
#include "ostrel/zip/ZipTestSupport.h"
#include "ostrel/zip/ZippingOutputStream.h"
#include "support/TestSupport.h"

using namespace Ostrel;
using namespace ziptest;
using testsupport::TempDir;

namespace {

// The package's descriptor: the archive behind the 12-byte version header.
class PackageDescriptor : public DWFZipFileDescriptor {
public:
    explicit PackageDescriptor(const std::string& path) : DWFZipFileDescriptor(DWFFile(path.c_str()), 6) {}
    void open() override {
        _pWriter = zipOpenWithHeader(_oFile.name(), 6, 21);
        if (!_pWriter) OSTREL_THROW(DWFIOException, u"Failed to open zip archive for zipping", "test");
    }
};

void writeStream(DWFOutputStream& s, const Bytes& b) {
    // In uneven pieces, as a serializer would.
    std::size_t at = 0, step = 1;
    while (at < b.size()) {
        std::size_t n = std::min(step, b.size() - at);
        ASSERT_EQ(n, s.write(b.data() + at, n));
        at += n;
        step = step * 3 + 1;
    }
}

Bytes readStream(DWFInputStream& s, std::size_t chunk = 777) {
    Bytes out(chunk);
    Bytes all;
    for (;;) {
        std::size_t n = s.read(out.data(), chunk);
        if (n == 0) break;
        all.insert(all.end(), out.begin(), out.begin() + n);
    }
    return all;
}

template <class E>
std::u16string messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const E& e) {
        return e.message();
    }
    return u"(no exception)";
}

}  // namespace

TEST(ZipDescriptor, WritesPackageReadByOutsideTools) {
    TempDir dir;
    const std::string path = dir.file("p.dwf");
    const Bytes xml = bytesOf("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Manifest a=\"1\"><R/></Manifest>");
    const Bytes mesh = sampleBytes(300000, 8);
    {
        PackageDescriptor d(path);
        d.open();
        std::unique_ptr<DWFZippingOutputStream> s(d.zip("manifest.xml", "", true));
        writeStream(*s, xml);
        s.reset();
        // The standard scheme, as on the import road: the package marker is no well-formed
        // extra field, and unzip rejects local headers that carry it.
        s.reset(d.zip("com.example/3d.w3d", 1, "", true));
        writeStream(*s, mesh);
        s.reset();
        d.close();
    }
    Bytes b = testsupport::readFile(path);
    EXPECT_EQ("(DWF V06.21)", std::string(b.begin(), b.begin() + 12));
    std::string out;
    ASSERT_EQ(0, testsupport::runPython(
                     "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\nassert z.testzip() is None\n"
                     "for i in z.infolist(): print(i.filename, len(i.extra), z.read(i).hex())",
                     {path}, &out))
        << out;
    // The central record never carries the package marker.
    EXPECT_NE(std::string::npos, out.find("manifest.xml 0 ")) << out;
    EXPECT_NE(std::string::npos, out.find("com.example/3d.w3d 0 ")) << out;
    if (testsupport::haveTool("unzip")) {
        out.clear();
        EXPECT_EQ(0, testsupport::run("unzip -t " + path, &out)) << out;
        EXPECT_EQ(std::string::npos, out.find("extra bytes")) << out;
        if (testsupport::haveTool("xmllint")) {
            EXPECT_EQ(0, testsupport::run("unzip -p " + path + " manifest.xml | xmllint --noout -", &out)) << out;
        }
    }
    // And back through our own reader.
    DWFZipFileDescriptor r(DWFFile(path.c_str()), DWFZipFileDescriptor::kModeRead);
    r.open();
    std::unique_ptr<DWFUnzippingInputStream> u(r.unzip("com.example/3d.w3d", ""));
    EXPECT_EQ(mesh.size(), u->available());
    EXPECT_TRUE(readStream(*u) == mesh);
    EXPECT_EQ(0u, u->available());
    unsigned char c;
    EXPECT_EQ(0u, u->read(&c, 1));
    EXPECT_EQ(0u, u->available());
}

TEST(ZipDescriptor, ReadingErrorsAndEntryKinds) {
    TempDir dir;
    const std::string path = dir.file("k.zip");
    ASSERT_EQ(0, writeArchive(path, {{"first.bin", bytesOf("first"), 8, 6, "pw"},
                                     {"plain.txt", bytesOf("plain")},
                                     {"stored.bin", bytesOf("stored secret"), 0, 0, "pw"}}));
    DWFZipFileDescriptor d(DWFFile(path.c_str()), DWFZipFileDescriptor::kModeRead);
    EXPECT_EQ(u"No archive open for unzipping", messageOf<DWFIOException>([&] { d.locate("plain.txt"); }));
    d.open();
    EXPECT_EQ(u"Zip archive already open for unzipping", messageOf<DWFIOException>([&] { d.open(); }));
    EXPECT_EQ(DWFZipFileDescriptor::kEntryKindUnknown, d.entryKind());
    EXPECT_FALSE(d.locate("missing"));
    // The kind is the located entry's, even when the first entry is encrypted.
    EXPECT_TRUE(d.locate("plain.txt"));
    EXPECT_EQ(DWFZipFileDescriptor::kEntryNotEncrypted, d.entryKind());
    EXPECT_TRUE(d.locate("stored.bin"));
    EXPECT_EQ(DWFZipFileDescriptor::kEntryEncrypted, d.entryKind());

    EXPECT_EQ(u"File not found in archive", messageOf<DWFIOException>([&] { d.unzip("missing", ""); }));
    EXPECT_EQ(u"Not implemented for all cases", messageOf<DWFNotImplementedException>([&] { d.size(); }));
    // One wrong password in 256 passes the header's check byte; the CRC then catches it.
    for (const char* name : {"first.bin", "stored.bin"}) {
        SCOPED_TRACE(name);
        int badPassword = 0;
        for (const char* pw : {"wrong", "px", "1234", "Secret!"}) {
            std::unique_ptr<DWFUnzippingInputStream> u(d.unzip(name, pw));
            try {
                readStream(*u, 64);
                ADD_FAILURE() << "read with a wrong password";
            } catch (const DWFInvalidPasswordException& e) {
                EXPECT_EQ(std::u16string(u"Bad password provided"), e.message());
                ++badPassword;
            } catch (const DWFIOException&) {
            }
        }
        EXPECT_GT(badPassword, 0);
    }
    std::unique_ptr<DWFUnzippingInputStream> u(d.unzip("stored.bin", "pw"));
    EXPECT_TRUE(readStream(*u, 5) == bytesOf("stored secret"));
    EXPECT_EQ(u"Seeking not permitted on this stream",
              messageOf<DWFNotImplementedException>([&] { u->seek(0, 0); }));
}

TEST(ZipDescriptor, CorruptEntryDataIsReportedAtItsLastByte) {
    TempDir dir;
    const std::string path = dir.file("crc.zip");
    std::string out;
    ASSERT_EQ(0, testsupport::runPython(
                     "import sys, zipfile\np = sys.argv[1]\n"
                     "z = zipfile.ZipFile(p, 'w', zipfile.ZIP_DEFLATED); z.writestr('a', b'abc' * 100); z.close()\n"
                     "b = bytearray(open(p, 'rb').read()); c = b.find(b'PK\\x01\\x02')\n"
                     "b[14] ^= 1; b[c + 16] ^= 1; open(p, 'wb').write(b)",
                     {path}, &out))
        << out;
    DWFZipFileDescriptor d(DWFFile(path.c_str()), DWFZipFileDescriptor::kModeRead);
    d.open();
    std::unique_ptr<DWFUnzippingInputStream> u(d.unzip("a", ""));
    EXPECT_EQ(u"Archived file failed its CRC check", messageOf<DWFIOException>([&] { readStream(*u); }));
}

// Deleting in either order, owned or observed: no use after free (the sanitizer checks).
TEST(ZipDescriptor, StreamAndDescriptorLifetimes) {
    TempDir dir;
    const std::string path = dir.file("l.zip");
    ASSERT_EQ(0, writeArchive(path, {{"a", bytesOf("alpha")}, {"b", bytesOf("beta")}}));
    auto openDescriptor = [&] {
        auto* d = new DWFZipFileDescriptor(DWFFile(path.c_str()), DWFZipFileDescriptor::kModeRead);
        d->open();
        return d;
    };
    {   // Owner: the stream deletes the descriptor.
        DWFZipFileDescriptor* d = openDescriptor();
        DWFUnzippingInputStream* u = d->unzip("a", "");
        u->attach(d, true);
        EXPECT_TRUE(readStream(*u) == bytesOf("alpha"));
        delete u;
    }
    {   // Observer, stream first.
        DWFZipFileDescriptor* d = openDescriptor();
        DWFUnzippingInputStream* u = d->unzip("a", "");
        u->attach(d, false);
        delete u;
        std::unique_ptr<DWFUnzippingInputStream> v(d->unzip("b", ""));
        EXPECT_TRUE(readStream(*v) == bytesOf("beta"));
        v.reset();
        delete d;
    }
    {   // Observer, descriptor first: the stream forgets it and its archive.
        DWFZipFileDescriptor* d = openDescriptor();
        DWFUnzippingInputStream* u = d->unzip("a", "");
        u->attach(d, false);
        delete d;
        unsigned char c;
        EXPECT_THROW(u->read(&c, 1), DWFIOException);
        delete u;
    }
}

// Entry streams never reach an archive that is gone: closing or deleting the descriptor
// first leaves each stream refusing with its own message, and deleting it stays safe.
TEST(ZipDescriptor, EntryStreamsOutlivingTheirArchiveRefuse) {
    TempDir dir;
    const std::string path = dir.file("o.zip");
    ASSERT_EQ(0, writeArchive(path, {{"a", bytesOf("alpha")}}));
    for (bool bDelete : {false, true}) {
        SCOPED_TRACE(bDelete ? "descriptor deleted" : "descriptor closed");
        {   // Writing: a stream in the middle of its entry.
            auto d = std::make_unique<DWFZipFileDescriptor>(DWFFile(dir.file("w.zip").c_str()), 6);
            d->open();
            std::unique_ptr<DWFZippingOutputStream> s(d->zip("e", "", true));
            s->write("12", 2);
            if (bDelete) d.reset(); else d->close();
            EXPECT_EQ(u"No file open for zipping", messageOf<DWFIOException>([&] { s->write("3", 1); }));
            s.reset();
        }
        {   // Reading: a stream as unzip hands it out, never attached.
            auto d = std::make_unique<DWFZipFileDescriptor>(DWFFile(path.c_str()),
                                                            DWFZipFileDescriptor::kModeRead);
            d->open();
            std::unique_ptr<DWFUnzippingInputStream> u(d->unzip("a", ""));
            unsigned char c = 0;
            EXPECT_EQ(1u, u->read(&c, 1));
            if (bDelete) d.reset(); else d->close();
            EXPECT_EQ(u"No file open for unzipping", messageOf<DWFIOException>([&] { u->read(&c, 1); }));
            EXPECT_EQ(u"No file open for unzipping", messageOf<DWFIOException>([&] { u->available(); }));
            u.reset();
        }
    }
    // The usual order still works: streams go first, then the descriptor.
    DWFZipFileDescriptor d(DWFFile(path.c_str()), DWFZipFileDescriptor::kModeRead);
    d.open();
    std::unique_ptr<DWFUnzippingInputStream> u(d.unzip("a", ""));
    EXPECT_TRUE(readStream(*u) == bytesOf("alpha"));
    u.reset();
    d.close();
}

// Entry streams share one archive handle: a stream whose entry was replaced refuses to
// touch the newer one.
TEST(ZipDescriptor, StaleEntryStreamsRefuse) {
    TempDir dir;
    const std::string path = dir.file("s.zip");
    {
        DWFZipFileDescriptor d(DWFFile(path.c_str()), 6);
        d.open();
        std::unique_ptr<DWFZippingOutputStream> s1(d.zip("one", "", true));
        s1->write("1", 1);
        std::unique_ptr<DWFZippingOutputStream> s2(d.zip("two", "", true));
        EXPECT_EQ(u"No file open for zipping", messageOf<DWFIOException>([&] { s1->write("x", 1); }));
        s1.reset();  // must not end "two"
        s2->write("22", 2);
        s2.reset();
        d.close();
    }
    std::string out;
    ASSERT_EQ(0, testsupport::runPython(
                     "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\nassert z.testzip() is None\n"
                     "print(z.read('one'), z.read('two'))",
                     {path}, &out))
        << out;
    EXPECT_EQ("b'1' b'22'\n", out);

    DWFZipFileDescriptor r(DWFFile(path.c_str()), DWFZipFileDescriptor::kModeRead);
    r.open();
    std::unique_ptr<DWFUnzippingInputStream> u1(r.unzip("one", ""));
    std::unique_ptr<DWFUnzippingInputStream> u2(r.unzip("two", ""));
    unsigned char buf[8];
    EXPECT_EQ(u"No file open for unzipping", messageOf<DWFIOException>([&] { u1->read(buf, 8); }));
    u1.reset();
    EXPECT_TRUE(readStream(*u2) == bytesOf("22"));
}

// A full disk while the archive is finished is an error, not a silently short package.
TEST(ZipDescriptor, CloseReportsWriteFailures) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "/dev/full not available";
    DWFZipFileDescriptor d(DWFFile("/dev/full"), 6);
    d.open();
    {
        std::unique_ptr<DWFZippingOutputStream> s(d.zip("a", "", true));
        s->write("abc", 3);
    }
    EXPECT_EQ(u"Failed to close zip archive", messageOf<DWFIOException>([&] { d.close(); }));
    // The destructor then has nothing left to close and stays silent.
}

namespace {

// A write-mode descriptor whose archive goes to a descriptor that fails after nFailAfter
// bytes, so that the entry streams meet writer failures.
class FailingWriteDescriptor : public DWFZipFileDescriptor {
public:
    explicit FailingWriteDescriptor(std::size_t nFailAfter)
        : DWFZipFileDescriptor(DWFFile("unused"), 6), _nFailAfter(nFailAfter) {}
    void open() override { _pWriter = zipOpenDescriptor(new CountingDescriptor(0, _nFailAfter), nullptr, 0); }

private:
    std::size_t _nFailAfter;
};

}  // namespace

// Every message of the descriptor and its streams, each from the smallest set-up that
// reaches it.
TEST(ZipDescriptor, MessagesOfEveryMisuseAndFailure) {
    TempDir dir;
    const std::string good = dir.file("g.zip");
    ASSERT_EQ(0, writeArchive(good, {{"a", bytesOf("alpha")}}));
    const std::string notZip = dir.file("n.zip");
    testsupport::writeFile(notZip, std::string(100, 'x'));
    const std::string badCounts = dir.file("b.zip");
    {
        Bytes b = testsupport::readFile(good);
        b[b.size() - 22 + 8] = 2;  // entries on this disk differ from the total
        testsupport::writeFile(badCounts, b);
    }
    const std::string badLocal = dir.file("l.zip");
    {
        Bytes b = testsupport::readFile(good);
        b[12 + 8] = 0;  // local method differs from the central one
        testsupport::writeFile(badLocal, b);
    }
    const std::string sizeLie = dir.file("s.zip");
    {
        // Uncompressed size raised in both headers: the deflate data ends early.
        Bytes b = testsupport::readFile(good);
        std::size_t c = 0;
        while (!(b[c] == 'P' && b[c + 1] == 'K' && b[c + 2] == 1 && b[c + 3] == 2)) ++c;
        b[12 + 22] = b[c + 24] = 200;
        testsupport::writeFile(sizeLie, b);
    }
    const std::string out = dir.file("w.zip");

    auto reader = [](const std::string& path) {
        return std::make_unique<DWFZipFileDescriptor>(DWFFile(path.c_str()), DWFZipFileDescriptor::kModeRead);
    };
    auto opened = [&](const std::string& path) {
        auto d = reader(path);
        d->open();
        return d;
    };
    unsigned char buf[64];
    struct Row {
        const char* what;
        std::function<void()> action;
        std::u16string message;
    } rows[] = {
        {"open a file that is no zip", [&] { reader(notZip)->open(); }, u"Failed to open zip archive for unzipping"},
        {"open a missing file", [&] { reader(dir.file("none.zip"))->open(); }, u"Failed to open zip archive for unzipping"},
        {"open twice for zipping",
         [&] {
             DWFZipFileDescriptor d(DWFFile(out.c_str()), 6);
             d.open();
             d.open();
         },
         u"Zip archive already open for zipping"},
        {"open for zipping in a missing folder",
         [&] { DWFZipFileDescriptor(DWFFile(dir.file("no/such/w.zip").c_str()), 6).open(); },
         u"Failed to open zip archive for zipping"},
        {"zip before open", [&] { DWFZipFileDescriptor(DWFFile(out.c_str()), 6).zip("a", "", true); },
         u"No archive open for zipping"},
        {"zip on a read archive", [&] { opened(good)->zip("a", "", true); }, u"No archive open for zipping"},
        {"unzip on a write archive",
         [&] {
             DWFZipFileDescriptor d(DWFFile(out.c_str()), 6);
             d.open();
             d.unzip("a", "");
         },
         u"No archive open for unzipping"},
        {"read before open", [&] { reader(good)->read(buf, 1); }, u"No archive open for unzipping"},
        {"seek before open", [&] { reader(good)->seek(0, 0); }, u"No archive open for unzipping"},
        {"entry whose local header disagrees", [&] { opened(badLocal)->unzip("a", ""); }, u"Failed to open archived file"},
        {"entry whose sizes lie",
         [&] {
             auto d = opened(sizeLie);
             std::unique_ptr<DWFUnzippingInputStream> u(d->unzip("a", ""));
             readStream(*u);
         },
         u"Internal zip library error occured"},
        {"bad level", [&] {
             DWFZipFileDescriptor d(DWFFile(out.c_str()), 6);
             d.open();
             d.zip("a", 42, "", true);
         },
         u"Failed to open new file in archive"},
        {"write failure inside an entry",
         [&] {
             FailingWriteDescriptor d(100);
             d.open();
             std::unique_ptr<DWFZippingOutputStream> s(d.zip("a", 0, "", true));
             const Bytes data = sampleBytes(200000);  // more than zlib keeps back
             s->write(data.data(), data.size());
         },
         u"Failed to deflate bytes"},
        {"unzipping stream never opened", [&] { DWFUnzippingInputStream(nullptr).available(); },
         u"No file open for unzipping"},
        {"unzipping stream without archive", [&] { DWFUnzippingInputStream(nullptr).open("a", ""); },
         u"No archive open for unzipping"},
        {"zipping stream without archive", [&] { DWFZippingOutputStream(nullptr, 6).open("a", "", true); },
         u"No archive open for zipping"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.message, messageOf<DWFIOException>(row.action));
    }
    // An inconsistent end record passes through as the reader raised it.
    EXPECT_EQ(u"Bad zip file", messageOf<DWFInvalidTypeException>([&] { reader(badCounts)->open(); }));
    // Writing and flushing are not for this descriptor.
    auto d = opened(good);
    EXPECT_EQ(u"Write operation not implemented for this descriptor",
              messageOf<DWFNotImplementedException>([&] { d->write("x", 1); }));
    EXPECT_EQ(u"Flush operation not implemented for this descriptor",
              messageOf<DWFNotImplementedException>([&] { d->flush(); }));
}

// The descriptor over a lent stream, its raw read and seek, and a second opening after a
// close, which keeps the index of the first.
TEST(ZipDescriptor, LentStreamRawAccessAndReopen) {
    TempDir dir;
    const std::string path = dir.file("r.dwf");
    const Bytes data = sampleBytes(5000, 2);
    ASSERT_EQ(0, writeArchive(path, {{"x/one.bin", data}, {"two.txt", bytesOf("two")}}));
    const Bytes file = testsupport::readFile(path);
    DWFBufferInputStream source(file.data(), file.size());
    DWFZipFileDescriptor d(&source);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        d.open();
        // No entry open: the seek moves the stream and reports -102.
        EXPECT_EQ(off_t(kUnzBadArgument), d.seek(0, 0));
        unsigned char head[12];
        ASSERT_EQ(12u, d.read(head, 12));
        EXPECT_EQ("(DWF V06.21)", std::string(head, head + 12));
        std::unique_ptr<DWFUnzippingInputStream> u(d.unzip("\\x\\one.bin", ""));
        unsigned char part[100];
        ASSERT_EQ(100u, u->read(part, 100));
        EXPECT_EQ(off_t(100), d.seek(1, 0));
        EXPECT_EQ(data.size() - 100, u->available());
        u.reset();
        EXPECT_TRUE(d.locate("two.txt"));
        d.close();
    }
}

