/*
 * The settings files: "D3D24.ini" byte for byte, the line rules of
 * "Fablecraft.ini" when read and when rewritten, the atomic rewrite of both,
 * and settings files that are links, FIFOs or devices.
 */
#include "Setup/Settings.h"
#include "SetupFiles.h"

#include <gtest/gtest.h>

#include <functional>
#include <locale.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The tests that expect a missing file rely on none of these names existing when a test begins,
// and the two temporary names are checked for absence after every rewrite.
const char *const GameFile  = SETTINGS_GAME_FILE;
const char *const TempFile  = SETTINGS_TEMP_FILE;
const char *const DepthFile = SETTINGS_DEPTH_FILE;
const char *const DepthTempFile = SETTINGS_DEPTH_TEMP_FILE;

class SettingsTest : public ::testing::Test {
protected:
    // Constructed before and destroyed after each test body; the Turkish-locale test reads its
    // Path() to build an absolute locale directory, while the other tests use the relative names
    // above.
    WorkingDirectory Work;
};

/* ---- "D3D24.ini" ---- */

TEST_F(SettingsTest, DepthFileIsTwoNumbersWithBareLineFeeds)
{
    // Every write replaces the whole file with the two numbers in decimal, each ended by a line
    // feed and no carriage return; the second write shows that an existing file is overwritten,
    // not appended to.
    Settings_WriteDepth(32, 16);
    EXPECT_EQ(ReadFile(DepthFile), std::string("\x33\x32\x0A\x31\x36\x0A"));
    Settings_WriteDepth(16, 16);
    EXPECT_EQ(ReadFile(DepthFile), "16\n16\n");
}

TEST_F(SettingsTest, DepthFileRoundTrips)
{
    // Both outputs start at 16 so that only the file can make them 32 and 24; a return of 1 means
    // the file was found and read.
    int32_t Depth = 16, Bits = 16;
    Settings_WriteDepth(32, 24);
    EXPECT_EQ(Settings_ReadDepth(&Depth, &Bits), 1);
    EXPECT_EQ(Depth, 32);
    EXPECT_EQ(Bits, 24);
}

TEST_F(SettingsTest, MissingDepthFileKeepsTheGivenNumbers)
{
    // With no file the reader returns 0 and leaves both outputs alone, so a caller can preload its
    // defaults.
    int32_t Depth = 16, Bits = 16;
    EXPECT_EQ(Settings_ReadDepth(&Depth, &Bits), 0);
    EXPECT_EQ(Depth, 16);
    EXPECT_EQ(Bits, 16);
}

TEST_F(SettingsTest, UnreadableNumbersKeepTheGivenNumbers)
{
    // The reader returns 1 in every case, even for the empty file, because the file exists; only
    // the numbers it manages to read are stored.
    struct Case {
        const char *Bytes;
        int32_t     Depth, Bits;
    } Cases[] = {
        { "", 16, 16 },
        { "deep\n16\n", 16, 16 },
        { "32\n", 32, 16 },
        { "32\nbits\n", 32, 16 },
        { "99999999999999\n24\n", 16, 16 },
        { "  24   8", 24, 8 },
        { "32-8\n", 32, -8 },
        { "+32x\n24\n", 32, 16 },             /* the second read stops at "x" */
        { "2147483647\n-2147483648\n", 2147483647, INT32_MIN },
    };
    // The cases show the two numbers are read in turn, with whitespace skipped and an optional
    // sign. "  24   8" needs no line feed, and "32-8" ends the first number at "-", where the
    // second begins. A field that fails, such as "deep", "bits" or a value beyond the int32_t
    // range, leaves that number and the one after it at 16.
    for (const Case &C : Cases) {
        int32_t Depth = 16, Bits = 16;
        // The same file is rewritten each round, so no case sees another case's bytes; the
        // streamed text names the bytes when a check fails.
        WriteFile(DepthFile, C.Bytes);
        EXPECT_EQ(Settings_ReadDepth(&Depth, &Bits), 1) << C.Bytes;
        EXPECT_EQ(Depth, C.Depth) << C.Bytes;
        EXPECT_EQ(Bits, C.Bits) << C.Bytes;
    }
}

