/*
 * Tests the fields a texture and an image keep and the streams a texture serves from its attached
 * input stream. memory copies text into a heap buffer wrapped in a buffer stream, and read_all
 * drains a stream three bytes at a time, so a read that splits the text is also exercised.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dwf/publisher/Image.h"
#include "ostrel/BufferInputStream.h"
#include "ostrel/Exception.h"

using Parvane::DWFImage;
using Parvane::DWFTexture;

namespace {

std::string read_all(Ostrel::DWFInputStream& rStream) {
    std::string out;
    char buffer[3];
    // The loop ends when read returns 0; "pixels of the image" (19 bytes) takes six full reads of
    // 3 and one of 1 before that.
    for (size_t n; (n = rStream.read(buffer, sizeof buffer)) != 0;) out.append(buffer, n);
    return out;
}

Ostrel::DWFInputStream* memory(const std::string& text) {
    unsigned char* pBytes = new unsigned char[text.size()];
    std::copy(text.begin(), text.end(), pBytes);
    return new Ostrel::DWFBufferInputStream(pBytes, text.size(), true);
}

TEST(PublisherImage, TextureFields) {
    DWFTexture texture(u"brick", u"image/png", 24, 64.5, 32);
    EXPECT_EQ(texture.name(), Ostrel::DWFString(u"brick"));
    EXPECT_EQ(texture.getMIMEType(), Ostrel::DWFString(u"image/png"));
    EXPECT_EQ(texture.type(), DWFImage::eTexture);
    EXPECT_EQ(texture.colorDepth(), 24);
    // The width is given as 64.5 and comes back as 64.5, so it is not rounded to an integer.
    EXPECT_EQ(texture.width(), 64.5);
    EXPECT_EQ(texture.height(), 32.0);
    DWFImage icon(u"image/png", DWFImage::eIcon, 32, 16, 16);
    EXPECT_EQ(icon.type(), DWFImage::eIcon);
}

TEST(PublisherImage, EveryServedStreamReadsTheImageFromItsStart) {
    DWFTexture texture(u"t", u"image/png", 24, 1, 1);
    try {
        // Nothing is attached yet, so asking for a stream throws instead of returning null.
        texture.getInputStream();
        ADD_FAILURE();
    } catch (const Ostrel::DWFNullPointerException& e) {
        EXPECT_EQ(std::u16string(e.message()), u"No stream bound to object");
    }
    texture.attach(memory("pixels of the image"), true);
    std::unique_ptr<Ostrel::DWFInputStream> pFirst(texture.getInputStream());
    EXPECT_EQ(read_all(*pFirst), "pixels of the image");
    pFirst.reset();  // the texture's own stream stays
    // The second stream again yields the whole text, so a served stream does not consume the
    // texture's own position.
    std::unique_ptr<Ostrel::DWFInputStream> pSecond(texture.getInputStream());
    EXPECT_EQ(read_all(*pSecond), "pixels of the image");
    pSecond.reset();

    // A new owned stream replaces (and frees) the old; a borrowed one is left to its owner.
    texture.attach(memory("second"), true);
    std::unique_ptr<Ostrel::DWFInputStream> pBorrowed(memory("borrowed"));
    texture.attach(pBorrowed.get(), false);
    // The latest attach wins, so the served stream reads "borrowed" and not "second".
    std::unique_ptr<Ostrel::DWFInputStream> pThird(texture.getInputStream());
    EXPECT_EQ(read_all(*pThird), "borrowed");
}

}  // namespace
