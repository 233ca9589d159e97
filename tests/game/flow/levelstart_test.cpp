// The level start file (LVL0): reading, writing, the repairs on reading and
// the files that are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "common/file_fixture.h"
#include "common/sys_fixture.h"
#include "engine/engine_fixture.h"
#include "fixtures/gametune_writer.h"
#include "fixtures/lvl_writer.h"
#include "flow/game.h"
#include "flow/levelmanager.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// The values checked here serve the later tests too: a near distance of 120 is how they recognise
// a record that a refused file left alone. Colour 15 and shadow 3 are the last of their arrays, so
// defaults that filled just the first entries would fail.
TEST(LevelStartTest, DefaultsOfARecord) {
    LevelStartInfo info;
    EXPECT_EQ(info.valid, 0u);
    EXPECT_EQ(info.envState.textureSet, -1);
    EXPECT_EQ(info.envState.focalLength, 400.0f);
    EXPECT_EQ(info.envState.fog.nearDist, 120.0f);
    EXPECT_EQ(info.envState.fog.farDist, 130.0f);
    EXPECT_EQ(info.colours[15].r, 128);
    EXPECT_EQ(info.colours[15].a, 0);
    EXPECT_EQ(info.shadows[3].alpha, 48);
    EXPECT_EQ(info.shadows[3].dx, -0.25f);
    EXPECT_EQ(info.cameraEndLookAt.w, 1.0f);
    EXPECT_EQ(info.brightness, 128);
    EXPECT_EQ(info.soundContext, 0);
}

// What the writer tool produces, the game reads back field by field.
TEST(LevelStartTest, ReadsTheToolsFile) {
    // Each field set below gets a value unlike a fresh record's, so a field the reader skipped
    // would still show its default and fail.
    fixtures::Lvl0 f;
    f.fogNear = 33.0f;
    f.fogFar = 99.5f;
    f.fogRgb[0] = 1, f.fogRgb[1] = 2, f.fogRgb[2] = 3;
    f.fogFlags = 0x80;
    f.cameraStart[0] = 5.0f, f.cameraStart[2] = -7.0f;
    f.cameraEndLookAt[1] = 2.5f;
    f.colours[3][0] = 10, f.colours[3][3] = 77;
    // The alpha of 0 and the keep byte go into the same shadow on purpose. A repair would replace
    // the whole shadow, so keep[1] still being 9 afterwards shows that shadow 2 was copied as
    // stored.
    f.shadows[2].alpha = 0;
    f.shadows[2].keep[1] = 9;
    // The direction is an array in the tool's record and separate fields in the game's: dir[0],
    // dir[1] and dir[2] arrive as dx, dy and dz.
    f.shadows[2].dir[2] = 0.75f;
    f.brightness = 100;
    f.contrast = 140;
    std::vector<u8> bytes = fixtures::lvl0Bytes(f);
    LevelStartInfo info;
    ASSERT_TRUE(LevelManager::convertFromLevelFile(bytes.data(), static_cast<int>(bytes.size()), info));
    EXPECT_EQ(info.envState.fog.nearDist, 33.0f);
    EXPECT_EQ(info.envState.fog.farDist, 99.5f);
    EXPECT_EQ(info.envState.fog.g, 2);
    EXPECT_EQ(info.envState.fog.flags, 0x80);
    EXPECT_EQ(info.cameraStart.x, 5.0f);
    EXPECT_EQ(info.cameraStart.z, -7.0f);
    EXPECT_EQ(info.cameraEndLookAt.y, 2.5f);
    EXPECT_EQ(info.colours[3].r, 10);
    EXPECT_EQ(info.colours[3].a, 77);
    EXPECT_EQ(info.shadows[2].alpha, 0);  // only shadow 0 is repaired
    EXPECT_EQ(info.shadows[2].keep[1], 9);
    EXPECT_EQ(info.shadows[2].dz, 0.75f);
    EXPECT_EQ(info.brightness, 100);
    EXPECT_EQ(info.contrast, 140);
}

