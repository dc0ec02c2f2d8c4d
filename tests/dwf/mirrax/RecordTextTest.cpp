#include <gtest/gtest.h>

#include <string>

#include "dwf/mirrax/CameraRecords.h"
#include "dwf/mirrax/ImageRecords.h"
#include "dwf/mirrax/MatrixRecords.h"
#include "dwf/mirrax/TextureRecords.h"

namespace {

// A handler given (part of) its own text must copy it before freeing the old buffer;
// the address sanitizer reports the read otherwise.
template <typename Handler>
void expectOwnTextAccepted(Handler& h, const char* (*name)(const Handler&)) {
    ASSERT_TRUE(h.SetName("segment-name"));
    ASSERT_TRUE(h.SetName(name(h)));
    EXPECT_STREQ(name(h), "segment-name");
    ASSERT_TRUE(h.SetName(name(h) + 8));
    EXPECT_STREQ(name(h), "name");
}

TEST(TkRecordText, HandlersMayBeGivenTheirOwnText) {
    {
        TK_Named named(TKE_Line_Pattern);
        expectOwnTextAccepted<TK_Named>(named, [](const TK_Named& h) -> const char* { return h.Name; });
    }
    {
        TK_Camera camera(TKE_View);
        expectOwnTextAccepted<TK_Camera>(camera, [](const TK_Camera& h) { return h.GetName(); });
    }
    {
        TK_Image image;
        expectOwnTextAccepted<TK_Image>(image, [](const TK_Image& h) { return h.GetName(); });
    }
    {
        TK_Texture texture;
        expectOwnTextAccepted<TK_Texture>(texture, [](const TK_Texture& h) -> const char* { return h.Name; });
    }
}

}  // namespace
