#pragma once
// A small paged content and its archive, standing in for the property content: a default
// empty content, a copy that keeps the text but not the flags or owners, and a flat image.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ostrel/Exception.h"
#include "ostrel/paging/InputAdapter.h"
#include "ostrel/paging/OutputAdapter.h"
#include "ostrel/paging/Proxy.h"

namespace pagingtest {

struct Content {
    std::string sText;
    std::uint32_t nFlags = 0;
    std::vector<int> oOwners;

    Content() = default;
    // Like the property content: owners are not copied and the flag word starts at 0.
    Content(const Content& rOther) : sText(rOther.sText), nFlags(0) {}
    Content& operator=(const Content&) = delete;
};

// Image: flags (4 bytes), owner count (4 bytes), owners (4 bytes each), then the text.
struct Archive {
    std::uint32_t save(Ostrel::DWFOutputAdapter& rAdapter, const Content& rContent,
                       std::uint32_t nKey) {
        std::vector<unsigned char> oBytes;
        auto put = [&oBytes](std::uint32_t n) {
            for (int i = 0; i < 4; ++i)
                oBytes.push_back(static_cast<unsigned char>(n >> (8 * i)));
        };
        put(rContent.nFlags);
        put(static_cast<std::uint32_t>(rContent.oOwners.size()));
        for (int nOwner : rContent.oOwners)
            put(static_cast<std::uint32_t>(nOwner));
        oBytes.insert(oBytes.end(), rContent.sText.begin(), rContent.sText.end());
        return rAdapter.save(oBytes.data(), oBytes.size(), nKey);
    }

    void load(Ostrel::DWFInputAdapter& rAdapter, std::uint32_t nKey, Content& rContent) {
        std::vector<unsigned char> oBytes;
        rAdapter.load(nKey, oBytes);
        if (oBytes.size() < 8) {
            OSTREL_THROW(Ostrel::DWFUnexpectedException,
                          u"The Adapter returned invalid data, data source may be damaged",
                          "pagingtest::Archive::load");
        }
        std::size_t nAt = 0;
        auto get = [&]() {
            std::uint32_t n = 0;
            for (int i = 0; i < 4; ++i)
                n |= std::uint32_t(oBytes[nAt++]) << (8 * i);
            return n;
        };
        rContent.nFlags = get();
        std::uint32_t nOwners = get();
        for (std::uint32_t i = 0; i < nOwners; ++i)
            rContent.oOwners.push_back(int(get()));
        rContent.sText.assign(oBytes.begin() + nAt, oBytes.end());
    }
};

typedef Ostrel::DWFProxy<Content, Ostrel::DWFProxyAllocator<Content>, Archive>::tInfoHolderImp
    Holder;

}  // namespace pagingtest