// Writing a record and reading it into another restores every stored field;
// the fields the file does not carry keep the values of the record read into.
TEST(LevelStartTest, RoundTrip) {
    // Record a also sets valid, focalLength, textureSet and soundContext, which the file does not
    // carry. They are there to show that none of them leaks through the file into b.
    LevelStartInfo a;
    a.valid = 1;
    a.envState.fog = envYFogInfo{10.0f, 20.0f, 4, 5, 6, 0x80};
    a.envState.focalLength = 512.0f;
    a.envState.textureSet = 3;
    a.soundContext = 2;
    a.cameraStart = Point4d(1, 2, 3, 1);
    a.cameraEnd = Point4d(-4, 5, -6, 1);
    // The red values run from 0 to 150, so they fit a byte and differ per index, which exposes a
    // wrong stride or offset. Colour 0 comes out as (0, 20, 30, 0), which is not black, so the
    // reader's repair must not touch it.
    for (int i = 0; i < 16; i++) a.colours[i] = Rgba(static_cast<u8>(i * 10), 20, 30, static_cast<u8>(i));
    a.shadows[1].alpha = 0;
    a.shadows[1].dy = -1.0f;
    a.brightness = 90;
    a.contrast = 160;
    unsigned char file[600];
    // The pattern makes unwritten bytes visible. The writer has to clear the tail of its 528 bytes
    // itself, and the bytes after them must keep 0xAB.
    std::memset(file, 0xAB, sizeof file);
    // The capacity passed is 600, but the result is the number of bytes written, which stays at
    // the fixed file size of 528.
    ASSERT_EQ(LevelManager::convertToLevelFile(file, sizeof file, a), 528);
    EXPECT_EQ(std::memcmp(file, "LVL0", 4), 0);
    // The stored fields end at 226: four shadows of 16 bytes from 160 reach 224, then brightness
    // and contrast take one byte each. Everything from there to the end of the file is padding and
    // must be zero.
    for (int i = 226; i < 528; i++) ASSERT_EQ(file[i], 0) << i;
    EXPECT_EQ(file[528], 0xAB);

    LevelStartInfo b;
    // 300 is neither a's 512 nor the default 400, and the sound context 3 is neither a's 2 nor the
    // default 0. Finding them unchanged after the read rules out both a copy from the file and a
    // reset to defaults.
    b.envState.focalLength = 300.0f;
    b.soundContext = 3;
    ASSERT_TRUE(LevelManager::convertFromLevelFile(file, 528, b));
    EXPECT_EQ(b.envState.fog.nearDist, 10.0f);
    EXPECT_EQ(b.envState.fog.b, 6);
    EXPECT_EQ(b.cameraEnd.z, -6.0f);
    for (int i = 1; i < 16; i++) EXPECT_EQ(b.colours[i].r, i * 10) << i;
    // Alpha 0 survives here because the repair looks at shadow 0 alone.
    EXPECT_EQ(b.shadows[1].alpha, 0);
    EXPECT_EQ(b.shadows[1].dy, -1.0f);
    EXPECT_EQ(b.brightness, 90);
    EXPECT_EQ(b.contrast, 160);
    EXPECT_EQ(b.envState.focalLength, 300.0f);
    EXPECT_EQ(b.soundContext, 3);
    EXPECT_EQ(b.envState.textureSet, -1);
    // A successful read does not mark the record as valid. That a was valid when it was written
    // makes no difference to b.
    EXPECT_EQ(b.valid, 0u);
    // Colour 0 has no red but is not black: it stays.
    EXPECT_EQ(b.colours[0].r, 0);
    EXPECT_EQ(b.colours[0].g, 20);
}

