// End-to-end run of the built engine program in its testing mode: it must
// end with exit code 0 and leave numbered screenshots that match the
// reference pictures beside this file, with the second hand at the angle of
// the testing clock's time.
//
// The run's screenshots, and on a failure a difference picture and the
// measured figures for each, are kept in build/test-output/EngineRun/.
// With ORVANE_REFRESH_REFERENCES=1 in the environment the test writes the
// new screenshots over the references (as PNG) instead of comparing them;
// the checks of the time still apply.
// ORVANE_ENGINE_PROGRAM (a Windows path) runs another engine program than
// this build's, such as one installed from the Windows zip
// (cmake/check-dist.sh); its results go to build/test-output/EngineRun-installed/.
#include "support/GTest.h"
#include "support/PictureCheck.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

using TestSupport::Blue;
using TestSupport::Green;
using TestSupport::Red;
using TestSupport::TPicture;

namespace
{
  // /TESTINGMODE=3,2,1: three screenshots, the first after 2 s of clock
  // time, then one a second.
  const int kShots = 3;
  const int kFirstDelay = 2;
  const int kInterval = 1;

  // The testing clock starts at 01:35:25 (Monday 1 August 2022).
  const int kEpochSecond = 25;

  // What a screenshot may differ from its reference by, and no more. Two
  // runs here give the same bytes; the same run drawn by another rasteriser
  // (Mesa's softpipe instead of llvmpipe) differs by a mean of 0.42 levels
  // and 41 to 93 pixels (0.012 %) over 40 levels. The smallest breakage
  // looked for, the date label missing, makes 812 pixels (0.10 %) over
  // 40 levels; the second hand one second off about 1300 (0.17 %).
  const TestSupport::TPictureTolerance kTolerance = {2.0, 40, 0.0005};

  const char *OtherEngine()
  {
    const char *program = getenv("ORVANE_ENGINE_PROGRAM");
    return program && *program ? program : nullptr;
  }

  std::string OutputFolder()
  {
    if (OtherEngine())
      return TestSupport::BuildDir() + "/test-output/EngineRun-installed";
    return TestSupport::BuildDir() + "/test-output/EngineRun";
  }

  std::string ReferenceFolder()
  {
    return TestSupport::SourceDir() + "/tests/ClockApp/reference";
  }

  bool RefreshRequested()
  {
    // Only this build's own engine makes references.
    const char *value = getenv("ORVANE_REFRESH_REFERENCES");
    return !OtherEngine() && value && *value && strcmp(value, "0") != 0;
  }

  std::string ShotName(int shot)
  {
    char name[64];
    snprintf(name, sizeof(name), "Orvane Clock%02d", shot);
    return name;
  }