/* ---- reading "Fablecraft.ini" ---- */

TEST_F(SettingsTest, ReadingFollowsTheLineRules)
{
    // This is exactly 511 characters with no line feed. In the case using it, "Width=1024" follows
    // directly and is still read as a key, so the reader takes a physical line in pieces of at
    // most 511 characters and treats each piece as a line of its own.
    const std::string LongComment = ";" + std::string(510, 'c');
    struct Case {
        std::string Bytes;
        // The expected pairs show the mapping. Driver values d3d, d3d16 and opengl give 0, 1 and 2
        // in any case of letters. Sizes 640x480, 800x600 and 1024x768 give 0 to 2, and
        // FullScreen=false in any case gives 4 whatever the size. A missing or empty Width or
        // Height counts as 640 or 480. Unknown driver names and unmatched sizes end at 1 and 3,
        // the values each round starts from.
        int32_t     Driver, Resolution;     /* from 1 and 3; 640x480 unless named */
    } Cases[] = {
        { "width=1024\nheight=768\nFullScreen=true\n", 1, 2 },
        { "FullScreen=false\nWidth=1280\nHeight=1024\n", 1, 4 },
        { "Width=1600\nHeight=1200\n", 1, 3 },
        { "Width=800\nHeight=600\n", 1, 1 },
        { "Height=480\n", 1, 0 },
        { "FULLSCREEN=FALSE\n", 1, 4 },
        { "FullScreen=no\nWidth=800\nHeight=600\n", 1, 1 },
        { ";Width=800\nHeight=600\n", 1, 3 },                 /* a comment is not read */
        { "Width = 800\nHeight=600\n", 1, 3 },                /* "Width " is no key */
        { "Width=\nHeight=  \nDriver=\n", 1, 0 },             /* no value: defaults stay */
        { "=Width=800\n==Height=600\n", 1, 1 },               /* leading "=" skipped */
        { "Width=  800  \nHeight=600 extra\n", 1, 1 },
        { "Width=800x\nHeight=600\n", 1, 1 },                 /* read as far as it is a number */
        { "Width=" + std::string(40, '0') + "1024\nHeight=768\n", 1, 2 },  /* every digit counts */
        { "Width\nHeight=600\n", 1, 3 },                      /* no "=": the line is all key */
        { "Driver=d3d\n", 0, 0 },
        { "DRIVER=D3D16\n", 1, 0 },
        { "Driver=OpenGL\n", 2, 0 },
        { "Driver=vulkan\n", 1, 0 },
        { "Driver=d3d\nDriver=opengl\n", 2, 0 },              /* the last one wins */
        { "Renderer=software\n", 1, 0 },
        { LongComment + "Width=1024\nHeight=768\n", 1, 2 },   /* a piece after 511 characters is a line */
        { "Width=1024" + std::string(600, ' ') + "\nHeight=768\n", 1, 2 },
        { "Driver=opengl", 2, 0 },                            /* no final line feed */
        { "Driver=opengl\r\nFullScreen=false\r\n", 2, 4 },     /* CR LF ends a line */
        { "Driver=opengl\r\nDriver=d3d\r\n", 0, 0 },
        { "Width=1024\r\nHeight=768\r\nFULLSCREEN=TRUE\r\n", 1, 2 },
        { "Driver=opengl\r\r\n", 1, 0 },                      /* a lone CR is part of the value */
        { "Driver=opengl\rFullScreen=false\n", 1, 0 },
    };
    for (const Case &C : Cases) {
        // Reset each round so that a case which leaves an output untouched is checked against the
        // starting value, not against the previous case's result.
        int32_t Driver = 1, Resolution = 3;
        WriteFile(GameFile, C.Bytes);
        // A CR just before the line feed ends the line, while any other CR stays in the value.
        // That is why "opengl\r" and "opengl\rFullScreen=false" match no driver.
        Settings_ReadGame(&Driver, &Resolution);
        EXPECT_EQ(Driver, C.Driver) << C.Bytes;
        EXPECT_EQ(Resolution, C.Resolution) << C.Bytes;
    }
}

