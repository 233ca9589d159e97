// The streamed texture loader.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/env_fixture.h"
#include "env/envTextureLoader.h"
#include "common/file_fixture.h"
#include "host/gs.h"
#include "host/snd.h"
#include "snddrv/snddrv.h"
#include "tSystem/sysFile.h"
#include "tSystem/sysSound.h"

namespace VORUNDEL_TEST_FILE {

using namespace envtest;

namespace {

// Exercises the streamed texture loader, which reads a texture set's image files one at a time
// into a buffer and uploads them to GS memory a step per Update. A test body runs as its own
// console run: it calls reset, fills in a texture set and the files to serve, takes a rebuilt
// loader, calls Start, then calls Update by hand and checks the state after each step. The first
// tests serve files from memory, while the later ones read a mounted disc through the engine's
// file system or sound driver. Pixels are checked by comparing GS memory with the file's own
// bytes, and refusals by the text of the fatal error. The file buffer, the loader and the sets are
// shared statics, so a test must set up what it uses and not rely on what an earlier one left.
alignas(16) u8 gBuffer[256 * 1024];
envTextureLoader gLoader;
// The loader keeps a pointer to the set it was given (its set member is compared with &gSets[2]
// below), so the sets are static and outlive the calls to Update that follow Start.
envYTexture3Data gSets[3];

// Builds a non-blocking request with no 8H data: the memset leaves blocking, size8H and block8H at
// zero, and tests that need them set them afterwards. File names are the base plus the file's
// index, so base "s/t1x" asks for s/t1x0.at and then s/t1x1.at.
envTextureLoaderSettings settingsFor(const char* base, u32 bufferSize = sizeof gBuffer) {
    envTextureLoaderSettings s;
    std::memset(&s, 0, sizeof s);
    s.pFileBuffer = gBuffer;
    s.fileBufferSize = bufferSize;
    std::snprintf(s.fileNameBase, sizeof s.fileNameBase, "%s", base);
    // A set's own block offset is added to this base: offset 24 puts its first image at block
    // 1024.
    s.set0BaseBlock = 1000;
    // -1 stands for 8H data that has no blocks of its own. It can't be left at the zero from the
    // memset, because any other value is taken as the block to send to, as with 500 in the
    // one-step 8H test.
    s.baseBlock8H = -1;
    return s;
}

// Destroys the shared loader and builds a new one at the same address, so the caller gets an idle
// loader with nothing queued. References from an earlier call then refer to the new object, so a
// test must be done with the old loader first.
envTextureLoader& freshLoader() {
    gLoader.~envTextureLoader();
    new (&gLoader) envTextureLoader();
    return gLoader;
}

// The 32-bit pixel at (x, y) of an image uploaded at `block` with width `w`.
u32 gsPixel(int block, u32 w, u32 x, u32 y) { return host::gsReadPixel(0, static_cast<u32>(block), w / 64, x, y); }
// Reads the pixel from the file image, whose 32-bit pixels follow a 96-byte header row by row. For
// w = 256, pixel (200, 31) is at 96 + 4 * (31 * 256 + 200) = 32640. The file must hold 4-byte
// pixels and (x, y) must lie inside the image, as nothing is checked here.
u32 filePixel(const std::vector<u8>& f, u32 w, u32 x, u32 y) {
    u32 v;
    std::memcpy(&v, &f[96 + 4 * (y * w + x)], 4);
    return v;
}

}  // namespace

// Follows a two-file set through every state. The first image is two chunks high and the second
// one chunk, so the test shows both the wait between chunks and the move to the next file.
TEST(EnvLoader, ImagesGoUpInChunksOfThirtyTwoRows) {
    ASSERT_EQ(fatal([] {
                  reset();
                  const std::vector<u8> a = fixtures::writeAtImage(256, 64, 4, 1);
                  const std::vector<u8> b = fixtures::writeAtImage(64, 32, 4, 2);
                  files()["s/t1x0.at"] = a;
                  files()["s/t1x1.at"] = b;
                  // Two files, starting 24 blocks past the base block of 1000.
                  gSets[1] = envYTexture3Data{2, 24, 0, 0, 0, 0};
                  envTextureLoader& l = freshLoader();
                  envTextureLoaderSettings s = settingsFor("s/t1x");
                  l.Start(&gSets[1], &s);
                  EXPECT_EQ(l.state, envTextureLoader::kRead);  // the loader thread read the file at once
                  EXPECT_EQ(l.destinationBlock, 1024);
                  l.Update();
                  EXPECT_EQ(l.state, envTextureLoader::kSending);
                  // Row 31 is the last row of the first chunk and row 40 lies in the second, so
                  // after a single Update the one must be in GS memory and the other must not.
                  EXPECT_EQ(gsPixel(1024, 256, 200, 31), filePixel(a, 256, 200, 31));
                  EXPECT_NE(gsPixel(1024, 256, 200, 40), filePixel(a, 256, 200, 40));
                  l.Update();
                  EXPECT_EQ(gsPixel(1024, 256, 200, 40), filePixel(a, 256, 200, 40));
                  EXPECT_EQ(gsPixel(1024, 256, 255, 63), filePixel(a, 256, 255, 63));
                  // The destination stays at the image's first block while its chunks go up; it
                  // moves on only once the image is done.
                  EXPECT_EQ(l.destinationBlock, 1024);
                  // Both chunks are already up, so this Update sends no rows and only finishes the
                  // image.
                  l.Update();
                  EXPECT_EQ(l.state, envTextureLoader::kSent);
                  // 256 x 64 pixels of 4 bytes are 65536 bytes, or 256 GS blocks of 256 bytes, so
                  // the second image starts at block 1280.
                  EXPECT_EQ(l.destinationBlock, 1024 + 256);
                  l.Update();  // the next file
                  EXPECT_EQ(l.state, envTextureLoader::kRead);
                  // The second image is a single chunk: the first of these two calls sends it and
                  // the next one marks it sent.
                  l.Update();
                  l.Update();
                  EXPECT_EQ(l.state, envTextureLoader::kSent);
                  EXPECT_EQ(gsPixel(1280, 64, 63, 31), filePixel(b, 64, 63, 31));
                  l.Update();
                  EXPECT_EQ(l.state, envTextureLoader::kIdle);  // no 8H data
                  EXPECT_TRUE(l.IsIdle());
              }),
              "");
}

// The queue holds one request. While "a" is loading, "b" takes the place and "c" then replaces it,
// so "b" is never read; the load already under way is not cut short.
TEST(EnvLoader, TheLatestRequestWins) {
    ASSERT_EQ(fatal([] {
                  reset();
                  for (const char* n : {"a0.at", "b0.at", "c0.at"}) files()[n] = fixtures::writeAtImage(64, 32, 4, 5);
                  gSets[0] = envYTexture3Data{1, 0, 0, 0, 0, 0};
                  gSets[1] = envYTexture3Data{1, 100, 0, 0, 0, 0};
                  gSets[2] = envYTexture3Data{1, 200, 0, 0, 0, 0};
                  envTextureLoader& l = freshLoader();
                  envTextureLoaderSettings a = settingsFor("a"), b = settingsFor("b"), c = settingsFor("c");
                  l.Start(&gSets[0], &a);
                  l.Start(&gSets[1], &b);
                  EXPECT_EQ(l.queued, 1);
                  l.Start(&gSets[2], &c);
                  EXPECT_EQ(l.queued, 1);
                  std::vector<std::string> loaded;
                  // The limit of 20 passes makes a loader that never becomes idle fail the checks
                  // below instead of hanging the run.
                  for (int i = 0; i < 20 && !l.IsIdle(); i++) {
                      // Update leaves the read state at once to send the first rows, so looking
                      // just before each call records a one-file request exactly once.
                      if (l.state == envTextureLoader::kRead) loaded.push_back(l.settings.fileNameBase);
                      l.Update();
                  }
                  EXPECT_EQ(loaded, (std::vector<std::string>{"a", "c"}));
                  EXPECT_EQ(l.set, &gSets[2]);
                  // The set of "c" starts at 1000 + 200, and its 64 x 32 image takes 8192 bytes,
                  // which is 32 blocks.
                  EXPECT_EQ(l.destinationBlock, 1200 + 32);
              }),
              "");
}

// Each case breaks one rule and must stop the console run with exactly the message given. A body
// that returns normally yields an empty string and so fails the comparison.
TEST(EnvLoader, Refusals) {
    struct Case {
        const char* name;
        std::function<void()> body;
        const char* message;
    } cases[] = {
        {"blocking while busy",
         [] {
             files()["a0.at"] = fixtures::writeAtImage(64, 32, 4, 5);
             gSets[0] = envYTexture3Data{1, 0, 0, 0, 0, 0};
             envTextureLoader& l = freshLoader();
             envTextureLoaderSettings a = settingsFor("a"), b = settingsFor("a");
             b.blocking = 1;
             l.Start(&gSets[0], &a);
             // The first request has its file read but not sent, which already counts as in
             // progress. Without the blocking flag this second request would be queued rather than
             // refused.
             l.Start(&gSets[0], &b);
         },
         "Error: envTextureLoader::Start-blocking load was requested, but a load is already in progress\n\n"},
        {"buffer size",
         [] {
             // reset has emptied the file table, so a0.at does not exist here either; the message
             // shows that the buffer size is checked before the file is looked for.
             envTextureLoaderSettings a = settingsFor("a", 3000);
             freshLoader().Start(&gSets[0], &a);
         },
         "Error: envTextureLoader::Start-file buffer size must be a multiple of 2048\n\n"},
        {"no buffer",
         [] {
             envTextureLoaderSettings a = settingsFor("a");
             a.pFileBuffer = nullptr;
             freshLoader().Start(&gSets[0], &a);
         },
         "Error: envTextureLoader::Start-settings.pFileBuffer == 0\n\n"},
        {"file larger than buffer",
         [] {
             files()["a0.at"] = fixtures::writeAtImage(64, 32, 4, 5);
             // 6144 is three times 2048 and so passes the size rule, but the file needs 96 + 64 *
             // 32 * 4 = 8288 bytes.
             envTextureLoaderSettings a = settingsFor("a", 6144);
             freshLoader().Start(&gSets[0], &a);
         },
         "Error: envTextureLoader::LoadFileThread - file a0.at is larger than buffer (file is 8288, buffer is 6144 bytes)\n\n"},
        {"missing file",
         [] {
             envTextureLoaderSettings a = settingsFor("a");
             freshLoader().Start(&gSets[0], &a);
         },
         "Error: envTextureLoader::LoadFileThread - cannot load a0.at\n\n"},
        {"width not whole pages",
         [] {
             // Start accepts this file, since the dimensions are only looked at when Update begins
             // to send; the height of 32 is valid, which leaves the width as the one fault.
             files()["a0.at"] = fixtures::writeAtImage(96, 32, 4, 5);
             envTextureLoaderSettings a = settingsFor("a");
             envTextureLoader& l = freshLoader();
             l.Start(&gSets[0], &a);
             l.Update();
         },
         "Error: envTextureLoader::SendTexture-a0.at is 96 x 32: width must be a multiple of 64, height of 32\n\n"},
        {"height not whole chunks",
         [] {
             // 40 rows are one whole chunk and 8 rows over.
             files()["a0.at"] = fixtures::writeAtImage(64, 40, 4, 5);
             envTextureLoaderSettings a = settingsFor("a");
             envTextureLoader& l = freshLoader();
             l.Start(&gSets[0], &a);
             l.Update();
         },
         "Error: envTextureLoader::SendTexture-a0.at is 64 x 40: width must be a multiple of 64, height of 32\n\n"},
        {"pixels missing",
         [] {
             std::vector<u8> f = fixtures::writeAtImage(64, 64, 4, 5);
             // Keeps the header, which still says 64 rows, and the first 32 rows of pixels. The
             // first chunk is complete, yet the first Update must already refuse the file, so the
             // check covers the whole image and not just the next chunk.
             f.resize(96 + 64 * 32 * 4);
             files()["a0.at"] = f;
             envTextureLoaderSettings a = settingsFor("a");
             envTextureLoader& l = freshLoader();
             l.Start(&gSets[0], &a);
             l.Update();
         },
         "Error: envTextureLoader::SendTexture-a0.at holds fewer pixels than its header says\n\n"},
        {"file loaded while idle", [] { freshLoader().FileLoaded(); },
         "Error: envTextureLoader::FileLoaded-unexpected call-file is not being loaded\n\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fatal([&] {
                      reset();
                      // The default set for the cases: one file at offset 0. Bodies that set
                      // nothing themselves depend on it, and it has to come after reset and before
                      // the body.
                      gSets[0] = envYTexture3Data{1, 0, 0, 0, 0, 0};
                      c.body();
                  }),
                  c.message)
            << c.name;
    }
}