  // Makes the folder (and its parents) and empties it of earlier results.
  void PrepareFolder(const std::string &unixPath)
  {
    for (size_t i = 0; i <= unixPath.size(); ++i)
      if (i == unixPath.size() || (unixPath[i] == '/' && i > 0))
        CreateDirectoryA(TestSupport::WindowsPath(unixPath.substr(0, i)).c_str(), NULL);
    std::string folder = TestSupport::WindowsPath(unixPath) + "\\";
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
      return;
    do
    {
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        DeleteFileA((folder + found.cFileName).c_str());
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }

  // Brightness (sum of the three channels) between pixels, read bilinearly;
  // outside the picture the nearest edge pixel.
  double Brightness(const TPicture &p, double x, double y)
  {
    int x0 = (int)floor(x), y0 = (int)floor(y);
    double fx = x - x0, fy = y - y0;
    auto at = [&p](int px, int py) {
      px = px < 0 ? 0 : px >= (int)p.width ? (int)p.width - 1 : px;
      py = py < 0 ? 0 : py >= (int)p.height ? (int)p.height - 1 : py;
      DWORD c = p.At(px, py);
      return (double)(Red(c) + Green(c) + Blue(c));
    };
    return at(x0, y0) * (1 - fx) * (1 - fy) + at(x0 + 1, y0) * fx * (1 - fy) + at(x0, y0 + 1) * (1 - fx) * fy +
           at(x0 + 1, y0 + 1) * fx * fy;
  }

  struct THandReading
  {
    double angle;            // degrees clockwise from twelve o'clock
    double distanceToCentre; // of the hand's line from the picture's centre, in pixels
  };

  // Reads the second hand from a picture of the clock: the dial sits in the
  // middle of the picture, and the second hand is the one thin bright line
  // that runs out from its centre across the ring between 8.5 % and 15.5 %
  // of the picture's height (beyond the hand's short tail, within its
  // length). The ray with the brightest ridge (brighter than the pixels
  // 4 pixels to either side) finds the hand; the line fitted through the
  // ridge's centres across it gives the angle, whatever the exact pivot.
  THandReading ReadSecondHand(const TPicture &p)
  {
    const double pi = 3.14159265358979;
    double cx = p.width / 2.0, cy = p.height / 2.0;
    int inner = (int)(0.085 * p.height), outer = (int)(0.155 * p.height);
    double bestScore = -1e30, bestAngle = 0.0;
    for (int step = 0; step < 1440; ++step)
    {
      double t = step * 0.25 * pi / 180.0, ux = sin(t), uy = -cos(t);
      double score = 0.0;
      for (int r = inner; r <= outer; r += 2)
      {
        double x = cx + r * ux, y = cy + r * uy;
        score += Brightness(p, x, y) -
                 0.5 * (Brightness(p, x - 4 * uy, y + 4 * ux) + Brightness(p, x + 4 * uy, y - 4 * ux));
      }
      if (score > bestScore)
      {
        bestScore = score;
        bestAngle = t;
      }
    }
    // Across the hand at every radius: the centre of the brightness above
    // the darkest sample, 4 pixels either side.
    double ux = sin(bestAngle), uy = -cos(bestAngle), nx = -uy, ny = ux;
    std::vector<double> xs, ys;
    for (int r = inner; r <= outer; ++r)
    {
      double values[17], darkest = 1e30;
      for (int k = 0; k < 17; ++k)
      {
        double o = (k - 8) * 0.5;
        values[k] = Brightness(p, cx + r * ux + o * nx, cy + r * uy + o * ny);
        darkest = values[k] < darkest ? values[k] : darkest;
      }
      double weight = 0.0, moment = 0.0;
      for (int k = 0; k < 17; ++k)
      {
        weight += values[k] - darkest;
        moment += (values[k] - darkest) * (k - 8) * 0.5;
      }
      if (weight <= 0.0)
        continue;
      double o = moment / weight;
      xs.push_back(cx + r * ux + o * nx);
      ys.push_back(cy + r * uy + o * ny);
    }
    THandReading reading = {-1.0, 1e30};
    if (xs.size() < 2)
      return reading;
    double mx = 0, my = 0;
    for (size_t i = 0; i < xs.size(); ++i)
    {
      mx += xs[i];
      my += ys[i];
    }
    mx /= xs.size();
    my /= ys.size();
    double sxx = 0, syy = 0, sxy = 0;
    for (size_t i = 0; i < xs.size(); ++i)
    {
      sxx += (xs[i] - mx) * (xs[i] - mx);
      syy += (ys[i] - my) * (ys[i] - my);
      sxy += (xs[i] - mx) * (ys[i] - my);
    }
    double direction = 0.5 * atan2(2 * sxy, sxx - syy), dx = cos(direction), dy = sin(direction);
    if (dx * ux + dy * uy < 0)
    {
      dx = -dx;
      dy = -dy;
    }
    reading.angle = fmod(atan2(dx, -dy) * 180.0 / pi + 360.0, 360.0);
    reading.distanceToCentre = fabs((cx - mx) * dy - (cy - my) * dx);
    return reading;
  }

  // The engine's log: in the user's own folder in the maker key's
  // LogsRootDir (an installation names one), else in the system folder.
  std::string EngineLogPath()
  {
    std::string folder;
    HKEY maker = NULL;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Brantwick", 0, KEY_READ | KEY_WOW64_64KEY, &maker) ==
        ERROR_SUCCESS)
    {
      char value[MAX_PATH] = "";
      DWORD size = sizeof(value) - 1, type = 0;
      if (RegQueryValueExA(maker, "LogsRootDir", NULL, &type, (BYTE *)value, &size) == ERROR_SUCCESS &&
          type == REG_SZ)
        folder = value;
      RegCloseKey(maker);
    }
    if (!folder.empty())
    {
      char user[256] = "";
      DWORD length = sizeof(user);
      GetUserNameA(user, &length);
      if (folder.back() != '\\')
        folder += '\\';
      folder += user;
    }
    else
    {
      char system[MAX_PATH] = "";
      GetSystemDirectoryA(system, MAX_PATH);
      folder = system;
    }
    return folder + "\\Orvane Clock.log";
  }

