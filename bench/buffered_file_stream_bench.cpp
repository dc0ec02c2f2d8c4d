// Many small writes into a temporary file through the write-behind buffer, next to the same
// writes sent straight to the file descriptor and through stdio, measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "ostrel/BufferOutputStream.h"
#include "ostrel/TempFile.h"

using namespace Ostrel;

namespace {

// Pieces of 1 to 40 bytes, about 4 MiB in all: the sizes of XML names, quotes and values.
const std::vector<std::string>& Pieces() {
    static std::vector<std::string> pieces = [] {
        std::vector<std::string> list;
        size_t nTotal = 0;
        for (unsigned i = 0; nTotal < 4u * 1024 * 1024; ++i) {
            list.emplace_back(1 + (i * 7919u) % 40, static_cast<char>('a' + i % 26));
            nTotal += list.back().size();
        }
        return list;
    }();
    return pieces;
}

int64_t TotalBytes() {
    int64_t n = 0;
    for (const std::string& piece : Pieces()) n += static_cast<int64_t>(piece.size());
    return n;
}

void BM_WriteBehindIntoTempFile(benchmark::State& state) {
    const std::vector<std::string>& pieces = Pieces();
    for (auto _ : state) {
        std::unique_ptr<DWFTempFile> file(DWFTempFile::Create(DWFString("bench_"), true));
        DWFBufferOutputStream buffered(&file->getOutputStream(), false, 16384);
        for (const std::string& piece : pieces) buffered.write(piece.data(), piece.size());
        buffered.flush();
    }
    state.SetBytesProcessed(state.iterations() * TotalBytes());
}

// Reference: one system call per piece, what the file stream would cost without the buffer.
void BM_ReferenceWritePerPiece(benchmark::State& state) {
    const std::vector<std::string>& pieces = Pieces();
    const char* zFolder = std::getenv("TMPDIR");
    std::string pattern = std::string(zFolder && *zFolder ? zFolder : "/tmp") + "/bench_refXXXXXX";
    for (auto _ : state) {
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        int fd = ::mkstemp(name.data());
        if (fd < 0) {
            state.SkipWithError("mkstemp failed");
            return;
        }
        for (const std::string& piece : pieces) {
            if (::write(fd, piece.data(), piece.size()) < 0) break;
        }
        ::close(fd);
        ::unlink(name.data());
    }
    state.SetBytesProcessed(state.iterations() * TotalBytes());
}

// Reference: the C library's own buffering of the same pieces.
void BM_ReferenceStdioBuffered(benchmark::State& state) {
    const std::vector<std::string>& pieces = Pieces();
    for (auto _ : state) {
        FILE* pFile = std::tmpfile();
        if (pFile == nullptr) {
            state.SkipWithError("tmpfile failed");
            return;
        }
        for (const std::string& piece : pieces) std::fwrite(piece.data(), 1, piece.size(), pFile);
        std::fflush(pFile);
        std::fclose(pFile);
    }
    state.SetBytesProcessed(state.iterations() * TotalBytes());
}

}  // namespace

BENCHMARK(BM_WriteBehindIntoTempFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceWritePerPiece)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceStdioBuffered)->Unit(benchmark::kMillisecond);