// An image without rows passes through the same states as any other, but takes up no blocks: the
// destination is still 1000 + 8 when it counts as sent, and the second file follows as usual.
TEST(EnvLoader, HeightZeroSendsNothingAndTheNextFileFollows) {
    ASSERT_EQ(fatal([] {
                  reset();
                  files()["z0.at"] = fixtures::writeAtImage(64, 0, 4, 5);
                  files()["z1.at"] = fixtures::writeAtImage(64, 32, 4, 6);
                  gSets[0] = envYTexture3Data{2, 8, 0, 0, 0, 0};
                  envTextureLoader& l = freshLoader();
                  envTextureLoaderSettings s = settingsFor("z");
                  l.Start(&gSets[0], &s);
                  l.Update();
                  EXPECT_EQ(l.state, envTextureLoader::kSending);
                  l.Update();
                  EXPECT_EQ(l.state, envTextureLoader::kSent);
                  EXPECT_EQ(l.destinationBlock, 1008);
                  l.Update();
                  EXPECT_EQ(l.fileIndex, 1);
                  EXPECT_EQ(l.state, envTextureLoader::kRead);
              }),
              "");
}

// With baseBlock8H set, the 8H file is read once the set's 32-bit images are done, and a single
// Update sends all of it and leaves the loader idle.
TEST(EnvLoader, EightHDataInBlocksOfItsOwnGoesUpInOneStep) {
    ASSERT_EQ(fatal([] {
                  reset();
                  files()["h0.at"] = fixtures::writeAtImage(64, 32, 4, 5);
                  // 64 x 128 pixels of one byte are 8192 bytes, which is four pieces of 2048 bytes
                  // and 32 of the 40 blocks allowed for.
                  files()["h.at8"] = fixtures::writeAtImage(64, 128, 1, 7);
                  gSets[0] = envYTexture3Data{1, 0, 0, 40, 0, 0};
                  envTextureLoader& l = freshLoader();
                  envTextureLoaderSettings s = settingsFor("h");
                  s.size8H = 40;
                  s.block8H = 3000;
                  s.baseBlock8H = 500;
                  l.Start(&gSets[0], &s);
                  // The single 64 x 32 image needs one Update to go up and one to be marked sent.
                  for (int i = 0; i < 2; i++) l.Update();
                  EXPECT_EQ(l.state, envTextureLoader::kSent);
                  l.Update();  // the 8H file is read next into the same buffer
                  EXPECT_EQ(l.state, envTextureLoader::kRead8H);
                  EXPECT_EQ(l.destinationBlock, 3000);
                  l.Update();
                  EXPECT_EQ(l.state, envTextureLoader::kIdle);
                  // Just the four 8H pieces are logged. The 32-bit image went up before them
                  // without passing through the send service, so it adds no entry.
                  ASSERT_EQ(textures().sent.size(), 4u);
                  for (int i = 0; i < 4; i++) {
                      EXPECT_EQ(textures().sent[i].format, 0x13);
                      // A piece of 64 x 32 one-byte pixels fills 2048 bytes, or 8 blocks, giving
                      // 500, 508, 516 and 524.
                      EXPECT_EQ(textures().sent[i].block, 500 + 8 * i);
                      // The pieces are sent straight from the file buffer, past the 96-byte
                      // header, so the buffer must not be refilled before they are up.
                      EXPECT_EQ(textures().sent[i].data, gBuffer + 96 + 2048 * i);
                  }
              }),
              "");
}