/*
 * The toolkit takes on the user's locale, where "I" need not fold to "i".
 * (AddressSanitizer's own strncasecmp folds ASCII, so only a build without
 * it shows the locale's folding.)
 */
TEST_F(SettingsTest, KeysMatchInATurkishLocale)
{
    // The locale is compiled under the test's own directory and found through glibc's LOCPATH, so
    // nothing outside that directory is needed or changed.
    const std::string Locales = Work.Path() + "/locales";
    // localedef's output is discarded and its status is not checked; whether it worked shows only
    // in whether setlocale below accepts the name.
    const std::string Build   = "localedef -i tr_TR -f UTF-8 '" + Locales + "/tr_TR.UTF-8' >/dev/null 2>&1";
    ASSERT_EQ(mkdir(Locales.c_str(), 0755), 0);
    // system returns -1 only when no child shell could be started.
    if (system(Build.c_str()) == -1)
        GTEST_SKIP() << "no shell";
    setenv("LOCPATH", Locales.c_str(), 1);
    // Only LC_CTYPE changes, the category that decides case folding; LOCPATH is cleared before the
    // skip so the rest of the run searches the usual locale places.
    if (!setlocale(LC_CTYPE, "tr_TR.UTF-8")) {
        unsetenv("LOCPATH");
        GTEST_SKIP() << "no Turkish locale could be built";
    }

    int32_t Driver = 1, Resolution = 0;
    WriteFile(GameFile, "WIDTH=1024\nHEIGHT=768\nDRIVER=opengl\n");
    Settings_ReadGame(&Driver, &Resolution);
    // The rewrite runs in the same locale. Driver 0 and resolution 3 must reach every upper-case
    // key, giving d3d and 1280x1024 under the usual spellings.
    int Rewritten = Settings_WriteGame(0, 3);
    std::string Bytes = ReadFile(GameFile);

    // The results are already saved, and the C locale is restored and LOCPATH removed before any
    // check, so later tests run under the usual folding whatever happens here.
    setlocale(LC_CTYPE, "C");
    unsetenv("LOCPATH");
    EXPECT_EQ(Driver, 2);
    EXPECT_EQ(Resolution, 2);
    EXPECT_EQ(Rewritten, 1);
    EXPECT_EQ(Bytes, "Width=1280\n\nHeight=1024\n\nDriver=d3d\n\n");
}

TEST_F(SettingsTest, MissingSettingsFileKeepsTheChoice)
{
    int32_t Driver = 1, Resolution = 0;
    Settings_ReadGame(&Driver, &Resolution);
    EXPECT_EQ(Driver, 1);
    EXPECT_EQ(Resolution, 0);
}

/* ---- rewriting "Fablecraft.ini" ---- */