TEST(LevelStartTest, RepairsColourZeroAndShadowZero) {
    fixtures::Lvl0 f;
    f.colours[0][0] = f.colours[0][1] = f.colours[0][2] = 0;
    // The alpha plays no part in deciding whether the colour is black, and the repair changes red,
    // green and blue only, so (0, 0, 0, 55) becomes (128, 128, 128, 55).
    f.colours[0][3] = 55;
    f.colours[1][0] = f.colours[1][1] = f.colours[1][2] = 0;  // colours 1-15 may be black
    f.shadows[0].alpha = 0;
    // The keep byte and the direction are set so that a repair of the alpha alone would be
    // noticed. The whole shadow goes back to its defaults: keep[0] to 0 and dx to -0.25.
    f.shadows[0].keep[0] = 7;
    f.shadows[0].dir[0] = 9.0f;
    f.shadows[3].alpha = 0;
    std::vector<u8> bytes = fixtures::lvl0Bytes(f);
    LevelStartInfo info;
    ASSERT_TRUE(LevelManager::convertFromLevelFile(bytes.data(), 528, info));
    EXPECT_EQ(info.colours[0].r, 128);
    EXPECT_EQ(info.colours[0].b, 128);
    EXPECT_EQ(info.colours[0].a, 55);
    EXPECT_EQ(info.colours[1].r, 0);
    EXPECT_EQ(info.shadows[0].alpha, 48);
    EXPECT_EQ(info.shadows[0].keep[0], 0);
    EXPECT_EQ(info.shadows[0].dx, -0.25f);
    EXPECT_EQ(info.shadows[3].alpha, 0);
}

// A fresh record's file, byte for byte: the magic, version 0, the fog, the four
// points, the sixteen grey colours, the four default shadows, brightness and
// contrast, and zeros everywhere else.
TEST(LevelStartTest, AFreshRecordsFile) {
    // The expected file starts as zeros, so the loop at the end also checks the gaps between the
    // fields and the padding after them. Only bytes that differ from zero are filled in below.
    std::vector<u8> want(kLevelFileSize, 0);
    auto put = [&](size_t at, const void* p, size_t n) { std::memcpy(want.data() + at, p, n); };
    // Floats are copied with the host's own byte order, without conversion, so the expected bytes
    // match the file format where that order is the file's.
    auto putF = [&](size_t at, float v) { put(at, &v, 4); };
    put(0, "LVL0", 4);
    putF(16, 120.0f);
    putF(20, 130.0f);
    // The points start at 32, 48, 64 and 80, each four floats long. Only w, the last float, is not
    // zero in a fresh record, which puts the 1.0 at 44, 60, 76 and 92.
    for (int i = 0; i < 4; i++) putF(32 + 16 * i + 12, 1.0f);
    // Each colour takes four bytes from 96 on. The fourth, alpha, is skipped and keeps the 0 from
    // the fill, and the sixteen colours end at 160, where the shadows begin.
    for (int i = 0; i < 16; i++) want[96 + 4 * i] = want[97 + 4 * i] = want[98 + 4 * i] = 128;
    for (int i = 0; i < 4; i++) {
        // A shadow is one alpha byte, three bytes that stay 0, then three direction floats at 4, 8
        // and 12 within its 16 bytes. For shadow 1 that means alpha at 176 and the floats at 180,
        // 184 and 188.
        want[160 + 16 * i] = 48;
        putF(164 + 16 * i, -0.25f);
        putF(168 + 16 * i, 0.5f);
        putF(172 + 16 * i, 0.25f);
    }
    want[224] = want[225] = 128;
    LevelStartInfo fresh;
    std::vector<u8> file(kLevelFileSize, 0xEE);
    ASSERT_EQ(LevelManager::convertToLevelFile(file.data(), kLevelFileSize, fresh), kLevelFileSize);
    for (int i = 0; i < kLevelFileSize; i++) EXPECT_EQ(file[i], want[i]) << i;
    // Default sets exactly these values, whatever the record held.
    LevelShadowSettings s;
    // The fill reaches every byte of the struct, so a member that Default left out would show up.
    // Comparing it directly with the file's bytes also ties the struct's memory layout to the
    // layout of a stored shadow, so reordering its members breaks this check.
    std::memset(&s, 0x5A, sizeof s);
    s.Default();
    EXPECT_EQ(std::memcmp(&s, want.data() + 160, sizeof s), 0);
}