// With baseBlock8H left at -1 the data goes to block8H instead, in another format and one piece
// per Update, with an extra Update before the first piece and another after the last.
TEST(EnvLoader, EightHDataInTheFrameBufferGoesUpAPieceAFrame) {
    ASSERT_EQ(fatal([] {
                  reset();
                  files()["h0.at"] = fixtures::writeAtImage(64, 32, 4, 5);
                  // 96 rows make three pieces of 32 rows; the 6144 bytes are the 24 blocks given
                  // as size8H.
                  files()["h.at8"] = fixtures::writeAtImage(64, 96, 1, 7);
                  gSets[0] = envYTexture3Data{1, 0, 0, 24, 0, 0};
                  envTextureLoader& l = freshLoader();
                  envTextureLoaderSettings s = settingsFor("h");
                  s.size8H = 24;
                  s.block8H = 3000;
                  l.Start(&gSets[0], &s);
                  for (int i = 0; i < 3; i++) l.Update();
                  EXPECT_EQ(l.state, envTextureLoader::kRead8H);
                  l.Update();  // counts the pieces
                  EXPECT_EQ(l.pieces8H, 3);
                  EXPECT_TRUE(textures().sent.empty());
                  for (int i = 0; i < 3; i++) {
                      l.Update();
                      ASSERT_EQ(textures().sent.size(), static_cast<size_t>(i + 1));
                      EXPECT_EQ(textures().sent[i].format, 0x1B);
                      // The step is 32 blocks rather than 8 because in this format each 8-bit
                      // pixel sits in a 32-bit word: 64 * 32 * 4 bytes are 8192, or 32 blocks.
                      EXPECT_EQ(textures().sent[i].block, 3000 + 32 * i);
                  }
                  EXPECT_EQ(l.state, envTextureLoader::kSent8H);
                  l.Update();
                  EXPECT_EQ(l.state, envTextureLoader::kIdle);
              }),
              "");
}