TEST_F(SettingsTest, RewritingReplacesOnlyTheKnownKeysThatArePresent)
{
    // From the cases, each Width, Height, FullScreen, Driver or Renderer line, in any case of
    // letters, becomes the usual spelling with the new value, followed by one empty line.
    // Resolution 4 writes 800x600 with FullScreen=false, and any other resolution writes
    // FullScreen=true. Renderer always becomes hardware, and a key met twice is rewritten both
    // times.
    struct Case {
        std::string Bytes;
        int32_t     Driver, Resolution;
        std::string Expected;
    } Cases[] = {
        { "; Fablecraft\n[Video]\nWidth=640\nHeight=480\nFullScreen=true\nDriver=d3d16\n"
          "Renderer=software\nSound=on\n\n",
          2, 4,
          "; Fablecraft\n[Video]\nWidth=800\n\nHeight=600\n\nFullScreen=false\n\nDriver=opengl\n\n"
          "Renderer=hardware\n\nSound=on\n\n" },
        { "Width=640\n", 0, 3, "Width=1280\n\n" },                       /* nothing added */
        { "width=640\nHEIGHT=480\n", 0, 2, "Width=1024\n\nHeight=768\n\n" },
        { "FullScreen=false\nDriver=d3d16\n", 0, 1, "FullScreen=true\n\nDriver=d3d\n\n" },
        { "Driver=d3d\nMusic=loud\nDriver=opengl\n", 1, 0, "Driver=d3d16\n\nMusic=loud\nDriver=d3d16\n\n" },
        { ";Width=800\na=1\nWidth\nWidth = 800\n=\n", 2, 1, ";Width=800\na=1\nWidth\nWidth = 800\n=\n" },
        { "Renderer=\nGamma=1.0\n", 2, 0, "Renderer=hardware\n\nGamma=1.0\n" },
        { "Sound=on\nDriver=d3d", 2, 0, "Sound=on\nDriver=opengl\n\n" },
        { "Width=" + std::string(600, 'x') + "\n", 1, 0, "Width=640\n\n" + std::string(95, 'x') + "\n" },
        { std::string("Name=A\0sh\nWidth=640\n", 20), 1, 1, std::string("Name=A\0sh\n", 10) + "Width=800\n\n" },
        { "", 2, 2, "" },
    };
    // Lines the reader would skip, such as comments, keyless lines, "Width = 800" and a lone "=",
    // are copied byte for byte, as is a NUL inside a line. Absent keys are never added, a last
    // line without a line feed gains one, and an empty file stays empty. The 606-character Width
    // line is split as the reader splits it: its first 511 characters form one replaced line, and
    // the other 95 "x" are copied as a line of their own.
    for (const Case &C : Cases) {
        WriteFile(GameFile, C.Bytes);
        EXPECT_EQ(Settings_WriteGame(C.Driver, C.Resolution), 1) << C.Bytes;
        EXPECT_EQ(ReadFile(GameFile), C.Expected) << C.Bytes;
        EXPECT_FALSE(FileExists(TempFile));
    }
}

TEST_F(SettingsTest, EveryRewriteAddsAnEmptyLineAfterEachReplacedKey)
{
    // A second rewrite adds one more empty line after each replaced key. The empty line from the
    // first run matches no key and is copied, and the replacement brings a new one, giving two
    // after Width and two after Height.
    WriteFile(GameFile, "Width=640\nHeight=480\nName=Ash\n");
    ASSERT_EQ(Settings_WriteGame(1, 1), 1);
    EXPECT_EQ(ReadFile(GameFile), "Width=800\n\nHeight=600\n\nName=Ash\n");
    ASSERT_EQ(Settings_WriteGame(1, 1), 1);
    EXPECT_EQ(ReadFile(GameFile), "Width=800\n\n\nHeight=600\n\n\nName=Ash\n");
}

TEST_F(SettingsTest, RewrittenFileReadsBackAsTheChoice)
{
    WriteFile(GameFile, "Width=640\nHeight=480\nFullScreen=true\nDriver=d3d\n");
    // All 15 pairs of three drivers and five resolutions are written in turn over the same file,
    // which gathers empty lines that reading passes over. Each pair is read back into outputs set
    // to -1, so a missed key would show.
    for (int32_t Driver = 0; Driver < 3; Driver++)
        for (int32_t Resolution = 0; Resolution < 5; Resolution++) {
            int32_t ReadDriver = -1, ReadResolution = -1;
            ASSERT_EQ(Settings_WriteGame(Driver, Resolution), 1);
            Settings_ReadGame(&ReadDriver, &ReadResolution);
            EXPECT_EQ(ReadDriver, Driver);
            EXPECT_EQ(ReadResolution, Resolution);
        }
}