  DWORD RunEngine(const std::string &folder, const std::string &arguments)
  {
    std::string program = OtherEngine() ? std::string(OtherEngine())
                                        : TestSupport::WindowsPath(TestSupport::BuildDir() +
                                                                   "/bin/Orvane Clock 3D Screensaver.exe");
    std::string commandLine = "\"" + program + "\" " + arguments;
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process;
    if (!CreateProcessA(NULL, &commandLine[0], NULL, NULL, FALSE, 0, NULL, folder.c_str(), &startup, &process))
      return 0xFFFFFFFF;
    DWORD exitCode = 0xFFFFFFFF;
    if (WaitForSingleObject(process.hProcess, 240000) == WAIT_OBJECT_0)
      GetExitCodeProcess(process.hProcess, &exitCode);
    else
      TerminateProcess(process.hProcess, 99);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return exitCode;
  }
}

class EngineRun : public ::testing::Test
{
protected:
  // One run of the engine serves every test of the suite.
  static void SetUpTestSuite()
  {
    PrepareFolder(OutputFolder());
    // No log of an earlier run is taken for this one's. (The engine would
    // not write into a log the prefix copy shares with its original, a
    // second name of one file, and would write its own elsewhere.)
    DeleteFileA(EngineLogPath().c_str());
    char arguments[64];
    snprintf(arguments, sizeof(arguments), "/TESTINGMODE=%d,%d,%d", kShots, kFirstDelay, kInterval);
    s_exitCode = RunEngine(TestSupport::WindowsPath(OutputFolder()), arguments);
    s_pictures.assign(kShots, TPicture());
    s_loaded.assign(kShots, false);
    for (int i = 0; i < kShots; ++i)
      s_loaded[i] = TestSupport::LoadPicture(TestSupport::WindowsPath(OutputPath(i + 1, ".jpg")), &s_pictures[i]);
  }

  // Unix paths, as a reader of the test's messages uses them.
  static std::string OutputPath(int shot, const char *suffix)
  {
    return OutputFolder() + "/" + ShotName(shot) + suffix;
  }

  static std::string ReferencePath(int shot)
  {
    return ReferenceFolder() + "/" + ShotName(shot) + ".png";
  }

  void SetUp() override
  {
    ASSERT_EQ(s_exitCode, 0u);
    for (int i = 0; i < kShots; ++i)
      ASSERT_TRUE(s_loaded[i]) << OutputPath(i + 1, ".jpg");
  }

  static DWORD s_exitCode;
  static std::vector<TPicture> s_pictures;
  static std::vector<bool> s_loaded;
};

DWORD EngineRun::s_exitCode = 0xFFFFFFFF;
std::vector<TPicture> EngineRun::s_pictures;
std::vector<bool> EngineRun::s_loaded;

TEST_F(EngineRun, ScreenshotsShowTheClock)
{
  for (int i = 0; i < kShots; ++i)
  {
    const TPicture &p = s_pictures[i];
    ASSERT_GE(p.width, 320u);
    ASSERT_GE(p.height, 240u);

    // The dial: gold rim, numerals and hands (red over green over blue,
    // bright) and its deep blue face; the picture is far from black.
    size_t gold = 0, blue = 0, lit = 0;
    for (DWORD px : p.pixels)
    {
      int r = Red(px), g = Green(px), b = Blue(px);
      if (r > 120 && r > g && g > b + 30)
        ++gold;
      if (b > 60 && b > r + 30)
        ++blue;
      if (r + g + b > 60)
        ++lit;
    }
    size_t total = p.pixels.size();
    EXPECT_GT(gold, total / 200) << ShotName(i + 1);
    EXPECT_GT(blue, total / 20) << ShotName(i + 1);
    EXPECT_GT(lit, total / 10) << ShotName(i + 1);
  }

  // One second of clock time between the pictures: the second hand and the
  // sign wheel move, so the pictures differ.
  for (int i = 1; i < kShots; ++i)
  {
    ASSERT_EQ(s_pictures[i].pixels.size(), s_pictures[0].pixels.size());
    size_t changed = 0;
    for (size_t k = 0; k < s_pictures[i].pixels.size(); ++k)
    {
      DWORD a = s_pictures[i - 1].pixels[k], b = s_pictures[i].pixels[k];
      if (abs(Red(a) - Red(b)) + abs(Green(a) - Green(b)) + abs(Blue(a) - Blue(b)) > 60)
        ++changed;
    }
    EXPECT_GT(changed, 500u) << ShotName(i + 1);
  }
}

