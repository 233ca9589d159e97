// Sticker databases (".sdb" records over a ".at" image) and materials.
#include "texManager/texSticker.h"

#include <gtest/gtest.h>

#include <cstring>

#include "common/sys_fixture.h"
#include "engine_fixture.h"
#include "fixtures/at_writer.h"
#include "fixtures/sdb_writer.h"
#include "tSystem/memGrabAndHold.h"
#include "tex/texQV2Image2.h"
#include "tex/texVramManager2.h"
#include "texManager/texAlignedImage.h"
#include "texManager/texMaterial.h"
#include "texManager/texQV2Image.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using fixtures::rgba;

// The pixels cycle through seven colours, few enough for a 4-bit palette, so one pattern serves
// both depths used here.
std::vector<u8> atBytes(int w, int h, int bits) {
    fixtures::AtImage at;
    std::string error;
    std::vector<u32> px(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < px.size(); i++) px[i] = rgba(static_cast<u32>(i % 7) * 16, 0, 0);
    fixtures::atFromRgba("font", w, h, bits, px, 0, &at, &error);
    return fixtures::writeAt(at);
}

// A record is name, width, height, x and y in the image. The width of "big" has bits above the low
// 16 set, to show that GetSize drops them: 0x10020 gives 32.
const std::vector<fixtures::SdbRecord> kRecords = {
    {"A", 8, 10, 0, 0}, {"B", 9, 10, 8, 0}, {"big", 0x10020, 3, 16, 0}};

void mountStickerDisc() {
    // A record takes 32 bytes, so the three records fill 96 of the 100 bytes that the odd file is
    // resized to.
    std::vector<u8> sdb = fixtures::writeSdb(kRecords);
    std::vector<u8> odd = sdb;
    odd.resize(100);  // three records and four stray bytes
    // The disc names are in upper case with forward slashes, while the tests ask for "fonts\\big"
    // and "fonts/odd", so loading also covers the name conversion.
    filetest::mountDisc(filetest::scratch("sdb"), {},
                        {{"FONTS/BIG.SDB", sdb}, {"FONTS/BIG.AT", atBytes(32, 16, 4)}, {"FONTS/ODD.SDB", odd},
                         {"FONTS/ODD.AT", atBytes(16, 16, 8)}});
    engtest::discMounted() = true;
}

// Mounts the disc before each test and takes it away afterwards, also when an assertion failed, so
// the mounted flag does not leak into tests that have no disc.
class Stickers : public ::testing::Test {
protected:
    void SetUp() override { mountStickerDisc(); }
    void TearDown() override {
        host::discUnmount();
        engtest::discMounted() = false;
    }
};