TEST_F(SettingsTest, PlainAcceptKeepsTheChoiceOfAFileWithWindowsLineEnds)
{
    WriteFile(GameFile, "; Fablecraft\r\nWidth=800\r\nHeight=600\r\nFullScreen=false\r\nDriver=opengl\r\n"
                        "Renderer=software\r\nName=Ash \r\n\r\nMotto=a\rb\r\n");
    int32_t Driver = 1, Resolution = 0;
    // CR LF ends a line, so Driver=opengl and FullScreen=false are still found, giving 2 and 4.
    Settings_ReadGame(&Driver, &Resolution);
    EXPECT_EQ(Driver, 2);
    EXPECT_EQ(Resolution, 4);
    ASSERT_EQ(Settings_WriteGame(Driver, Resolution), 1);
    /* The lines we own are written as always; every other line keeps its bytes. */
    EXPECT_EQ(ReadFile(GameFile), "; Fablecraft\r\nWidth=800\n\nHeight=600\n\nFullScreen=false\n\nDriver=opengl\n\n"
                                  "Renderer=hardware\n\nName=Ash \r\n\r\nMotto=a\rb\r\n");
}

/* ---- the atomic replacement ---- */

TEST_F(SettingsTest, RewriteReplacesTheFileInOneStep)
{
    // The settings name must end up on a different inode, so the new contents are written
    // elsewhere and put in place in one step. The leftover temporary file does not block the
    // rewrite and is gone afterwards.
    struct stat Before, After;
    WriteFile(GameFile, "Width=640\n");
    WriteFile(TempFile, "left over from an interrupted rewrite\n");
    ASSERT_EQ(stat(GameFile, &Before), 0);
    ASSERT_EQ(Settings_WriteGame(2, 2), 1);
    ASSERT_EQ(stat(GameFile, &After), 0);
    EXPECT_NE(Before.st_ino, After.st_ino);    /* a new file took the name, not a rewrite in place */
    EXPECT_EQ(ReadFile(GameFile), "Width=1024\n\n");
    EXPECT_FALSE(FileExists(TempFile));
}

TEST_F(SettingsTest, MissingSettingsFileIsNotCreated)
{
    // With no settings file the rewrite returns 0 and creates neither that file nor a temporary
    // one.
    EXPECT_EQ(Settings_WriteGame(2, 2), 0);
    EXPECT_FALSE(FileExists(GameFile));
    EXPECT_FALSE(FileExists(TempFile));
}

TEST_F(SettingsTest, UnreadableSettingsFileIsLeftAlone)
{
    // A directory under the settings name cannot be read as a file. The rewrite returns 0, the
    // directory and its contents stay, and no temporary file is made.
    ASSERT_EQ(mkdir(GameFile, 0755), 0);
    WriteFile(std::string(GameFile) + "/inside", "kept");
    EXPECT_EQ(Settings_WriteGame(2, 2), 0);
    EXPECT_EQ(ReadFile(std::string(GameFile) + "/inside"), "kept");
    EXPECT_FALSE(FileExists(TempFile));
}

TEST_F(SettingsTest, TemporaryFileThatCannotBeCreatedLeavesTheSettings)
{
    const std::string Old = "Width=640\nHeight=480\n";
    WriteFile(GameFile, Old);
    // The temporary name is a link into a directory that does not exist, so creating the temporary
    // file fails. The rewrite returns 0, the settings keep their old bytes, and the link's target
    // directory is not made.
    ASSERT_EQ(symlink("no-such-directory/Fablecraft.temp", TempFile), 0);
    EXPECT_EQ(Settings_WriteGame(2, 2), 0);
    EXPECT_EQ(ReadFile(GameFile), Old);
    EXPECT_FALSE(FileExists("no-such-directory"));
}