// Reading keeps what the file does not carry, and repairs only a black first
// colour (its alpha kept) and a first shadow with alpha 0 (whatever its direction).
TEST(LevelStartTest, ReadingKeepsUnstoredFieldsAndRepairsOnlyRecordZero) {
    // The two cases sit on either side of the repair's condition: all three channels at 0 triggers
    // it, and a single channel at 1 is enough to prevent it.
    const struct {
        const char* what;
        u8 colour0[4];
        u8 expectColour0[4];
    } cases[] = {{"black with alpha", {0, 0, 0, 200}, {128, 128, 128, 200}},
                 {"blue 1 stays", {0, 0, 1, 0}, {0, 0, 1, 0}}};
    for (const auto& c : cases) {
        fixtures::Lvl0 f;
        for (int k = 0; k < 4; k++) f.colours[0][k] = c.colour0[k];
        f.shadows[0].alpha = 0;
        f.shadows[0].dir[0] = 3.0f, f.shadows[0].dir[1] = -7.0f;
        f.shadows[2].alpha = 0;
        f.shadows[2].dir[1] = 4.0f;
        const std::vector<u8> bytes = fixtures::lvl0Bytes(f);
        LevelStartInfo info;
        // These are set before the read because a successful read must leave them alone. 5 and 250
        // differ from the defaults -1 and 400, so a reader that reset the record first would fail.
        info.envState.textureSet = 5;
        info.envState.skyLayerShift = 2;
        info.envState.focalLength = 250.0f;
        ASSERT_TRUE(LevelManager::convertFromLevelFile(bytes.data(), static_cast<int>(bytes.size()), info));
        EXPECT_EQ(info.envState.textureSet, 5) << c.what;
        EXPECT_EQ(info.envState.skyLayerShift, 2) << c.what;
        EXPECT_EQ(info.envState.focalLength, 250.0f) << c.what;
        const Rgba& got = info.colours[0];
        // The channels are widened to int so that a failure prints numbers instead of characters.
        EXPECT_EQ((std::vector<int>{got.r, got.g, got.b, got.a}),
                  (std::vector<int>{c.expectColour0[0], c.expectColour0[1], c.expectColour0[2], c.expectColour0[3]}))
            << c.what;
        EXPECT_EQ(info.shadows[0].alpha, 48) << c.what;
        EXPECT_EQ(info.shadows[0].dx, -0.25f) << c.what;
        EXPECT_EQ(info.shadows[0].dy, 0.5f) << c.what;
        EXPECT_EQ(info.shadows[2].alpha, 0) << c.what;
        EXPECT_EQ(info.shadows[2].dy, 4.0f) << c.what;
    }
}