// The level's files from the data WAD through the file system, with the set
// read through the sound driver's stream-safe reads into GS memory.
TEST(EnvLoader, LevelFilesFromTheDisc) {
    fixtures::EnyFile f;
    f.polysets.push_back(fixtures::EnyPolyset{{fixtures::enyRowStrip(3)}});
    f.writeTex3 = true;
    f.tex3.totalBlocks = 64;
    f.tex3.sets.push_back(fixtures::EnyTextureSet{1, 0, 32, 0, 0});
    f.tex3.sets.push_back(fixtures::EnyTextureSet{1, 32, 32, 0, 0});
    const fixtures::EnyLayout eny = fixtures::writeEny(f);
    const std::vector<u8> at = fixtures::writeAtImage(64, 32, 4, 9);
    filetest::mountDisc(filetest::scratch("envdisc"),
                        filetest::wadOf({{"lvl/envview.env", eny.bytes}, {"lvl/envview_tex1x0.at", at}}));
    engtest::discMounted() = true;
    EXPECT_EQ(fatal([&] {
                  reset();
                  // reset installs the in-memory file services, so this has to come after it for
                  // the level file to be read from the mounted disc. The texture services stay the
                  // in-memory ones.
                  envSetFileServices(nullptr);
                  engSettings settings = engtest::gameSettings();
                  settings.useWadFile = 1;
                  settings.wadFileName = "\\VORUNDL\\DEMO.WAD";
                  engCreate(settings);
                  // Set 0's image is a 64 x 32 one at block 2000 and fills 32 blocks. The next
                  // allocation is made to start at 2032, right behind it, so set 1 with its offset
                  // of 32 lands at 2000 + 32 = 2032.
                  imageSpecs()["lvl/envview_tex0.at"] = ImageSpec{2000, 64, 32, 0};
                  textures().nextBlock = 2032;
                  model()->LoadGeometry("lvl/envview.env");
                  EXPECT_EQ(model()->numPolysets, 1);
                  model()->LoadTextureSet(1, true);
                  EXPECT_EQ(model()->GetActiveTextureSet(), 1);
                  // Nothing calls Update between the request and this check, so LoadTextureSet has
                  // to finish the whole load before it returns.
                  EXPECT_TRUE(model()->loader.IsIdle());
                  EXPECT_EQ(gsPixel(2032, 64, 5, 5), filePixel(at, 64, 5, 5));
                  EXPECT_EQ(gsPixel(2032, 64, 63, 31), filePixel(at, 64, 63, 31));
              }),
              "");
    // Mounts the fixture's disc in place of this test's own, so that later tests don't find these
    // files.
    engtest::mountDisc();
}

