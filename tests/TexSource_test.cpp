/*
 * TexSource_test.cpp - levels whose textures come from WAD2/WAD3 archives,
 * PNG and JPEG pictures written here; damaged files and paths that try to
 * leave their folders.
 */
#include "LevelMaps.h"
#include "TexSource.h"
#include "VFileTestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

using texsource::Picture;
using texsource::WadTexture;

namespace {

// 16 × 16 = 256 pixels, so every palette index 0 to 255 appears exactly once.
constexpr int SIDE = 16;

void WriteFile(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write((const char *)bytes.data(), (std::streamsize)bytes.size());
}

/* A palette whose entry i is (i, 255 - i, 7i). */
std::vector<uint8_t> TestPalette()
{
    // 256 entries of 3 bytes. The cast to uint8_t wraps 7i modulo 256.
    std::vector<uint8_t> p(768);
    for (int i = 0; i < 256; i++) {
        p[3 * i] = (uint8_t)i;
        p[3 * i + 1] = (uint8_t)(255 - i);
        p[3 * i + 2] = (uint8_t)(i * 7);
    }
    return p;
}

/* Pixel (x, y) of the 16 x 16 index pattern. */
uint8_t IndexAt(int x, int y)
{
    // x + 16y runs from 0 to 255, one index per pixel, stored row by row.
    return (uint8_t)(x + SIDE * y);
}

// Without ownPalette the palette is left empty, as a WAD2 texture stores it, so the build must
// supply colours.
WadTexture MipTexture(const std::string &name, bool ownPalette)
{
    WadTexture t;
    t.name = name;
    t.width = t.height = SIDE;
    for (int y = 0; y < SIDE; y++)
        for (int x = 0; x < SIDE; x++)
            t.indices.push_back(IndexAt(x, y));
    if (ownPalette)
        t.palette = TestPalette();
    return t;
}

class TexSourceTest : public ::testing::Test {
protected:
    void SetUp() override { ErrorLog_Clear(); }
    // The looped tests also call this between cases, to drop the previous build and the file
    // registry before building again.
    void TearDown() override
    {
        Bsp_Free(&data);
        VFS_ReleaseRegistry();
    }

    /* Builds a room whose floor has Texture, from DIR/room.map with the
       worldspawn Keys. */
    void Build(const std::string &texture, const std::string &keys = "", level::LevelOptions options = {})
    {
        // A 256-unit room with a 64-unit box in it. Only the box uses the texture under test; the
        // room's own faces get textures that are never found.
        std::string map = WorldSpawn(RoomBrushes(-128, -128, 0, 128, 128, 128) +
                                         BoxBrush(-32, -32, 0, 32, 32, 64, texture),
                                     keys) +
                          PointEntity("info_player_start", -96, 96, 32);
        // The map file is written into dir, so WADs, palette.lmp and textures/ next to it are
        // found relative to the map.
        options.mapPath = dir / "room.map";
        WriteFile(options.mapPath, std::vector<uint8_t>(map.begin(), map.end()));
        // ASSERT leaves only Build, not the test. After a failed build, Find returns null and the
        // caller's checks fail on their own.
        ASSERT_TRUE(level::Level_Build(map, options, result)) << result.error;
        ASSERT_TRUE(LoadBytes(result.bytes, data));
    }

    // Exact name match in order; null when the texture is absent.
    const BspTexture *Find(const std::string &name) const
    {
        for (int32_t i = 0; i < data.NumTextures; i++)
            if (name == data.Textures[i].Name)
                return &data.Textures[i];
        return nullptr;
    }

    // The texture's data starts at Offset with one leading byte, then its pixels. The tests expect
    // 9 before 3-byte pixels and 17 before 4-byte ones.
    const uint8_t *Pixels(const BspTexture *t) const { return data.TexData + t->Offset; }

    // Counts warnings containing part as a substring, one per warning however often it occurs.
    int Warnings(const std::string &part) const
    {
        int n = 0;
        for (const std::string &w : result.warnings)
            n += w.find(part) != std::string::npos;
        return n;
    }

    std::string AllWarnings() const
    {
        std::string all;
        for (const std::string &w : result.warnings)
            all += w + "\n";
        return all;
    }