// Refused files leave the record untouched.
TEST(LevelStartTest, RefusedFiles) {
    fixtures::Lvl0 good;
    // A near distance of 1 differs from the default 120, so the value left in the record tells
    // whether the file was taken over or refused.
    good.fogNear = 1.0f;
    fixtures::Lvl0 magic = good;
    magic.magic = "LVL1";
    fixtures::Lvl0 version = good;
    version.version = 1;
    // Floats that are not finite: a camera at NaN draws nothing at all.
    fixtures::Lvl0 nanStart = good, infLookAt = good, nanFog = good, infShadow = good;
    nanStart.cameraStart[0] = std::nanf("");
    infLookAt.cameraStartLookAt[2] = INFINITY;
    nanFog.fogFar = std::nanf("");
    infShadow.shadows[3].dir[1] = -INFINITY;
    // Finite but past what their use can take: a fog distance or camera point
    // made an integer or a grid cell, a light direction normalised.
    fixtures::Lvl0 farFog = good, negativeFog = good, farStart = good, farEnd = good, farShadow = good, edges = good;
    farFog.fogNear = 1e30f;
    negativeFog.fogFar = -1e30f;
    farStart.cameraStart[1] = 1e30f;
    // The range check covers the fourth component of a point as well, not just x, y and z.
    farEnd.cameraEndLookAt[3] = -1e30f;
    farShadow.shadows[1].dir[0] = 11.0f;
    // The limits themselves are allowed: 99999 for a fog distance, -99999 for a camera coordinate
    // and 10 for a shadow direction. Just past the last one, the 11 above is refused.
    edges.fogFar = 99999.0f;
    edges.cameraEnd[2] = -99999.0f;
    edges.shadows[2].dir[2] = 10.0f;
    // Numbers each in range whose relation their use cannot take: a fog that
    // ends before it starts draws everything past its near distance black,
    // and so does a camera that looks at its own point.
    fixtures::Lvl0 fogBackwards = good, fogFarDenormal = good, fogNone = good, startOnTarget = good,
                   endOnTarget = good;
    fogBackwards.fogNear = 500.0f;
    fogBackwards.fogFar = 10.0f;
    // 1e-40 is above the near distance of 0, so a plain comparison of far with near would accept
    // it. It is below the smallest normal float, about 1.2e-38, and has to be refused all the
    // same.
    fogFarDenormal.fogNear = 0.0f;
    fogFarDenormal.fogFar = 1e-40f;
    // Both distances at 0 is the exception to the rule that far must lie above near.
    fogNone.fogNear = fogNone.fogFar = 0.0f;
    // Only x, y and z are made equal, at (5, 6, 7) for the start camera and (-3, -3, -3) for the
    // end camera. The w components keep what the tool gives them.
    for (int i = 0; i < 3; i++) {
        startOnTarget.cameraStart[i] = startOnTarget.cameraStartLookAt[i] = 5.0f + static_cast<float>(i);
        endOnTarget.cameraEnd[i] = endOnTarget.cameraEndLookAt[i] = -3.0f;
    }
    struct Case {
        const char* what;
        std::vector<u8> bytes;
        bool accepted;
    } cases[] = {
        {"good", fixtures::lvl0Bytes(good), true},
        {"fixed fields only", fixtures::lvl0Bytes(good, 226), true},
        {"other magic", fixtures::lvl0Bytes(magic), false},
        {"other version", fixtures::lvl0Bytes(version), false},
        {"shorter than the fixed fields", fixtures::lvl0Bytes(good, 225), false},
        {"magic only", fixtures::lvl0Bytes(good, 8), false},
        {"empty", {}, false},
        {"camera start at NaN (offset 32)", fixtures::lvl0Bytes(nanStart), false},
        {"camera look-at at infinity (offset 48)", fixtures::lvl0Bytes(infLookAt), false},
        {"fog distance NaN", fixtures::lvl0Bytes(nanFog), false},
        {"shadow direction at -infinity", fixtures::lvl0Bytes(infShadow), false},
        {"fog distance 1e30", fixtures::lvl0Bytes(farFog), false},
        {"fog distance -1e30", fixtures::lvl0Bytes(negativeFog), false},
        {"camera start 1e30", fixtures::lvl0Bytes(farStart), false},
        {"end camera look-at w -1e30", fixtures::lvl0Bytes(farEnd), false},
        {"shadow direction 11", fixtures::lvl0Bytes(farShadow), false},
        {"every number at the edge of its range", fixtures::lvl0Bytes(edges), true},
        {"fog far 10 below near 500", fixtures::lvl0Bytes(fogBackwards), false},
        {"fog far a denormal", fixtures::lvl0Bytes(fogFarDenormal), false},
        {"no fog of its own (both 0)", fixtures::lvl0Bytes(fogNone), true},
        {"start camera on its target", fixtures::lvl0Bytes(startOnTarget), false},
        {"end camera on its target", fixtures::lvl0Bytes(endOnTarget), false},
    };
    for (const Case& c : cases) {
        LevelStartInfo info;
        // The empty case passes a null pointer with size 0, so the size has to be checked before
        // any byte is read.
        const bool ok = LevelManager::convertFromLevelFile(c.bytes.empty() ? nullptr : c.bytes.data(),
                                                           static_cast<int>(c.bytes.size()), info);
        EXPECT_EQ(ok, c.accepted) << c.what;
        float fileNear = 0.0f;
        // The near distance is the float at offset 16, so it can be read only from 20 bytes on.
        // Shorter files leave fileNear at 0, which does no harm: they are refused, and the check
        // below then expects 120.
        if (c.bytes.size() >= 20) std::memcpy(&fileNear, &c.bytes[16], 4);
        EXPECT_EQ(info.envState.fog.nearDist, c.accepted ? fileNear : 120.0f) << c.what;
    }
    LevelStartInfo info;
    // Without a buffer the writer reports -1 instead of a size, even though the length passed
    // would be enough.
    EXPECT_EQ(LevelManager::convertToLevelFile(nullptr, 528, info), -1);
}

