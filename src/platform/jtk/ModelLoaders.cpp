#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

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

void ModelSource::read(std::size_t offset, std::size_t length, unsigned char* into) const {
    if (offset > _size || length > _size - offset) {
        // Loaders check what the structure names against the size first; this is the last guard.
        throw ModelReadError("bytes " + std::to_string(offset) + " to " + std::to_string(offset + length) +
                         " lie outside the " + std::to_string(_size) + " bytes of the file");
    }
    if (length > 0) readWithin(offset, length, into);
}

void ModelBytes::readWithin(std::size_t offset, std::size_t length, unsigned char* into) const {
    std::memcpy(into, _data + offset, length);
}

Model loadModel(const ModelSource& source, const LoadProgress& progress, const PlacementCheck& placements) {
    unsigned char head[kRecognisedBytes];
    const std::size_t known = std::min(source.size(), kRecognisedBytes);
    source.read(0, known, head);
    const ModelLoader* loader = findModelLoader(head, known);
    if (loader == nullptr) {
        throw ModelError("not a model file of any known format");
    }
    const LoadProgress goOn = [](int) { return true; };
    const PlacementCheck takeAll = [](double) { return true; };
    Model model = loader->load(source, progress ? progress : goOn, placements ? placements : takeAll);
    validateModel(model);
    return model;
}

Model loadModel(const unsigned char* data, std::size_t size, const LoadProgress& progress,
                const PlacementCheck& placements) {
    return loadModel(ModelBytes(data, size), progress, placements);
}

namespace {

ModelReadError cannotRead(const std::string& name, const std::string& why) {
    return ModelReadError("cannot read '" + name + "': " + why);
}

ModelReadError endedEarly(const std::string& name, std::size_t got, std::size_t size) {
    return cannotRead(name, "it ended after " + std::to_string(got) + " of the " + std::to_string(size) +
                                " bytes its size says (it shrank while it was read)");
}

}  // namespace

ModelFile::ModelFile(int fd, bool owned, std::size_t size, std::string name, std::vector<unsigned char> head)
    : ModelSource(size), _fd(fd), _owned(owned), _name(std::move(name)), _head(std::move(head)) {}

ModelFile::ModelFile(ModelFile&& other) noexcept
    : ModelSource(other), _fd(other._fd), _owned(other._owned), _name(std::move(other._name)),
      _head(std::move(other._head)) {
    other._owned = false;
}

ModelFile::~ModelFile() {
    if (_owned) ::close(_fd);
}

void ModelFile::readWithin(std::size_t offset, std::size_t length, unsigned char* into) const {
    if (offset + length <= _head.size()) {
        std::memcpy(into, _head.data() + offset, length);
        return;
    }
    // By offset: the descriptor's own position is left alone, and each load reads the same bytes.
    std::size_t got = 0;
    while (got < length) {
        const ssize_t n = ::pread(_fd, into + got, length - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw cannotRead(_name, std::strerror(errno));
        if (n == 0) {
            // The file ends before the bytes asked for: where, as far as its status now says.
            std::size_t end = offset + got;
            struct stat now {};
            if (::fstat(_fd, &now) == 0 && now.st_size >= 0 && static_cast<std::uint64_t>(now.st_size) < end) {
                end = static_cast<std::size_t>(now.st_size);
            }
            throw endedEarly(_name, end, size());
        }
        got += static_cast<std::size_t>(n);
    }
}

ModelFile openModelFile(int fd, std::uint64_t size, const std::string& name) {
    const auto readError = [&](int error) { return cannotRead(name, std::strerror(error)); };
    const auto givesMore = [&]() {
        return cannotRead(name, "it gives more bytes than its size of " + std::to_string(size) +
                                    " says (it grew while it was read, or it is a kernel file whose size says nothing)");
    };
    if (size > std::numeric_limits<std::size_t>::max() ||
        size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        throw cannotRead(name, "it is larger than this system can read");
    }
    const std::size_t total = static_cast<std::size_t>(size);
    bool more = false;
    // The first bytes alone decide whether any loader takes the file: one that none takes is
    // refused before anything else of it is read, however large it says it is.
    const std::size_t head = std::min(total, kRecognisedBytes);
    std::vector<unsigned char> bytes(head);
    std::size_t got = 0;
    if (const int error = Ostrel::ReadFully(fd, bytes.data(), head, got)) throw readError(error);
    if (got < head) throw endedEarly(name, got, total);
    if (head == total) {
        // All of it per its size: a loader may look at every byte, so none may follow.
        if (const int error = Ostrel::ReadsMore(fd, more)) throw readError(error);
        if (more) throw givesMore();
    }
    const ModelLoader* loader = findModelLoader(bytes.data(), head);
    if (loader == nullptr) throw ModelError("not a model file of any known format");
    if (head < total) {
        // Nothing past the size: a file that gives more grew after its size was taken.
        unsigned char probe[kRecognisedBytes];
        for (;;) {
            const ssize_t n = ::pread(fd, probe, sizeof probe, static_cast<off_t>(total));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw readError(errno);
            if (n > 0) throw givesMore();
            break;
        }
    }
    ModelFile file(fd, false, total, name, std::move(bytes));
    file.setBoundBytes(loader->boundBytes(file));
    return file;
}

ModelFile openModelFile(const std::string& path, const std::string& name) {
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
        ~Closer() {
            if (fd >= 0) ::close(fd);
        }
    } closer{file.hFile};
    ModelFile opened = openModelFile(file.hFile, static_cast<std::uint64_t>(file.oInfo.st_size), name);
    opened._owned = true;
    closer.fd = -1;
    return opened;
}

ModelFile openModelFile(const std::string& path) { return openModelFile(path, path); }

}  // namespace jtk