    /* Texture is the generated checker. */
    bool IsChecker(const std::string &name) const
    {
        const BspTexture *t = Find(name);
        // The fallback texture is recognised by its 64 × 64 size and a leading byte of 9.
        return t && t->Width == 64 && t->Height == 64 && Pixels(t)[0] == 9;
    }

    TempDirectory       dir;
    level::LevelResult  result;
    BspData             data = {};
};

/* Each pixel of a 24-bit texture is the test palette's colour of IndexAt. */
void ExpectPaletteColours(const BspTexture *t, const uint8_t *pixels, const std::vector<uint8_t> &palette)
{
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->Width, SIDE);
    ASSERT_EQ(t->Height, SIDE);
    ASSERT_EQ(pixels[0], 9);
    for (int y = 0; y < SIDE; y++)
        for (int x = 0; x < SIDE; x++) {
            const uint8_t *c = &palette[IndexAt(x, y) * 3];
            // Skips the leading byte; 3 bytes per pixel, row by row.
            const uint8_t *p = pixels + 1 + 3 * (y * SIDE + x);
            ASSERT_TRUE(p[0] == c[0] && p[1] == c[1] && p[2] == c[2]) << x << "," << y;
        }
}

TEST_F(TexSourceTest, Wad3TexturesCarryTheirOwnPalette)
{
    // Asking for "crate1" must find "CRATE1", the second of two entries, so WAD names are matched
    // without case.
    WriteFile(dir / "stuff.wad", texsource::Wad_Write(3, { MipTexture("OTHER", true), MipTexture("CRATE1", true) }));
    Build("crate1", "\"wad\" \"stuff.wad\"\n");
    const BspTexture *t = Find("crate1");
    ExpectPaletteColours(t, Pixels(t), TestPalette());
    ASSERT_GE(t->PaletteIndex, 1);
    // The texture's palette is stored whole in data.Palettes, BSP_PALETTE_BYTES apart per index.
    EXPECT_EQ(memcmp(data.Palettes + t->PaletteIndex * BSP_PALETTE_BYTES, TestPalette().data(), 768), 0);
    EXPECT_EQ(Warnings("not found"), 3) << AllWarnings();      /* only the room's walls, floor and ceiling */
}

TEST_F(TexSourceTest, Wad2TexturesTakeTheGamePaletteOrAGreyRamp)
{
    struct Case { const char *how; bool lmp, option; };
    for (Case c : { Case{ "palette.lmp", true, false }, Case{ "--palette", false, true }, Case{ "none", false, false } }) {
        SCOPED_TRACE(c.how);
        // Frees the previous case's build before the next one.
        TearDown();
        TempDirectory other;
        std::vector<uint8_t> palette = TestPalette();
        WriteFile(dir / "q.wad", texsource::Wad_Write(2, { MipTexture("floor1_3", false) }));
        // Removes the previous case's palette.lmp, so only this case's source of colours is
        // present.
        remove((dir / "palette.lmp").c_str());
        if (c.lmp)
            WriteFile(dir / "palette.lmp", palette);
        level::LevelOptions options;
        if (c.option) {
            WriteFile(other / "game.pal", palette);
            // The palette comes from a folder the map does not know, so it can be found only
            // through the option.
            options.palettePath = other / "game.pal";
        }
        Build("floor1_3", "\"wad\" \"q.wad\"\n", options);
        const BspTexture *t = Find("floor1_3");
        // With no palette anywhere, the colours must equal the grey ramp's entries, and there must
        // be one warning about it.
        ExpectPaletteColours(t, Pixels(t), c.lmp || c.option ? palette : texsource::Palette_GreyRamp());
        EXPECT_EQ(Warnings("grey ramp"), c.lmp || c.option ? 0 : 1) << AllWarnings();
    }
}

TEST_F(TexSourceTest, AWadNamedLikeTheMapIsSearchedToo)
{
    // No wad key: room.wad is found only because it shares the map's base name.
    WriteFile(dir / "room.wad", texsource::Wad_Write(3, { MipTexture("crate1", true) }));
    Build("crate1");
    const BspTexture *t = Find("crate1");
    ExpectPaletteColours(t, Pixels(t), TestPalette());
}