// Set 0's images through the texture memory manager: GS-resident, one
// reference each, one block run after another.
TEST(EnvLoader, Set0ImagesThroughTheTextureManager) {
    fixtures::EnyFile f;
    f.polysets.push_back(fixtures::EnyPolyset{{fixtures::enyRowStrip(3)}});
    f.tex2Files = 2;
    f.materials.push_back(texturedMaterial(64, 0));
    const fixtures::EnyLayout eny = fixtures::writeEny(f);
    std::vector<std::vector<u8>> at;
    for (int i = 0; i < 2; i++) {
        std::vector<u32> rgba(64 * 64);
        // Red counts along the pixels and green tells the images apart: pixel (5, 0) has red 5 in
        // both, but green 0 in image 0 and 100 in image 1.
        for (size_t k = 0; k < rgba.size(); k++) rgba[k] = fixtures::rgba(static_cast<u32>(k & 255), static_cast<u32>(i * 100), 7);
        fixtures::AtImage image;
        std::string error;
        ASSERT_TRUE(fixtures::atFromRgba("t", 64, 64, 32, rgba, 0, &image, &error)) << error;
        at.push_back(fixtures::writeAt(image));
    }
    // The files lie loose on the disc, not in a WAD, under upper-case names with backslashes,
    // while the model asks for "lvl/envview.env"; the file system has to map one to the other.
    filetest::mountDisc(filetest::scratch("envtex"), {},
                        {{"LVL\\ENVVIEW.ENV", eny.bytes}, {"LVL\\ENVVIEW_TEX0.AT", at[0]}, {"LVL\\ENVVIEW_TEX1.AT", at[1]}});
    engtest::discMounted() = true;
    EXPECT_EQ(fatal([&] {
                  reset();
                  envSetFileServices(nullptr);
                  // Both sets of services from reset are dropped here, so the images go through
                  // the engine's texture manager and are not answered from imageSpecs.
                  envSetTextureServices(nullptr);
                  engCreate(engtest::gameSettings());
                  model()->LoadGeometry("lvl/envview.env");
                  envYModel* m = model();
                  ASSERT_EQ(m->numImages, 2);
                  EXPECT_GE(m->set0BaseBlock, 0);
                  // A 64 x 64 image of 32-bit pixels is 16384 bytes, or 64 blocks, so the second
                  // image follows the first without a gap.
                  EXPECT_EQ(m->images[1].block, m->set0BaseBlock + 64);
                  EXPECT_EQ(gsPixel(m->images[1].block, 64, 5, 0), filePixel(at[1], 64, 5, 0));
                  u64 tex0;
                  std::memcpy(&tex0, reinterpret_cast<u8*>(m->FindMaterialQuick(0)) + 48, 8);
                  // The low 14 bits of TEX0 are the texture's base block. The file's material says
                  // 64, counted from the start of set 0, and loading must have added the real
                  // base, which makes it point at image 1.
                  EXPECT_EQ(static_cast<s32>(tex0 & 0x3FFF), m->set0BaseBlock + 64);
                  // The model was built by placement new in static storage, so nothing destroys it
                  // by itself; this ends it while the engine it loaded through is still running.
                  m->~envYModel();
              }),
              "");
    engtest::mountDisc();
}