/*
 * Runs Body in a child process and returns its exit status, or -1 when it
 * did not exit: limits set there stay there, and a call that hangs is ended
 * by the alarm instead of stopping the whole run.
 */
int InChild(const std::function<int()> &Body, rlim_t FileSizeLimit = RLIM_INFINITY)
{
    // fork gives the child its own copy of the process, so the file-size limit, signal setting and
    // alarm below affect only the child, and the settings calls in Body run there.
    pid_t Child = fork();
    if (Child < 0)
        return -1;
    if (Child == 0) {
        // Soft and hard limits are both set, so the child cannot raise the limit again;
        // RLIM_INFINITY, the default, means no cap.
        struct rlimit Limit = { FileSizeLimit, FileSizeLimit };
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the
        // child, so the settings code sees an ordinary write error.
        signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &Limit);
        // If Body hangs, for example opening a FIFO that nothing writes to, SIGALRM's default
        // action ends the child after 60 seconds and waitpid sees a signal rather than an exit.
        alarm(60);
        // _exit skips exit handlers and the flushing of stdio buffers copied from the parent, so
        // nothing is written twice; Body's result, cut to 8 bits, becomes the exit status.
        _exit(Body());
    }
    int Status = 0;
    // A failed wait or a death by signal, the alarm included, gives -1, which no exit status from
    // 0 to 255 can equal.
    if (waitpid(Child, &Status, 0) != Child || !WIFEXITED(Status))
        return -1;
    return WEXITSTATUS(Status);
}

TEST_F(SettingsTest, FailedWriteLeavesTheSettingsAndNoTemporaryFile)
{
    /* A file-size limit makes the temporary file's writes fail part way,
       like a full disk. */
    const std::string Old = "Width=640\nHeight=480\n" + std::string(4000, '#') + "\n";
    // The old file is over 4000 bytes, far beyond the 64-byte limit, so copying it into the
    // temporary file fails part way; the child reports 0 only if the rewrite returns 0.
    WriteFile(GameFile, Old);
    EXPECT_EQ(InChild([] { return Settings_WriteGame(2, 2) == 0 ? 0 : 1; }, 64), 0);
    EXPECT_EQ(ReadFile(GameFile), Old);
    EXPECT_FALSE(FileExists(TempFile));
}

TEST_F(SettingsTest, FailedDepthWriteLeavesTheOldNumbers)
{
    // The new contents "32\n16\n" are six bytes, twice the 3-byte limit, so the write fails part
    // way. The call returns nothing, so the child always exits 0 and the checks fall on the files.
    WriteFile(DepthFile, "16\n16\n");
    EXPECT_EQ(InChild([] { Settings_WriteDepth(32, 16); return 0; }, 3), 0);
    EXPECT_EQ(ReadFile(DepthFile), "16\n16\n");
    EXPECT_FALSE(FileExists(DepthTempFile));
}

/* ---- unusual files ---- */

TEST_F(SettingsTest, SettingsThatAreNotARegularFileAreLeftAlone)
{
    // Each case turns the settings name into something other than a regular file. Type is what
    // lstat must still report afterwards, so the name is neither replaced by a regular file nor
    // removed.
    struct Case {
        const char *What;
        int (*Make)(const char *Name);
        mode_t      Type;                   /* of the name, before and after */
    } Cases[] = {
        { "a FIFO", [](const char *Name) { return mkfifo(Name, 0644); }, S_IFIFO },
        { "a link to a FIFO",
          [](const char *Name) { return mkfifo("pipe", 0644) | symlink("pipe", Name); }, S_IFLNK },
        { "a link to a device", [](const char *Name) { return symlink("/dev/null", Name); }, S_IFLNK },
    };
    for (const Case &C : Cases) {
        // mkfifo and symlink return 0 on success and -1 on failure, so the OR in the second case
        // is 0 only when both worked.
        ASSERT_EQ(C.Make(GameFile), 0) << C.What;
        // This runs in a child because opening a FIFO for reading can block until a writer
        // appears, and the alarm turns a hang into a failed case. The read must keep 1 and 3, and
        // the rewrite must return 0.
        int Status = InChild([] {
            int32_t Driver = 1, Resolution = 3;
            Settings_ReadGame(&Driver, &Resolution);
            return Driver == 1 && Resolution == 3 && Settings_WriteGame(2, 2) == 0 ? 0 : 1;
        });
        EXPECT_EQ(Status, 0) << C.What;
        struct stat After;
        ASSERT_EQ(lstat(GameFile, &After), 0) << C.What;
        EXPECT_EQ(After.st_mode & S_IFMT, C.Type) << C.What;
        EXPECT_FALSE(FileExists(TempFile)) << C.What;
        // Removes the name and the FIFO so the next case can create both again; unlinking "pipe"
        // just fails in cases that made none.
        unlink(GameFile);
        unlink("pipe");
    }
}