TEST_F(TexSourceTest, BraceNamesKeyOutIndex255)
{
    WadTexture grate = MipTexture("{grate", true);
    // Palette entry 7 is made equal to the key colour. The comma operator sets all three bytes in
    // one statement.
    grate.palette[3 * 7] = 255, grate.palette[3 * 7 + 1] = 0, grate.palette[3 * 7 + 2] = 254;  /* the key's colour */
    grate.indices[0] = 255;
    grate.indices[1] = 7;
    WriteFile(dir / "g.wad", texsource::Wad_Write(3, { grate }));
    Build("{grate", "\"wad\" \"g.wad\"\n");
    const BspTexture *t = Find("{grate");
    ASSERT_NE(t, nullptr);
    const uint8_t *p = Pixels(t) + 1;
    // Pixel 0 uses index 255 and must come out as exactly 0xFF00FE.
    EXPECT_EQ(p[0] << 16 | p[1] << 8 | p[2], 0xFF00FE);        /* index 255: the key */
    EXPECT_EQ(p[3] << 16 | p[4] << 8 | p[5], 0xFF00FF);        /* a real colour equal to the key moves off it */
    // Pixel 2 keeps its colour: index 2, whose red is palette byte 6.
    EXPECT_EQ(p[6], grate.palette[3 * 2]);
}

TEST_F(TexSourceTest, MissingWadsAreWarnedOnceAndTheTexturesBecomeCheckers)
{
    // Two entries, split at ';' with a space after it. Each must give one warning naming it in
    // quotes.
    Build("crate1", "\"wad\" \"gone.wad; also/gone.wad\"\n");
    EXPECT_TRUE(IsChecker("crate1"));
    EXPECT_EQ(Warnings("\"gone.wad\""), 1) << AllWarnings();
    EXPECT_EQ(Warnings("\"also/gone.wad\""), 1) << AllWarnings();
}

/* The picture's pixels as RGBA, whatever the file stored. */
struct PngCase {
    // channels is 1, 3 or 4, depth is 8 or 16, and palette marks an indexed file with one index
    // per pixel.
    const char *name;
    int         channels, depth;
    bool        palette;
};

