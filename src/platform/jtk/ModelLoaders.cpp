#include <unistd.h>

#include <cerrno>
#include <cstring>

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
    std::vector<unsigned char> bytes;
    // Room for the whole file at once: growing by doubling would hold up to twice its size.
    if (file.oInfo.st_size > 0) bytes.reserve(static_cast<std::size_t>(file.oInfo.st_size));
    unsigned char block[65536];
    for (;;) {
        const ssize_t got = ::read(file.hFile, block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw ModelError("cannot read '" + name + "': " + std::strerror(errno));
        if (got == 0) break;
        bytes.insert(bytes.end(), block, block + got);
    }
    return bytes;
}

std::vector<unsigned char> readModelFile(const std::string& path) { return readModelFile(path, path); }

}  // namespace jtk
