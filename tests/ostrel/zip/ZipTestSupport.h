#pragma once
// Helpers shared by the zip tests: descriptors that fail or pretend to be large, and
// one-call readers and writers.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ostrel/Exception.h"
#include "ostrel/FileDescriptor.h"
#include "ostrel/zip/ZipArchiveReader.h"
#include "ostrel/zip/ZipArchiveWriter.h"
#include "ostrel/zip/ZipCryptKeys.h"

namespace ziptest {

using Bytes = std::vector<unsigned char>;

inline Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Deterministic, compressible but not trivial content.
inline Bytes sampleBytes(std::size_t n, unsigned seed = 1) {
    Bytes b(n);
    uint32_t x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = static_cast<unsigned char>((i % 7 == 0) ? (x >> 16) : ('a' + (i / 13) % 26));
    }
    return b;
}

// Keeps nothing, counts positions from nBase, and throws "File write error" once more than
// nFailAfter bytes have been written (never when nFailAfter is SIZE_MAX).
class CountingDescriptor : public Ostrel::DWFFileDescriptor {
public:
    explicit CountingDescriptor(uint64_t nBase = 0, std::size_t nFailAfter = SIZE_MAX)
        : DWFFileDescriptor(Ostrel::DWFFile()), _nPosition(nBase), _nEnd(nBase),
          _nFailAfter(nFailAfter) {}
    void open() override {}
    void close() override {}
    size_t size() override { return 0; }
    off_t seek(int eOrigin, off_t nOffset) override {
        off_t nOld = static_cast<off_t>(_nPosition);
        if (eOrigin == 0) _nPosition = static_cast<uint64_t>(nOffset);
        else if (eOrigin == 1) _nPosition = static_cast<uint64_t>(nOld + nOffset);
        else _nPosition = static_cast<uint64_t>(static_cast<off_t>(_nEnd) + nOffset);
        return nOld;
    }
    size_t write(const void*, size_t n) override {
        if (_nFailAfter != SIZE_MAX && _nWritten + n > _nFailAfter) {
            OSTREL_THROW(Ostrel::DWFIOException, u"File write error", "ziptest::write");
        }
        _nWritten += n;
        _nPosition += n;
        if (_nPosition > _nEnd) _nEnd = _nPosition;
        return n;
    }
    void flush() override {}

private:
    uint64_t _nPosition;
    uint64_t _nEnd;
    std::size_t _nFailAfter;
    std::size_t _nWritten = 0;
};

struct TestEntry {
    TestEntry(std::string n, Bytes d, int m = Ostrel::kZipMethodDeflated, int l = 6,
              std::string pw = "", bool marker = false)
        : name(std::move(n)), data(std::move(d)), method(m), level(l), password(std::move(pw)),
          packageMarker(marker) {}
    std::string name;
    Bytes data;
    int method;
    int level;
    std::string password;
    bool packageMarker;
};

// Writes an archive behind the package version header (bHeader) or with no leading bytes;
// returns the first non-zero result.
inline int writeArchive(const std::string& path, const std::vector<TestEntry>& entries,
                        bool bHeader = true) {
    Ostrel::ZipArchiveWriter* w = bHeader ? Ostrel::zipOpenWithHeader(path.c_str(), 6, 21)
                                          : Ostrel::zipOpenFile(path.c_str(), nullptr, 0);
    if (!w) return -999;
    int rc = 0;
    for (const auto& e : entries) {
        rc = Ostrel::zipBeginEntry(w, e.name.c_str(), e.packageMarker ? Ostrel::kZipPackageMarker : nullptr,
                                   e.packageMarker ? 4 : 0, "", e.method, e.level,
                                   e.password.c_str());
        if (rc == 0 && !e.data.empty()) rc = Ostrel::zipWriteEntry(w, e.data.data(), e.data.size());
        if (rc == 0) rc = Ostrel::zipEndEntry(w);
        if (rc != 0) break;
    }
    int rcClose = Ostrel::zipCloseArchive(w);
    return rc != 0 ? rc : rcClose;
}

// Reads the named entry whole through the procedural reader; rc gets the first failure.
inline Bytes readEntry(Ostrel::ZipArchiveReader* r, const std::string& name, int& rc,
                       const std::string& password = "", int caseMode = 1) {
    Bytes out;
    rc = Ostrel::unzFindEntry(r, name.c_str(), caseMode);
    if (rc != 0) return out;
    rc = Ostrel::unzOpenEntry(r, password.c_str(), name.c_str());
    if (rc != 0) return out;
    unsigned char buf[1000];
    for (;;) {
        int n = Ostrel::unzReadEntry(r, buf, sizeof buf);
        if (n < 0) {
            rc = n;
            Ostrel::unzCloseEntry(r);
            return out;
        }
        if (n == 0) break;
        out.insert(out.end(), buf, buf + n);
    }
    rc = Ostrel::unzCloseEntry(r);
    return out;
}

// Reads the named entry with several wrong passwords. The header's check byte lets one
// wrong password in 256 through, and then only the CRC notices; so every try must fail
// with a bad password or a CRC error, and at least one with a bad password. Returns -106
// when that holds, else the first unexpected result.
inline int wrongPasswordResult(Ostrel::ZipArchiveReader* r, const std::string& name) {
    int badPassword = 0;
    for (const char* pw : {"wrong", "px", "1234", "Secret!"}) {
        int rc = 0;
        readEntry(r, name, rc, pw);
        if (rc == Ostrel::kUnzBadPassword) {
            ++badPassword;
        } else if (rc != Ostrel::kUnzCrcError) {
            return rc;
        }
    }
    return badPassword > 0 ? Ostrel::kUnzBadPassword : Ostrel::kUnzCrcError;
}

}  // namespace ziptest