namespace {

// The engine started as the game starts it (its data WAD open when `wad`):
// the disc file system, the sound driver streaming and the display's clock.
void startDiscAndDriver(bool wad) {
    engSettings settings = engtest::gameSettings();
    if (wad) {
        settings.useWadFile = 1;
        settings.wadFileName = "\\VORUNDL\\DEMO.WAD";
    }
    engCreate(settings);
    // The disc path of the loader refuses to start unless the file system is in WAD mode, so the
    // mode is checked before a test relies on it.
    ASSERT_EQ(FileInterface::pFileSystem->GetWadMode(), wad ? 1 : 0);
}
// The terminal of a run that a fatal error ended, with its exit code.
std::string discRun(const std::function<void()>& fn) {
    systest::TerminalCapture capture;
    const int rc = engtest::run(fn);
    return rc == 0 ? std::string() : "exit " + std::to_string(rc) + ": " + capture.text();
}

}  // namespace

// On the disc file system an image file comes straight from the data WAD
// through the sound driver's stream-safe read: the loader stays in its
// reading state until a poll finds the read ended, then sends as before. A
// blocking request waits for it in place.
TEST(EnvLoader, DiscReadsGoThroughTheSoundDriver) {
    const std::vector<u8> a = fixtures::writeAtImage(256, 64, 4, 1);
    const std::vector<u8> b = fixtures::writeAtImage(64, 32, 4, 2);
    engtest::mountDisc(filetest::wadOf({{"s/t1x0.at", a}, {"s/t1x1.at", b}}));
    EXPECT_EQ(discRun([&] {
                  reset();
                  startDiscAndDriver(true);
                  // Taken after start-up, so the later checks count only the stream-safe reads
                  // made by this test.
                  const u32 served = host::sndCommandsServed(56);
                  gSets[1] = envYTexture3Data{2, 24, 0, 0, 0, 0};
                  envTextureLoader& l = freshLoader();
                  envTextureLoaderSettings s = settingsFor("s/t1x");
                  // Clears what earlier loads left in the buffer, so the memcmp below can only
                  // match if this read delivered the bytes.
                  std::memset(gBuffer, 0, sizeof gBuffer);
                  l.Start(&gSets[1], &s);
                  EXPECT_EQ(l.state, envTextureLoader::kReading);
                  EXPECT_EQ(l.streamRead, 1);
                  // The size is known while the read is still running and is the file's exact
                  // length, 96 + 65536 = 65632 bytes, not rounded up to whole sectors.
                  EXPECT_EQ(l.loadedSize, a.size());
                  int polls = 0;
                  // Update does the polling, and the sound commands are flushed between polls. The
                  // limit of 1000 turns a read that never ends into a failed state check.
                  while (l.state == envTextureLoader::kReading && polls < 1000) {
                      l.Update();
                      while (snd_FlushSoundCommands()) {
                      }
                      pltSpinWait();
                      polls++;
                  }
                  EXPECT_GT(polls, 1);  // the read takes the drive's time
                  EXPECT_EQ(l.state, envTextureLoader::kRead);
                  EXPECT_EQ(l.streamRead, 0);
                  EXPECT_EQ(host::sndCommandsServed(56), served + 1);
                  EXPECT_EQ(std::memcmp(gBuffer, a.data(), a.size()), 0);
                  // Two chunks and the closing step. The loader stops short of the second file, so
                  // the count of reads is still one and no read is pending when the loader is
                  // rebuilt below.
                  for (int i = 0; i < 3; i++) l.Update();
                  EXPECT_EQ(l.state, envTextureLoader::kSent);
                  EXPECT_EQ(gsPixel(1024, 256, 255, 63), filePixel(a, 256, 255, 63));
                  // A blocking request reads and sends everything before it returns.
                  envTextureLoader& blocking = freshLoader();
                  s.blocking = 1;
                  gSets[2] = envYTexture3Data{2, 0, 0, 0, 0, 0};
                  blocking.Start(&gSets[2], &s);
                  EXPECT_TRUE(blocking.IsIdle());
                  // One read from the first load and two from the blocking one, a read for each
                  // file.
                  EXPECT_EQ(host::sndCommandsServed(56), served + 3);
                  // This set has offset 0, so its first image fills blocks 1000 to 1255 and the
                  // second starts at 1256.
                  EXPECT_EQ(gsPixel(1000 + 256, 64, 63, 31), filePixel(b, 64, 63, 31));
              }),
              "");
}

