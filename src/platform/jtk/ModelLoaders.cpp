#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>

#include "ostrel/posix/RegularFile.h"
#include "platform/jtk/ModelLoader.h"
#include "platform/jtk/TextModel.h"
#include "platform/jtk/jt/JtLoader.h"

namespace jtk {

const std::vector<const ModelLoader*>& modelLoaders() {
    // One instance of each loader, asked in this order.
    static const TextModelLoader textLoader;
    static const JtModelLoader jtLoader;
    static const std::vector<const ModelLoader*> loaders{&textLoader, &jtLoader};
    return loaders;
}

const ModelLoader* findModelLoader(const unsigned char* data, std::size_t size) {
    for (const ModelLoader* loader : modelLoaders()) {
        if (loader->recognises(data, size)) {
            return loader;
        }
    }
    return nullptr;
}

Model loadModel(const unsigned char* data, std::size_t size, const LoadProgress& progress,
                const PlacementCheck& placements) {
    const ModelLoader* loader = findModelLoader(data, size);
    if (loader == nullptr) {
        throw ModelError("not a model file of any known format");
    }
    const LoadProgress goOn = [](int) { return true; };
    const PlacementCheck takeAll = [](double) { return true; };
    Model model = loader->load(data, size, progress ? progress : goOn, placements ? placements : takeAll);
    validateModel(model);
    return model;
}

std::vector<unsigned char> readModelFile(int fd, std::uint64_t size, const std::string& name) {
    const auto cannotRead = [&name](const std::string& why) {
        return ModelError("cannot read '" + name + "': " + why);
    };
    const auto readError = [&](int error) { return cannotRead(std::strerror(error)); };
    const auto givesMore = [&]() {
        return cannotRead("it gives more bytes than its size of " + std::to_string(size) +
                          " says (it grew while it was read, or it is a kernel file whose size says nothing)");
    };
    const auto endedEarly = [&](std::size_t got) {
        return cannotRead("it ended after " + std::to_string(got) + " of the " + std::to_string(size) +
                          " bytes its size says (it shrank while it was read)");
    };
    if (size > std::numeric_limits<std::size_t>::max()) throw cannotRead("it is larger than memory can hold");
    const std::size_t total = static_cast<std::size_t>(size);
    bool more = false;
    // The first bytes alone decide whether any loader takes the file: one that none takes is
    // refused before the rest of it is read, however large it says it is.
    const std::size_t head = std::min(total, kRecognisedBytes);
    std::vector<unsigned char> bytes(head);
    std::size_t got = 0;
    if (const int error = Ostrel::ReadFully(fd, bytes.data(), head, got)) throw readError(error);
    if (got < head) throw endedEarly(got);
    if (head == total) {
        // All of it per its size: a loader may look at every byte, so none may follow.
        if (const int error = Ostrel::ReadsMore(fd, more)) throw readError(error);
        if (more) throw givesMore();
    }
    if (findModelLoader(bytes.data(), head) == nullptr) throw ModelError("not a model file of any known format");
    if (head == total) return bytes;
    // Room for the whole file at once (growing by doubling would hold up to twice its size),
    // filled block by block: only what was read is ever touched.
    bytes.reserve(total);
    constexpr std::size_t kBlock = std::size_t{1} << 20;
    while (bytes.size() < total) {
        const std::size_t done = bytes.size();
        const std::size_t block = std::min(kBlock, total - done);
        bytes.resize(done + block);
        const int error = Ostrel::ReadFully(fd, bytes.data() + done, block, got);
        if (error != 0) throw readError(error);
        if (got < block) throw endedEarly(done + got);
    }
    if (const int error = Ostrel::ReadsMore(fd, more)) throw readError(error);
    if (more) throw givesMore();
    return bytes;
}

std::vector<unsigned char> readModelFile(const std::string& path, const std::string& name) {
    // Only a regular file is read, and opening one never waits nor acts on what it is:
    // a FIFO or a device in its place could block the load or never end.
    const Ostrel::DWFRegularFile file = Ostrel::OpenRegularFile(path);
    if (file.hFile < 0) {
        const std::string why =
            file.bNotRegular ? "it is " + std::string(Ostrel::FileKind(file.oInfo.st_mode)) + ", not a regular file"
                             : file.zReason;
        throw ModelError("cannot open '" + name + "': " + why);
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{file.hFile};
    return readModelFile(file.hFile, static_cast<std::uint64_t>(file.oInfo.st_size), name);
}

std::vector<unsigned char> readModelFile(const std::string& path) { return readModelFile(path, path); }

}  // namespace jtk
