#pragma once
// The host of the web addresses that package documents name.

namespace Parvane {

// Schema locations and viewer pages written into package documents sit on this host. The
// documents only name the addresses; nothing is ever fetched from them. A neutral placeholder
// until a deployment settles the real host.
struct DWFWebHost {
    // Scheme and host, without a trailing slash.
    static constexpr const char* kAddress = "https://schemas.kestrin.invalid";
};

}  // namespace Parvane