TEST_F(Stickers, DatabaseRecordsAndLookups) {
    systest::TerminalCapture capture;
    ASSERT_EQ(engtest::run([] {
                  engCreate(engtest::gameSettings());
                  texStickerDatabase* db = texStickerInterface::LoadDatabase("fonts\\big", true, -1, -1);
                  // An ASSERT inside the lambda returns from the lambda alone. The failure is
                  // still recorded, but the code after engtest::run goes on, so checks there must
                  // not rely on what was skipped.
                  ASSERT_NE(db, nullptr);
                  EXPECT_EQ(db->count, 3);
                  ASSERT_NE(db->image, nullptr);
                  EXPECT_EQ(db->alignedImage, nullptr);
                  EXPECT_STREQ(db->image->name.c_str(), "big");  // the part after the backslash
                  EXPECT_EQ(db->image->refCount, 2);             // the database and its material
                  ASSERT_NE(db->material, nullptr);
                  EXPECT_EQ(db->material->context, TEX_CONTEXT_2);
                  // The low part of the word counts the quadwords that follow: one GIF tag and
                  // seven register writes make 8.
                  EXPECT_EQ(db->material->packet[0].hi >> 32, 0x50000008u);
                  EXPECT_EQ(texStickerInterface::GetSticker(db, "B"), 1);
                  EXPECT_EQ(texStickerInterface::GetSticker(db, "C"), -1);
                  const Vector2d b = texStickerInterface::GetSize(db, 1);
                  EXPECT_EQ(b.x, 9.0f);
                  EXPECT_EQ(b.y, 10.0f);
                  EXPECT_EQ(texStickerInterface::GetSize(db, 2).x, 32.0f);  // low 16 bits of 0x10020
                  // An index at or past the count is refused like -1.
                  EXPECT_EQ(texStickerInterface::GetSize(db, 3).x, 1.0f);
                  // This is -1 seen as an unsigned index. Refused indices get a size of 1 instead
                  // of a read outside the records.
                  EXPECT_EQ(texStickerInterface::GetSize(db, 0xFFFFFFFFu).x, 1.0f);
                  EXPECT_EQ(texStickerInterface::Add(db, 3), -1);
                  EXPECT_EQ(texStickerInterface::GetSticker(nullptr, "A"), -1);
                  EXPECT_EQ(texStickerInterface::GetSticker(db, nullptr), -1);
                  EXPECT_EQ(texStickerInterface::LoadDatabase(nullptr, true, -1, -1), nullptr);
                  // A sticker of record 1 on the 32 x 16 image.
                  texSticker::Initialize();
                  const int s = texStickerInterface::Add(db, 1);
                  ASSERT_EQ(s, 0);
                  // The pointer stays good until Remove, and the attribute and position calls
                  // below write through to the same sticker.
                  const texSticker* st = texSticker::s_stickers[s];
                  // Record B starts at x = 8 and is 9 wide, so vertex 0 is on the right edge, (8 +
                  // 9) / 32, and vertex 1 on the left, 8 / 32. Vertex 2 is at the bottom, 10 / 16.
                  EXPECT_FLOAT_EQ(st->vertices[0].s, 17.0f / 32.0f);
                  EXPECT_FLOAT_EQ(st->vertices[1].s, 8.0f / 32.0f);
                  EXPECT_FLOAT_EQ(st->vertices[2].t, 10.0f / 16.0f);
                  EXPECT_EQ(st->colour.x, 128.0f);
                  texStickerInterface::SetAttributes(s, true, Vector2d(10, 20), Vector2d(30, 40), Matrix::Identity(),
                                                     Vector4d(1, 2, 3, 4), 5);
                  EXPECT_EQ(st->StickerSize().x, 30.0f);
                  Vector2d pos, size;
                  // Replaces both the position and the size given to SetAttributes but leaves the
                  // user value 5 alone.
                  texStickerInterface::SetPosition(s, Vector2d(1, 2), Vector2d(3, 4));
                  texStickerInterface::GetPosition(s, &pos, &size);
                  EXPECT_EQ(pos.y, 2.0f);
                  EXPECT_EQ(size.x, 3.0f);
                  EXPECT_EQ(st->user, 5u);
                  texStickerInterface::Remove(s);
                  EXPECT_EQ(texSticker::s_num_stickers, 0);
                  // Gives up both references counted above, the database's and the material's, so
                  // the image count must drop to 0. The null call after it has no effect on that.
                  texStickerInterface::FreeDatabase(db);
                  texStickerInterface::FreeDatabase(nullptr);
                  EXPECT_EQ(texQV2Image::s_image_count, 0);
                  // A 100-byte file holds three records; kept in main memory.
                  texStickerDatabase* odd = texStickerInterface::LoadDatabase("fonts/odd", false, -1, -1);
                  EXPECT_EQ(odd->count, 3);
                  ASSERT_NE(odd->alignedImage, nullptr);
                  EXPECT_EQ(odd->image, nullptr);
                  EXPECT_EQ(odd->alignedImage->width, 16);
                  // The main-memory image keeps the whole path as its name, unlike the GS image,
                  // which was named by its last part.
                  EXPECT_STREQ(odd->alignedImage->name, "fonts/odd");
                  texStickerInterface::FreeDatabase(odd);
              }),
              0);
    EXPECT_NE(capture.text().find("Sticker ID is invalid\n"), std::string::npos);
    // One message from each of the three null calls, in call order. The single search string also
    // proves that nothing was printed between them.
    EXPECT_NE(capture.text().find("Sticker Database is 0\nSticker name is 0\nFilename is 0\n"), std::string::npos)
        << capture.text();
}

