#pragma once
// Shared part of every fuzz target. A target is one .cpp file in this folder that includes
// this header, defines LLVMFuzzerTestOneInput and defines FuzzSeeds, the seed inputs made
// by the project's own writers. Run with KESTRIN_FUZZ_SEED_DIR set, a target writes its
// seeds into that folder and exits instead of fuzzing (scripts/fuzz.sh does this first).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// The seed inputs of this target.
std::vector<std::string> FuzzSeeds();

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* zFolder = std::getenv("KESTRIN_FUZZ_SEED_DIR");
    if (zFolder == nullptr || *zFolder == 0) return 0;
    std::vector<std::string> oSeeds = FuzzSeeds();
    for (std::size_t i = 0; i < oSeeds.size(); ++i) {
        std::string sPath = std::string(zFolder) + "/seed-" + std::to_string(i);
        std::FILE* pFile = std::fopen(sPath.c_str(), "wb");
        if (pFile == nullptr) {
            std::perror(sPath.c_str());
            std::exit(1);
        }
        std::fwrite(oSeeds[i].data(), 1, oSeeds[i].size(), pFile);
        std::fclose(pFile);
    }
    std::printf("%zu seeds written to %s\n", oSeeds.size(), zFolder);
    std::exit(0);
}

namespace fuzzsupport {

// Takes bytes off the front of the input to choose options, leaving the rest as payload.
class Input {
public:
    Input(const std::uint8_t* pData, std::size_t nSize) : _p(pData), _n(nSize) {}
    // The next byte, or 0 when none is left.
    std::uint8_t byte() {
        if (_n == 0) return 0;
        --_n;
        return *_p++;
    }
    const std::uint8_t* data() const { return _p; }
    std::size_t size() const { return _n; }

private:
    const std::uint8_t* _p;
    std::size_t _n;
};

}  // namespace fuzzsupport