/* The PNG chunk checksum (CRC-32 of the chunk's type and data). */
uint32_t PngCrc(const uint8_t *bytes, size_t size)
{
    // Reflected CRC-32 with polynomial 0xEDB88320, starting from all ones and inverted at the end.
    // 0u - (crc & 1u) is an all-ones mask when the low bit is set, so the XOR needs no branch.
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; i++) {
        crc ^= bytes[i];
        for (int k = 0; k < 8; k++)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

/* A PNG whose header promises Side x Side pixels it cannot hold. */
std::vector<uint8_t> PngPromising(std::vector<uint8_t> png, uint32_t side)
{
    for (int i = 0; i < 4; i++)
        png[16 + i] = png[20 + i] = (uint8_t)(side >> (24 - 8 * i));
    // The checksum covers bytes 12 to 28 and is stored right after them, at 29-32, so the file
    // still passes its checksum.
    uint32_t crc = PngCrc(png.data() + 12, 17);   /* "IHDR" and its 13 bytes */
    for (int i = 0; i < 4; i++)
        png[29 + i] = (uint8_t)(crc >> (24 - 8 * i));
    return png;
}

std::vector<uint8_t> PngBytes(const PngCase &c, std::vector<uint8_t> &rgba)
{
    // rgba collects, pixel by pixel, the colour the build should produce, while pixels collects
    // the samples the file stores.
    std::vector<uint8_t> pixels, palette = TestPalette(), out;
    rgba.clear();
    for (int y = 0; y < SIDE; y++)
        for (int x = 0; x < SIDE; x++) {
            uint8_t v = IndexAt(x, y);
            // Alpha is opaque on the left half and 40 + y on the right, so a file that loses alpha
            // is caught.
            uint8_t px[4] = { v, (uint8_t)(255 - v), (uint8_t)(v * 3), (uint8_t)(x < 8 ? 255 : 40 + y) };
            if (c.palette) {
                pixels.push_back(v);
                // An indexed file stores the index. Its expected colour is that palette entry,
                // fully opaque.
                px[0] = palette[v * 3], px[1] = palette[v * 3 + 1], px[2] = palette[v * 3 + 2], px[3] = 255;
            } else if (c.channels == 1) {
                px[1] = px[2] = px[0], px[3] = 255;
            } else if (c.channels == 3) {
                px[3] = 255;
            }
            for (int k = 0; k < c.channels; k++) {
                pixels.push_back(px[k]);
                if (c.depth == 16)
                    pixels.push_back(px[k]);  /* 16-bit sample v * 257 reads back as v */
            }
            // For an indexed file (channels 1) the loop also pushed px[0] after the index. This
            // drops it, leaving one byte per pixel.
            if (c.palette)
                pixels.resize(pixels.size() - 1);
            rgba.insert(rgba.end(), px, px + 4);
        }
    EXPECT_TRUE(texsource::Png_Encode(SIDE, SIDE, c.channels, c.depth, pixels.data(),
                                      c.palette ? palette.data() : nullptr, c.palette ? 256 : 0, out));
    return out;
}

TEST_F(TexSourceTest, PngPicturesOfEveryKindCarryTheirPixels)
{
    const PngCase cases[] = { { "pal", 1, 8, true },   { "grey", 1, 8, false },  { "rgb", 3, 8, false },
                              { "rgba", 4, 8, false }, { "rgb16", 3, 16, false }, { "rgba16", 4, 16, false } };
    std::string brushes;
    std::vector<std::vector<uint8_t>> expected;
    mkdir((dir / "textures").c_str(), 0755);
    mkdir((dir / "textures/e1u1").c_str(), 0755);
    for (const PngCase &c : cases) {
        std::vector<uint8_t> rgba;
        // Each picture goes under textures/e1u1, and its brush names it "e1u1/<name>" without
        // folder or extension.
        WriteFile(dir / (std::string("textures/e1u1/") + c.name + ".png"), PngBytes(c, rgba));
        expected.push_back(rgba);
        // expected.size() is already counted up here, so the first box spans x = -80 to -70 and
        // each next one is 20 units further.
        brushes += BoxBrush(-100 + 20 * (double)expected.size(), 0, 0, -90 + 20 * (double)expected.size(), 10, 10,
                            std::string("e1u1/") + c.name);
    }
    // Builds once to create the map folder's state. The rebuild below replaces the map with one
    // carrying all six boxes, after freeing the first result.
    Build("wall", "", {});
    std::string map = WorldSpawn(RoomBrushes(-128, -128, 0, 128, 128, 128) + brushes) +
                      PointEntity("info_player_start", -96, 96, 32);
    level::LevelOptions options;
    options.mapPath = dir / "room.map";
    Bsp_Free(&data);
    ASSERT_TRUE(level::Level_Build(map, options, result)) << result.error;
    ASSERT_TRUE(LoadBytes(result.bytes, data));
    for (size_t i = 0; i < expected.size(); i++) {
        const PngCase &c = cases[i];
        SCOPED_TRACE(c.name);
        const BspTexture *t = Find(std::string("e1u1/") + c.name);
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(t->Width, SIDE);
        const uint8_t *p = Pixels(t);
        // Only 4-channel files keep alpha with 4-byte pixels. Indexed, grey, RGB and 16-bit RGB
        // files all become 3-byte pixels.
        bool wide = c.channels == 4;
        ASSERT_EQ(p[0], wide ? 17 : 9);
        if (c.palette) {
            EXPECT_EQ(memcmp(data.Palettes + t->PaletteIndex * BSP_PALETTE_BYTES, TestPalette().data(), 768), 0);
        }
        for (int k = 0; k < SIDE * SIDE; k++) {
            const uint8_t *e = &expected[i][(size_t)k * 4];
            if (wide) {
                // Colours are stored blue first, so red and blue swap places in the check.
                const uint8_t *q = p + 1 + 4 * k;               /* B, G, R, A */
                ASSERT_TRUE(q[2] == e[0] && q[1] == e[1] && q[0] == e[2] && q[3] == e[3]) << k;
            } else {
                const uint8_t *q = p + 1 + 3 * k;
                ASSERT_TRUE(q[0] == e[0] && q[1] == e[1] && q[2] == e[2]) << k;
            }
        }
    }
}

TEST_F(TexSourceTest, JpegPicturesCarryTheirPixels)
{
    /* Flat halves survive the compression to within a few steps, away
       from the edge between them that subsampled colour blurs. */
    for (int channels : { 1, 3 }) {
        SCOPED_TRACE(channels);
        TearDown();
        std::vector<uint8_t> pixels, bytes;
        for (int y = 0; y < SIDE; y++)
            for (int x = 0; x < SIDE; x++)
                for (int k = 0; k < channels; k++)
                    pixels.push_back(x < 8 ? (uint8_t)(40 + 60 * k) : (uint8_t)(200 - 50 * k));
        ASSERT_TRUE(texsource::Jpeg_Encode(SIDE, SIDE, channels, pixels.data(), 95, bytes));
        WriteFile(dir / "stone.jpg", bytes);
        // The texture is asked for as "Stone" while the file is stone.jpg, so the lookup must
        // ignore case.
        Build("Stone");                 /* as typed in the editor; the file is in lower case */
        const BspTexture *t = Find("Stone");
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(t->Width, SIDE);
        ASSERT_EQ(Pixels(t)[0], 9);
        for (int k = 0; k < SIDE * SIDE; k++)
            for (int c = 0; c < 3 && (k % SIDE < 5 || k % SIDE > 10); c++)
                ASSERT_NEAR(Pixels(t)[1 + 3 * k + c], pixels[(size_t)k * channels + (channels == 1 ? 0 : c)], 4)
                    << k << " " << c;
    }
}

TEST_F(TexSourceTest, DamagedFilesGiveOneMessageAndTheChecker)
{
    std::vector<uint8_t> rgba, png = PngBytes({ "rgb", 3, 8, false }, rgba), jpeg;
    std::vector<uint8_t> grey(SIDE * SIDE, 128);
    ASSERT_TRUE(texsource::Jpeg_Encode(SIDE, SIDE, 1, grey.data(), 90, jpeg));
    std::vector<uint8_t> wad = texsource::Wad_Write(2, { MipTexture("inwad", false) });
    std::vector<uint8_t> badCrc = png;
    // One byte after the header is changed, so a chunk's checksum no longer matches.
    badCrc[40] ^= 0x55;
    struct Case { const char *name, *file; std::vector<uint8_t> bytes; };
    std::vector<uint8_t> wadOut = wad;
    // Byte 8 starts the directory offset in the header.
    wadOut[8] = 0xF0;                   /* the directory lies past the end */
    std::vector<uint8_t> lumpOut = wad;
    // The lump starts at byte 12. Byte 20 of the lump starts the height, and setting its second
    // byte to 0x7F makes it large.
    lumpOut[12 + 20 + 1] = 0x7F;        /* the texture's height, past any texture's */
    /* a second directory entry naming the same lump: a WAD whose textures
       share bytes could ask for far more pixels than the file holds */
    std::vector<uint8_t> shared = wad;
    ASSERT_EQ(shared[4], 1);
    // The checks confirm one entry and a 32-byte directory that ends the file before the copy is
    // made.
    ASSERT_EQ(shared.size(), (size_t)(shared[8] | shared[9] << 8) + 32) << "the directory ends the file";
    // Appends a copy of that entry and raises the count to 2.
    shared.insert(shared.end(), wad.end() - 32, wad.end());
    shared[4] = 2;
    const Case cases[] = {
        { "cutpng", "cutpng.png", std::vector<uint8_t>(png.begin(), png.begin() + (long)png.size() / 2) },
        { "crcpng", "crcpng.png", badCrc },
        /* rows no file of this size can hold: refused before room is made
           for 8000 x 8000 pixels */
        { "bigpng", "bigpng.png", PngPromising(png, 8000) },
        { "cutjpeg", "cutjpeg.jpg", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + (long)jpeg.size() / 2) },
        { "notjpeg", "notjpeg.jpg", std::vector<uint8_t>(10, 'x') },
        { "inwad", "bad.wad", wadOut },
        { "inwad", "bad.wad", lumpOut },
        { "inwad", "bad.wad", shared },
    };
    /* A file past the size limit is refused before it is read (a sparse
       file: no disk space is used). */
    {
        FILE *f = fopen((dir / "huge.png").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(png.data(), 1, png.size(), f);
        // One byte past the limit. ftruncate extends the file without writing the gap.
        ASSERT_EQ(ftruncate(fileno(f), (off_t)texsource::FILE_BYTES_MAX + 1), 0);
        fclose(f);
        Build("huge");
        EXPECT_TRUE(IsChecker("huge"));
        EXPECT_EQ(Warnings("more than a texture file may hold"), 1) << AllWarnings();
        remove((dir / "huge.png").c_str());
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        // Resets between cases. The three bad.wad cases rewrite the same file, and the remove
        // keeps an earlier WAD from lingering.
        TearDown();
        remove((dir / "bad.wad").c_str());
        WriteFile(dir / c.file, c.bytes);
        Build(c.name, "\"wad\" \"bad.wad\"\n");
        EXPECT_TRUE(IsChecker(c.name));
        // Each damaged file gives exactly one warning naming it, and its texture falls back to the
        // checker.
        EXPECT_EQ(Warnings(c.file), 1) << AllWarnings();
        remove((dir / c.file).c_str());
    }
}

TEST_F(TexSourceTest, MapPathsStayInsideTheirFolders)
{
    TempDirectory outside;
    std::vector<uint8_t> rgba;
    WriteFile(outside / "secret.png", PngBytes({ "rgb", 3, 8, false }, rgba));
    WriteFile(outside / "far.wad", texsource::Wad_Write(3, { MipTexture("farwall", true) }));
    mkdir((dir / "sub").c_str(), 0755);
    // A link inside the map folder that points outside it.
    symlink((outside / "secret.png").c_str(), (dir / "linked.png").c_str());
    mkdir((dir / "folder.png").c_str(), 0755);                    /* not a regular file */
    // A relative path from dir to outside, which works only because both temporary folders share a
    // parent.
    std::string up = "../" + outside.Path().substr(outside.Path().rfind('/') + 1);
    // The WAD list names outside twice, once through ".." and once absolutely. Neither may be
    // read, so "secret" stays the checker.
    Build("secret", "\"wad\" \"" + up + "/far.wad;" + outside.Path() + "/far.wad\"\n");
    EXPECT_TRUE(IsChecker("secret"));
    Bsp_Free(&data);
    for (const std::string &name : std::vector<std::string>{ up + "/secret", "linked", "folder", "farwall" }) {
        SCOPED_TRACE(name);
        Build(name, "\"wad\" \"" + up + "/far.wad;" + outside.Path() + "/far.wad\"\n");
        EXPECT_TRUE(IsChecker(name));
        Bsp_Free(&data);
    }
    /* The user's own folder is theirs to name, links in it included. */
    level::LevelOptions options;
    // Folders given as options are searched freely, symbolic links included.
    options.textureDirs.push_back(outside.Path());
    Build("secret", "", options);
    EXPECT_FALSE(IsChecker("secret"));
    Bsp_Free(&data);
    level::LevelOptions mine;
    mine.textureDirs.push_back(dir.Path());
    Build("linked", "", mine);
    EXPECT_FALSE(IsChecker("linked"));
    /* ... and a WAD named by a far path is found by its name there. */
    Bsp_Free(&data);
    // Only the file name far.wad is kept from the foreign absolute path, and it is found in the
    // option's folder.
    Build("farwall", "\"wad\" \"C:\\\\quake\\\\far.wad\"\n", options);
    EXPECT_FALSE(IsChecker("farwall")) << AllWarnings();
}

TEST_F(TexSourceTest, HugePicturesAreHalvedAndKeepTheirSizeOnTheFaces)
{
    // A 4096 × 8 grey-ish picture; the test expects it stored halved, at 2048 × 4.
    std::vector<uint8_t> pixels((size_t)4096 * 8 * 3, 90), bytes;
    ASSERT_TRUE(texsource::Png_Encode(4096, 8, 3, 8, pixels.data(), nullptr, 0, bytes));
    WriteFile(dir / "long.png", bytes);
    Build("long");
    const BspTexture *t = Find("long");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Width, 2048);
    EXPECT_EQ(t->Height, 4);
    EXPECT_EQ(Warnings("scaled to 2048x4"), 1) << AllWarnings();
    for (int32_t i = 0; i < data.NumTexInfos; i++) {
        // Pointer equality picks out the texinfos that use this texture. A scale of 2 keeps the
        // faces mapping the picture at its original width.
        if (&data.Textures[data.TexInfos[i].Texture] == t) {
            EXPECT_FLOAT_EQ(data.TexInfos[i].DrawScaleU, 2.0f);
        }
    }
}

}