TEST_F(Stickers, AlignedImageReadFromTheDiscSectors) {
    const std::vector<u8> want = atBytes(16, 16, 8);
    ASSERT_EQ(engtest::run([&] {
                  engCreate(engtest::gameSettings());
                  // Must come before the image is built: the file is then read into the system's
                  // temporary buffer, which is where the next checks look for the pixels.
                  texAlignedImage2::StartUsingSystemTempBuffer();
                  {
                      texAlignedImage2 aligned("fonts/odd.at");
                      ASSERT_TRUE(aligned.IsValid());
                      // The pixels are used where they were read, right behind the 96-byte header,
                      // with no copy made.
                      EXPECT_EQ(aligned.pixels, static_cast<u8*>(memGetTempBuffer()) + 96);
                      // 16 x 16 one-byte pixels are 256 bytes, and 256 palette entries of 4 bytes
                      // are 1024.
                      EXPECT_EQ(std::memcmp(aligned.pixels, want.data() + 96, 256 + 1024), 0);
                      texQV2Image2* image = new texQV2Image2(&aligned, false);
                      EXPECT_TRUE(image->IsValid());
                      // A new image has no references. Taking one and dropping it brings the count
                      // back to 0, which deletes the image, so no delete follows.
                      image->Reference();
                      image->Unreference();
                  }
                  texAlignedImage2::StopUsingSystemTempBuffer();
                  texAlignedImage2::StartUsingSystemTempBuffer();
                  // A file that is not on the disc leaves an invalid image and lets the run
                  // continue.
                  texAlignedImage2 missing("fonts/none.at");
                  EXPECT_FALSE(missing.IsValid());
                  texAlignedImage2::StopUsingSystemTempBuffer();
              }),
              0);
}

TEST(texMaterial, SettingsPacketAndReferences) {
    ASSERT_EQ(engtest::run([] {
                  engtest::display();
                  memCreate();
                  texCreate2(0);
                  texMaterial plain;
                  EXPECT_EQ(plain.alpha, 0x44u);
                  EXPECT_EQ(plain.maxLevel, 4);
                  EXPECT_EQ(plain.mmag, 1);
                  EXPECT_EQ(plain.mmin, 5);
                  EXPECT_EQ(plain.packet, nullptr);
                  texAlignedImage aligned("m", 64, 32, 32, 2);
                  auto* image = new texQV2Image(&aligned, -1, -1);
                  {
                      // The inner scope destroys both materials before the image count is checked
                      // at the end.
                      texMaterial m(image, TEX_CONTEXT_1);
                      EXPECT_EQ(m.alpha, 0x8000000044ull);
                      EXPECT_EQ(image->refCount, 1);
                      const tData128* q = m.packet;
                      EXPECT_EQ(q[0].lo, 0u);
                      EXPECT_EQ(q[0].hi, 0x50000008ull << 32);
                      EXPECT_EQ(q[1].lo, 0x1000000000008007ull);
                      // 0xE marks address-and-data pairs: each following quadword has a value in
                      // lo and a register number in hi. The low bits of the tag's lo count 7 of
                      // them.
                      EXPECT_EQ(q[1].hi, 0xEu);
                      const u32 regs[8] = {0x34, 0x14, 0x06, 0x08, 0x42, 0x49, 0x49};
                      // The register writes start at q[2], after the two tag quadwords. So q[6] is
                      // regs[4], 0x42, which carries the alpha value.
                      for (int i = 0; i < 7; i++) EXPECT_EQ(q[2 + i].hi, regs[i]) << i;
                      EXPECT_EQ(q[6].lo, 0x8000000044ull);
                      texMaterial copy(m);
                      EXPECT_EQ(image->refCount, 2);
                      // The copy shares the image but owns its packet; otherwise the Set call
                      // below would also change m.
                      EXPECT_NE(copy.packet, m.packet);
                      copy.Set(image, TEX_CONTEXT_2, 0x5, TEX_DECAL, true);
                      EXPECT_EQ(copy.mmin, 3);
                      EXPECT_EQ(copy.mmag, 0);
                      EXPECT_EQ(copy.flags & 1, 1);
                      EXPECT_EQ(copy.clamp, 5u);
                      tData128 env[8];
                      // Eight quadwords are the GIF tag and seven registers, without the leading
                      // quadword of m.packet, so everything sits one place earlier. Registers for
                      // context 2 are numbered one above those for context 1: 0x35 for 0x34, 0x07
                      // for 0x06.
                      EXPECT_EQ(copy.SetMaterialDMA(env, TEX_CONTEXT_2), 8);
                      EXPECT_EQ(env[1].hi, 0x35u);
                      EXPECT_EQ(env[3].hi, 0x07u);
                      EXPECT_EQ((env[3].lo >> 35) & 3, 1u);  // decal
                      // Setting the same image again must leave the count as it was; one too many
                      // would keep the image alive after its materials.
                      EXPECT_EQ(image->refCount, 2);
                      engtest::GifLog log;
                      copy.SetCurrMaterial(TEX_CONTEXT_2);
                      ASSERT_EQ(log.packets.size(), 1u);
                      EXPECT_EQ(log.packets[0].data.size(), 8u);
                  }
                  // The last reference went with the materials: the image is gone.
                  EXPECT_EQ(texQV2Image::s_image_count, 0);
              }),
              0);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
