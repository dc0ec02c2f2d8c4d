#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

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

std::vector<unsigned char> readModelFile(const std::string& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                         &std::fclose);
    if (!file) {
        throw ModelError("cannot open '" + path + "': " + std::strerror(errno));
    }
    std::vector<unsigned char> bytes;
    // Room for the whole file at once: growing by doubling would hold up to twice its size.
    struct stat info;
    if (::fstat(::fileno(file.get()), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        bytes.reserve(static_cast<std::size_t>(info.st_size));
    }
    unsigned char block[65536];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, file.get())) > 0) {
        bytes.insert(bytes.end(), block, block + got);
    }
    if (std::ferror(file.get())) {
        throw ModelError("cannot read '" + path + "'");
    }
    return bytes;
}

}  // namespace jtk
