/*
 * Checks that the text and array setters of several record handlers still work when they are
 * handed memory the handler already owns. Each case stores a name, then passes back the handler's
 * own current pointer and a pointer eight characters into it. A setter that freed its buffer
 * before copying would read freed memory, which the address sanitizer build reports; the string
 * checks catch a wrong copy. The user-index case does the same with overlapping integer arrays.
 */
#include <gtest/gtest.h>

#include <string>

#include "dwf/mirrax/CameraRecords.h"
#include "dwf/mirrax/ControlRecords.h"
#include "dwf/mirrax/ImageRecords.h"
#include "dwf/mirrax/MatrixRecords.h"
#include "dwf/mirrax/SegmentRecords.h"
#include "dwf/mirrax/TextureRecords.h"
#include "dwf/mirrax/UserOptionRecords.h"
#include "dwf/mirrax/W3DImage.h"

namespace {

// A handler given (part of) its own text must copy it before freeing the old buffer;
// the address sanitizer reports the read otherwise.
template <typename Handler>
void expectOwnTextAccepted(Handler& h, const char* (*name)(const Handler&)) {
    // Stores a heap copy first, so that the next two calls hand back memory the handler itself
    // allocated.
    ASSERT_TRUE(h.SetName("segment-name"));
    ASSERT_TRUE(h.SetName(name(h)));
    EXPECT_STREQ(name(h), "segment-name");
    // "segment-" is eight characters, so name(h) + 8 points at the "name" suffix inside the buffer
    // that is about to be replaced.
    ASSERT_TRUE(h.SetName(name(h) + 8));
    EXPECT_STREQ(name(h), "name");
}

// The same for setters that report nothing.
template <typename Handler, typename Set>
void expectOwnTextKept(Handler& h, Set set, const char* (*name)(const Handler&)) {
    set(h, "segment-name");
    set(h, name(h));
    EXPECT_STREQ(name(h), "segment-name");
    set(h, name(h) + 8);
    EXPECT_STREQ(name(h), "name");
}

TEST(TkRecordText, HandlersMayBeGivenTheirOwnText) {
    {
        TK_Named named(TKE_Line_Pattern);
        // The template argument is spelled out because a lambda does not deduce as a function
        // pointer; once Handler is fixed, the captureless lambda converts to one.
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
        W3D_Image image;
        expectOwnTextKept<W3D_Image>(
            image, [](W3D_Image& h, const char* t) { h.SetName(t); },
            [](const W3D_Image& h) { return h.GetName(); });
    }
    {
        TK_Comment comment;
        expectOwnTextKept<TK_Comment>(
            comment, [](TK_Comment& h, const char* t) { h.SetComment(t); },
            [](const TK_Comment& h) { return h.GetComment(); });
    }
    {
        TK_Open_Segment segment;
        expectOwnTextKept<TK_Open_Segment>(
            segment, [](TK_Open_Segment& h, const char* t) { h.SetName(t); },
            [](const TK_Open_Segment& h) { return h.GetName(); });
    }
    {
        TK_Texture texture;
        expectOwnTextAccepted<TK_Texture>(texture, [](const TK_Texture& h) -> const char* { return h.Name; });
    }
}

TEST(TkRecordText, UserIndexMayBeGivenItsOwnArrays) {
    TK_User_Index index;
    const int indices[] = {1, 2, 3};
    const int values[] = {10, 20, 30};
    ASSERT_TRUE(index.SetIndices(3, indices, values));
    // Both sources start one element into the handler's own arrays, so with count 2 the result
    // must be Indices {2, 3} and Values {20, 30}.
    ASSERT_TRUE(index.SetIndices(2, index.Indices + 1, index.Values + 1));
    ASSERT_EQ(index.Count, 2);
    EXPECT_EQ(index.Indices[0], 2);
    EXPECT_EQ(index.Indices[1], 3);
    EXPECT_EQ(index.Values[0], 20);
    EXPECT_EQ(index.Values[1], 30);
}

}  // namespace