// The loader says which start file it refused, with the file's name, and
// the level keeps its settings; a level without a file stays silent.
TEST(LevelStartTest, TheLoaderReportsARefusedFile) {
    fixtures::Lvl0 good;
    good.fogNear = 11.0f;
    fixtures::Lvl0 nanStart = good, infLookAt = good, magic = good, farStart = good, farFog = good, farShadow = good;
    nanStart.cameraStart[1] = std::nanf("");
    infLookAt.cameraStartLookAt[0] = INFINITY;
    magic.magic = "LVL9";
    farStart.cameraStart[0] = 1e30f;
    // -1 is outside the allowed range and also below the near distance of 11. The message expected
    // for this file is the one about the range, so the range has to be checked before the relation
    // of the two.
    farFog.fogFar = -1.0f;
    farShadow.shadows[0].dir[2] = -1e30f;
    fixtures::Lvl0 fogBackwards = good, onTarget = good;
    fogBackwards.fogNear = 500.0f;
    fogBackwards.fogFar = 10.0f;
    for (int i = 0; i < 3; i++) onTarget.cameraStart[i] = onTarget.cameraStartLookAt[i] = 2.0f;
    // Each level has its own file name, so one mounted disc can hold all the cases and every
    // message can be matched to the file it names.
    struct Case {
        int level;
        const char* file;  // null: the level has none
        std::vector<u8> bytes;
        float fogNear;
        const char* says;  // null: nothing said
    } cases[] = {
        {13, "game/ruins.lvl", fixtures::lvl0Bytes(good), 11.0f, nullptr},
        {16, "game/village.lvl", fixtures::lvl0Bytes(nanStart), 120.0f,
         "LoadLevelSettings-game/village.lvl refused (a fog distance or camera point is not finite)"},
        {17, "game/village2.lvl", fixtures::lvl0Bytes(infLookAt), 120.0f,
         "LoadLevelSettings-game/village2.lvl refused (a fog distance or camera point is not finite)"},
        {18, "game/village3.lvl", fixtures::lvl0Bytes(magic), 120.0f,
         "LoadLevelSettings-game/village3.lvl refused (not LVL0)"},
        {22, "game/island.lvl", fixtures::lvl0Bytes(good, 100), 120.0f,
         "LoadLevelSettings-game/island.lvl refused (shorter than its fixed fields)"},
        {19, "game/village_exam.lvl", fixtures::lvl0Bytes(farStart), 120.0f,
         "LoadLevelSettings-game/village_exam.lvl refused (a camera point is outside -99999 to 99999); the level keeps "
         "its settings"},
        {20, "game/fortress.lvl", fixtures::lvl0Bytes(farFog), 120.0f,
         "LoadLevelSettings-game/fortress.lvl refused (a fog distance is outside 0 to 99999)"},
        {21, "game/fortress_exam.lvl", fixtures::lvl0Bytes(farShadow), 120.0f,
         "LoadLevelSettings-game/fortress_exam.lvl refused (a shadow direction is outside -10 to 10)"},
        {14, "game/burial_ground.lvl", fixtures::lvl0Bytes(fogBackwards), 120.0f,
         "LoadLevelSettings-game/burial_ground.lvl refused (the fog's far distance is not above its near one); the "
         "level keeps its settings"},
        {15, "game/ruins_exam.lvl", fixtures::lvl0Bytes(onTarget), 120.0f,
         "LoadLevelSettings-game/ruins_exam.lvl refused (its start camera point is its target); the level keeps its "
         "settings"},
        {23, nullptr, {}, 120.0f, nullptr},
    };
    std::vector<fixtures::WadFile> files = {{"game\\gametune.dat", fixtures::gameTuneBytes(fixtures::gameTuneTable())}};
    for (const Case& c : cases)
        if (c.file) files.push_back({c.file, c.bytes});
    engtest::mountDisc(filetest::wadOf(files));
    std::vector<std::string> said;
    std::vector<float> fogNear;
    systest::TerminalCapture terminal;
    EXPECT_EQ(engtest::run([&] {
                  engtest::createFromDemoWad();
                  game.init();
                  for (const Case& c : cases) {
                      // The captured text is emptied before each load, so each entry of said holds
                      // the output of one level only and not what start-up or an earlier case
                      // printed.
                      systest::terminal().clear();
                      // A new record for each case starts at a near distance of 120. A value
                      // carried over from the accepted file, 11, would otherwise hide whether a
                      // refused one changed anything.
                      LevelStartInfo info;
                      LoadLevelSettings(eLevel(c.level), info);
                      said.push_back(systest::terminal());
                      fogNear.push_back(info.envState.fog.nearDist);
                  }
              }),
              0)
        << terminal.text();
    engtest::mountDisc();
    // This has to hold before the loop, which uses the same index for said, fogNear and cases. A
    // run that ended early would leave fewer results than cases. The disc is mounted anew above it
    // because a failed assertion leaves the test at once.
    ASSERT_EQ(said.size(), std::size(cases));
    for (size_t i = 0; i < said.size(); i++) {
        const Case& c = cases[i];
        EXPECT_EQ(fogNear[i], c.fogNear) << c.level;
        // The expected text is searched for within the output, so it may be just the start of a
        // message. For the silent cases only the loader's own prefix must be missing; other output
        // is allowed.
        if (c.says)
            EXPECT_NE(said[i].find(c.says), std::string::npos) << c.level << ": " << said[i];
        else
            EXPECT_EQ(said[i].find("LoadLevelSettings"), std::string::npos) << c.level << ": " << said[i];
    }
}

// The name is changed in place, one underscore for each space, so its length stays the same.
// Spaces at the ends are not trimmed and double ones not merged: " a  b " becomes "_a__b_".
TEST(LevelStartTest, LevelNameToFilename) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"ruins exam", "ruins_exam"}, {"island exam2", "island_exam2"}, {"sage", "sage"}, {" a  b ", "_a__b_"}};
    for (const Case& c : cases) {
        // The conversion writes into its argument, so the literal is copied to a local buffer
        // first. The longest name here has 12 characters, well within the 40.
        char name[40];
        std::strcpy(name, c.in);
        EXPECT_TRUE(LevelManager::levelNameToFilename(name));
        EXPECT_STREQ(name, c.out);
    }
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