// The disc path has refusals of its own, raised inside Start before any Update. The file is 16480
// bytes and is measured in whole 2048-byte sectors, nine of them, which gives the 18432 in the
// message about the buffer; 8192 is a valid buffer size but too small.
TEST(EnvLoader, DiscReadRefusals) {
    engtest::mountDisc(filetest::wadOf({{"s/a0.at", fixtures::writeAtImage(64, 64, 4, 1)}}));
    struct Case {
        const char* name;
        bool wad;
        const char* base;
        u32 bufferSize;
        bool readPending;
        const char* message;
    } cases[] = {
        {"no data WAD", false, "s/a", sizeof gBuffer, false,
         "Error: envTextureLoader::StartLoadingFile-expected wad mode\n"},
        {"not in the WAD", true, "s/b", sizeof gBuffer, false,
         "Error: envTextureLoader::StartLoadingFile-cannot find wad entry for s/b0.at\n"},
        {"larger than the buffer", true, "s/a", 8192, false,
         "Error: envTextureLoader::StartLoadingFile-file is too large for buffer (file is 18432 bytes, buffer is 8192)\n"},
        {"another read pending", true, "s/a", sizeof gBuffer, true,
         "Error: envTextureLoader::StartLoadingFile-failed to load s/a0.at\n"},
    };
    for (const Case& c : cases) {
        const std::string said = discRun([&] {
            reset();
            startDiscAndDriver(c.wad);
            static const PltCdRMode mode = {0, 1, 0, 0};
            if (c.readPending) {
                // Occupies the driver with a one-sector read that is still pending when Start
                // makes its own request, so that request is turned down.
                ASSERT_EQ(snd_StreamSafeCdRead(0, 1, gBuffer, &mode), 1);
            }
            envTextureLoaderSettings s = settingsFor(c.base, c.bufferSize);
            gSets[0] = envYTexture3Data{1, 0, 0, 0, 0, 0};
            freshLoader().Start(&gSets[0], &s);
        });
        // The message is searched for, not compared, because discRun puts the exit code in front
        // and the terminal also holds whatever the engine printed while starting.
        EXPECT_NE(said.find(c.message), std::string::npos) << c.name << ": " << said;
    }
}

}  // namespace VORUNDEL_TEST_FILE