TEST_F(EngineRun, LogNamesTheBuildAndTheSoundScale)
{
  // The build's source revision ("unknown" outside version control), and
  // the scene's two sound-scale markers, one metre (100 units) apart, set
  // the listener's distance factor.
  std::string log;
  HANDLE file = CreateFileA(EngineLogPath().c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof(buffer), &got, NULL) && got > 0)
    log.append(buffer, got);
  CloseHandle(file);
  size_t at = log.find("Build Hash: ");
  ASSERT_NE(std::string::npos, at);
  std::string hash = log.substr(at + 12, log.find_first_of("\r\n", at) - at - 12);
  EXPECT_TRUE(hash == "unknown" || (hash.size() == 40 && hash.find_first_not_of("0123456789abcdef") == std::string::npos))
    << hash;
  EXPECT_NE(std::string::npos, log.find(" SetDistanceFactor: 0.010000\r\n"));
}

TEST_F(EngineRun, ScreenshotsMatchTheReferences)
{
  for (int i = 0; i < kShots; ++i)
  {
    int shot = i + 1;
    if (RefreshRequested())
    {
      bool written = TestSupport::SavePicturePng(TestSupport::WindowsPath(ReferencePath(shot)), s_pictures[i]);
      EXPECT_TRUE(written) << "cannot write the reference picture " << ReferencePath(shot);
      if (written)
        printf("reference picture written: %s\n", ReferencePath(shot).c_str());
      continue;
    }
    TPicture reference;
    ASSERT_TRUE(TestSupport::LoadPicture(TestSupport::WindowsPath(ReferencePath(shot)), &reference))
        << "no reference picture " << ReferencePath(shot)
        << "; run the test with ORVANE_REFRESH_REFERENCES=1 to write it";
    TPicture difference;
    TestSupport::TPictureDifference measured =
        TestSupport::ComparePictures(s_pictures[i], reference, kTolerance.level, &difference);
    std::string figures = TestSupport::DescribeDifference(measured, kTolerance);
    if (TestSupport::WithinTolerance(measured, kTolerance))
    {
      printf("%s matches its reference:\n%s", ShotName(shot).c_str(), figures.c_str());
      continue;
    }
    std::string differencePath = OutputPath(shot, "-difference.png");
    std::string figuresPath = OutputPath(shot, "-figures.txt");
    if (measured.sameSize)
      TestSupport::SavePicturePng(TestSupport::WindowsPath(differencePath), difference);
    TestSupport::WriteTextFile(TestSupport::WindowsPath(figuresPath), figures);
    ADD_FAILURE() << ShotName(shot) << " differs from its reference " << ReferencePath(shot) << "\n"
                  << figures << "difference picture: " << differencePath << "\nfigures: " << figuresPath
                  << "\nscreenshot: " << OutputPath(shot, ".jpg");
  }
}

// The time is read from the pictures themselves, so that a refreshed
// reference cannot hide a wrong one: the second hand sweeps 6 degrees a
// second, and a screenshot taken after t seconds of clock time shows
// 01:35:25 + t.
TEST_F(EngineRun, SecondHandShowsTheTimeOfEachScreenshot)
{
  for (int i = 0; i < kShots; ++i)
  {
    int seconds = (kEpochSecond + kFirstDelay + i * kInterval) % 60;
    double expected = fmod(seconds * 6.0, 360.0);
    THandReading hand = ReadSecondHand(s_pictures[i]);
    char reading[160];
    snprintf(reading, sizeof(reading), "%s: second hand at %.2f degrees (the time, %d s past the minute, gives %.2f)",
             ShotName(i + 1).c_str(), hand.angle, seconds, expected);
    printf("%s, its line %.2f pixels from the centre\n", reading, hand.distanceToCentre);
    double off = fabs(hand.angle - expected);
    off = off > 180.0 ? 360.0 - off : off;
    EXPECT_LE(off, 1.0) << reading;
    EXPECT_LE(hand.distanceToCentre, 3.0) << ShotName(i + 1) << ": the line read as the second hand misses "
                                          << "the dial's centre by " << hand.distanceToCentre << " pixels";
  }
}
