// kestrin-w3dinfo FILE: reads a W3D stream (the graphics of a 3D model section)
// and says what it holds: segments, include references, textures and the
// geometry records, with the count of the shells' triangles. A file that does not begin
// with the stream's version stamp is no stream, and is refused from its first bytes. Its
// messages name the file as given, shown as every line with outside text is
// (ostrel/TerminalText.h).
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/GeometryRecords.h"
#include "dwf/mirrax/Opcodes.h"
#include "dwf/mirrax/PrimitiveRecords.h"
#include "dwf/mirrax/SegmentRecords.h"
#include "dwf/mirrax/Shell.h"
#include "dwf/mirrax/TextureRecords.h"
#include "ostrel/TerminalText.h"
#include "ostrel/posix/RegularFile.h"

namespace {

// How every W3D stream begins: the comment record (';') that stamps its version, "; HSF V".
// Zeros or any other file hold no records to count, however large they are.
const char kStreamStamp[] = ";; HSF V";
constexpr std::size_t kStreamStampLength = sizeof kStreamStamp - 1;

struct Counts {
    long segments = 0, includes = 0, textures = 0, shells = 0, triangles = 0;
    long polylines = 0, circles = 0, spheres = 0;
};

// A table handler that counts the records it reads.
template <class Base>
class Counted : public Base {
public:
    template <class... Args>
    Counted(long* counter, Args... args) : Base(args...), _counter(counter) {}
    StreamStatus Execute(BStreamFileToolkit& tk) override {
        ++*_counter;
        return Base::Execute(tk);
    }

private:
    long* _counter;
};

// Triangles a face list holds: n - 2 for each strip or face of n corners (a face a
// fan from its first corner), those with a repeated corner included.
long triangles(const TK_Shell& shell) {
    const int* list = shell.GetFaceList();
    const int length = shell.GetFaceListLength();
    long count = 0;
    for (int at = 0; at < length;) {
        const int n = std::abs(list[at]);
        if (at + n >= length) break;
        if (list[at] >= 3) count += n - 2;
        at += n + 1;
    }
    return count;
}

class CountedShell : public TK_Shell {
public:
    explicit CountedShell(Counts* counts) : _counts(counts) {}
    StreamStatus Execute(BStreamFileToolkit& tk) override {
        ++_counts->shells;
        _counts->triangles += triangles(*this);
        return TK_Shell::Execute(tk);
    }

private:
    Counts* _counts;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        Ostrel::WriteTerminalLine(stderr, {"usage: kestrin-w3dinfo FILE.w3d"});
        return 2;
    }
    // Only a regular file, and only as far as its size: a device or a kernel file that says
    // it holds nothing could give bytes without end. The parser takes an int's worth at most.
    const Ostrel::DWFRegularFile file = Ostrel::OpenRegularFile(argv[1]);
    std::string why = file.zReason;
    bool stamped = true;
    if (file.hFile >= 0) {
        // The stamp first, within the file's size: a file of gigabytes of zeros is refused
        // from its first bytes.
        char stamp[kStreamStampLength];
        const std::size_t want = std::min<std::size_t>(sizeof stamp, static_cast<std::size_t>(file.oInfo.st_size));
        const ssize_t got = ::pread(file.hFile, stamp, want, 0);
        if (got < 0) why = std::strerror(errno);
        stamped = got == static_cast<ssize_t>(sizeof stamp) && std::memcmp(stamp, kStreamStamp, sizeof stamp) == 0;
        if (why.empty() && want < sizeof stamp) {
            // Shorter than the stamp by its size: a kernel file whose size says nothing gives more.
            char probe[8];
            if (::pread(file.hFile, probe, sizeof probe, static_cast<off_t>(want)) > 0) {
                why = "it gives more bytes than its size says";
            }
        }
        if (why.empty() && stamped && file.oInfo.st_size > INT_MAX) {
            why = "it is larger than a W3D stream this tool reads (" + std::to_string(INT_MAX) + " bytes)";
        }
    }
    const auto cannotRead = [&argv](const std::string& reason) {
        Ostrel::WriteTerminalLine(stderr, {"kestrin-w3dinfo: cannot read ", argv[1], ": ", reason});
        return 2;
    };
    const auto incomplete = [&argv]() {
        Ostrel::WriteTerminalLine(stderr, {"kestrin-w3dinfo: ", argv[1], " is not a complete W3D stream"});
        return 1;
    };
    struct Closer {
        int fd;
        ~Closer() {
            if (fd >= 0) ::close(fd);
        }
    } closer{file.hFile};
    if (file.hFile < 0 || !why.empty()) return cannotRead(why);
    if (!stamped) return incomplete();

    Counts counts;
    BStreamFileToolkit tk;
    tk.SetOpcodeHandler(TKE_Open_Segment, new Counted<TK_Open_Segment>(&counts.segments));
    tk.SetOpcodeHandler(TKE_Include_Segment,
                        new Counted<TK_Referenced_Segment>(&counts.includes, TKE_Include_Segment));
    tk.SetOpcodeHandler(TKE_Texture, new Counted<TK_Texture>(&counts.textures));
    tk.SetOpcodeHandler(TKE_Polyline, new Counted<TK_Polypoint>(&counts.polylines, TKE_Polyline));
    tk.SetOpcodeHandler(TKE_Circle, new Counted<TK_Circle>(&counts.circles, TKE_Circle));
    tk.SetOpcodeHandler(TKE_Sphere, new Counted<TK_Sphere>(&counts.spheres));
    tk.SetOpcodeHandler(TKE_Shell, new CountedShell(&counts));
    // Parsed as it is read, a block at a time: what the stream holds decides how much of the
    // file is read, and a stream that ends leaves what follows it unread.
    const std::size_t size = static_cast<std::size_t>(file.oInfo.st_size);
    std::vector<char> block(std::size_t{1} << 16);
    StreamStatus status = StreamStatus::Pending;
    for (std::size_t done = 0; done < size && status == StreamStatus::Pending;) {
        const std::size_t want = std::min(block.size(), size - done);
        std::size_t got = 0;
        if (const int error = Ostrel::ReadFully(file.hFile, block.data(), want, got)) {
            return cannotRead(std::strerror(error));
        }
        if (got < want) return cannotRead("it ended before its size");
        done += got;
        status = tk.ParseChunk(block.data(), static_cast<int>(got));
    }
    if (status == StreamStatus::Pending) {
        bool more = false;
        if (const int error = Ostrel::ReadsMore(file.hFile, more)) return cannotRead(std::strerror(error));
        if (more) return cannotRead("it gives more bytes than its size says");
    }
    if (status != StreamStatus::Complete) return incomplete();
    std::printf("segments: %ld\ninclude references: %ld\ntextures: %ld\n", counts.segments,
                counts.includes, counts.textures);
    std::printf("shells: %ld\ntriangles: %ld\n", counts.shells, counts.triangles);
    std::printf("polylines: %ld\ncircles: %ld\nspheres: %ld\n", counts.polylines, counts.circles,
                counts.spheres);
    return 0;
}