TEST_F(SettingsTest, DepthFileThatIsAFifoReadsAsMissing)
{
    // A FIFO under the depth name reads as no file: 0 is returned and the outputs keep 24 and 8.
    // The child guards against a blocking open.
    ASSERT_EQ(mkfifo(DepthFile, 0644), 0);
    EXPECT_EQ(InChild([] {
        int32_t Depth = 24, Bits = 8;
        return Settings_ReadDepth(&Depth, &Bits) == 0 && Depth == 24 && Bits == 8 ? 0 : 1;
    }), 0);
}

TEST_F(SettingsTest, LinkedFilesStayLinksAndTheirTargetsGetTheNewSettings)
{
    ASSERT_EQ(mkdir("saved", 0755), 0);
    WriteFile("saved/game.ini", "Width=640\nDriver=d3d\n");
    WriteFile("saved/depth.ini", "16\n16\n");
    // saved/current.ini points to game.ini relative to its own directory, and the settings name
    // points to it, so the chain ends at saved/game.ini.
    ASSERT_EQ(symlink("game.ini", "saved/current.ini"), 0);        /* a chain of relative links */
    ASSERT_EQ(symlink("saved/current.ini", GameFile), 0);
    ASSERT_EQ(symlink("saved/depth.ini", DepthFile), 0);

    // Both writes must follow the links and change the final targets, leaving each link pointing
    // where it did.
    ASSERT_EQ(Settings_WriteGame(2, 2), 1);
    Settings_WriteDepth(32, 16);

    // readlink adds no terminating NUL, so the buffer is zeroed with one byte kept free, and it is
    // cleared again before its second use.
    char Target[64] = {};
    ASSERT_GT(readlink(GameFile, Target, sizeof(Target) - 1), 0);
    EXPECT_STREQ(Target, "saved/current.ini");
    EXPECT_EQ(ReadFile("saved/game.ini"), "Width=1024\n\nDriver=opengl\n\n");
    memset(Target, 0, sizeof(Target));
    ASSERT_GT(readlink(DepthFile, Target, sizeof(Target) - 1), 0);
    EXPECT_STREQ(Target, "saved/depth.ini");
    EXPECT_EQ(ReadFile("saved/depth.ini"), "32\n16\n");
    int32_t Driver = 1, Resolution = 0, Depth = 16, Bits = 16;
    // Reading follows the same links and finds the values just written.
    Settings_ReadGame(&Driver, &Resolution);                        /* read through the links */
    EXPECT_EQ(Driver, 2);
    EXPECT_EQ(Settings_ReadDepth(&Depth, &Bits), 1);
    EXPECT_EQ(Depth, 32);
    // Whichever directory a rewrite used for its temporary file, beside the link or beside the
    // target, no temporary file may remain.
    for (const char *Temporary : { TempFile, DepthTempFile })
        for (const std::string Dir : { "", "saved/" })
            EXPECT_FALSE(FileExists(Dir + Temporary)) << Dir + Temporary;
}

} // namespace
