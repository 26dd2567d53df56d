// The swap of the user's desktop for the key colour and its undoing.
#include "WallpaperFakes.h"

namespace
{
  // The fake's default module path followed directly by "Background.bmp" (see the clock.exe case:
  // no separator is added).
  const char *kBackground = "C:\\Program Files\\Orvane\\Background.bmp";

  // m_Scope points the desktop system and the registry keys at fakes for each test and removes
  // them afterwards.
  class RenderToDesktopTest : public ::testing::Test
  {
  protected:
    CDesktopScope m_Scope;
    CFakeDesktop &Desktop() { return m_Scope.m_Desktop; }
    std::string Style()
    {
      // ReadValue leaves the string alone on failure, so an unreadable style shows as "<missing>".
      std::string style = "<missing>";
      m_Scope.ReadValue(m_Scope.m_Registry.strDesktopKey, "WallpaperStyle", style);
      return style;
    }
    void SetStyle(const std::string &style)
    {
      m_Scope.WriteValue(m_Scope.m_Registry.strDesktopKey, "WallpaperStyle", style);
    }
    // A ready object with a renderer that records the key.
    void MakeReady(RenderToDesktop &swap, CRecordingRenderer &renderer)
    {
      swap.SetActiveRenderer(&renderer);
      swap.SetReady(true);
      swap.SetManageColour(true);
    }
  };
}

TEST_F(RenderToDesktopTest, BackgroundPathLiesBesideTheProgram)
{
  EXPECT_EQ(kBackground, RenderToDesktop().GetBackgroundPath());
  Desktop().m_strModulePath = "clock.exe";
  EXPECT_EQ("clock.exeBackground.bmp", RenderToDesktop().GetBackgroundPath());
}

TEST_F(RenderToDesktopTest, NormalRunPutsEverythingBack)
{
  SetStyle("10");
  const COLORREF userColour = Desktop().m_Colour;
  {
    RenderToDesktop swap;
    CRecordingRenderer renderer;
    MakeReady(swap, renderer);
    swap.SaveDesktop();
    swap.ApplyWallpaper();
    // ApplyWallpaper sets style "2" and the bitmap beside the program.
    EXPECT_EQ("2", Style());
    EXPECT_EQ(kBackground, Desktop().m_strWallpaper);
    // SetKeyColour passes 0x100010 to the renderer and, with colour management on, makes it the
    // desktop colour too.
    EXPECT_EQ(0, swap.SetKeyColour());
    EXPECT_EQ(std::vector<COLORREF>{0x100010}, renderer.m_Keys);
    EXPECT_EQ(0x100010u, Desktop().m_Colour);

    EXPECT_EQ(0, swap.RestoreDesktop());
    EXPECT_EQ("10", Style());
    // lake.jpg and userColour are the fake desktop's starting values, saved by SaveDesktop.
    EXPECT_EQ("C:\\Users\\me\\lake.jpg", Desktop().m_strWallpaper);
    EXPECT_EQ(userColour, Desktop().m_Colour);
    swap.SetActiveRenderer(nullptr);
  }
}

TEST_F(RenderToDesktopTest, WhatTheUserChangedMeanwhileSurvives)
{
  SetStyle("0");
  RenderToDesktop swap;
  CRecordingRenderer renderer;
  MakeReady(swap, renderer);
  swap.SaveDesktop();
  swap.ApplyWallpaper();
  swap.SetKeyColour();

  // The user picks a new picture, a new style and a new colour.
  Desktop().m_strWallpaper = "C:\\Users\\me\\new.jpg";
  SetStyle("6");
  Desktop().m_Colour = RGB(1, 2, 3);
  // Restore puts back only values still equal to what the swap set; the user's new picture, style
  // and colour are kept.
  swap.RestoreDesktop();
  EXPECT_EQ("C:\\Users\\me\\new.jpg", Desktop().m_strWallpaper);
  EXPECT_EQ("6", Style());
  EXPECT_EQ(RGB(1, 2, 3), Desktop().m_Colour);
  swap.SetActiveRenderer(nullptr);
}

TEST_F(RenderToDesktopTest, NewPictureKeepsItAndGetsTheUsersStyleBack)
{
  SetStyle("10");
  RenderToDesktop swap;
  // No renderer here: the picture and style swap works without one.
  swap.SaveDesktop();
  swap.ApplyWallpaper();
  Desktop().m_strWallpaper = "C:\\Users\\me\\new.jpg";
  // The new picture is kept, but the style "2" still matches ours, so the saved "10" comes back.
  swap.RestoreDesktop();
  EXPECT_EQ("10", Style());
  EXPECT_EQ("C:\\Users\\me\\new.jpg", Desktop().m_strWallpaper);
}

TEST_F(RenderToDesktopTest, MissingStyleComesBackAsEmptyText)
{
  RenderToDesktop swap;
  // An absent style is saved as the empty string and restored as an empty value.
  swap.SaveDesktop();
  EXPECT_EQ("", swap.GetSavedStyle());
  swap.ApplyWallpaper();
  swap.RestoreDesktop();
  EXPECT_EQ("", Style());
}

TEST_F(RenderToDesktopTest, ShellPathInOtherCaseStillCountsAsOurs)
{
  RenderToDesktop swap;
  swap.SaveDesktop();
  swap.ApplyWallpaper();
  // The match against our bitmap path ignores case, so the saved picture is still put back.
  Desktop().m_strWallpaper = "c:\\program files\\orvane\\BACKGROUND.BMP";
  swap.RestoreDesktop();
  EXPECT_EQ("C:\\Users\\me\\lake.jpg", Desktop().m_strWallpaper);
}

TEST_F(RenderToDesktopTest, LeftoverSwapIsNotSavedAsTheUsersDesktop)
{
  // An earlier run ended without putting the desktop back: the shell shows
  // our bitmap and the key colour, the persisted values are the user's.
  Desktop().m_strWallpaper = kBackground;
  Desktop().m_Colour = WallpaperKeyColour;
  m_Scope.WriteValue(m_Scope.m_Registry.strDesktopKey, "WallPaper", "C:\\Users\\me\\lake.jpg");
  m_Scope.WriteValue(m_Scope.m_Registry.strColoursKey, "Background", "58 110 165");
  RenderToDesktop swap;
  // The shell shows our bitmap and key colour, so SaveDesktop takes the persisted WallPaper and
  // Colors\Background, e.g. "58 110 165" becomes RGB(58, 110, 165).
  swap.SaveDesktop();
  EXPECT_EQ("C:\\Users\\me\\lake.jpg", swap.GetSavedWallpaper());
  EXPECT_EQ(RGB(58, 110, 165), swap.GetSavedColour());

  // A colour value that is not "R G B" leaves the colour as it was read.
  m_Scope.WriteValue(m_Scope.m_Registry.strColoursKey, "Background", "58 110");
  RenderToDesktop other;
  other.SaveDesktop();
  EXPECT_EQ(WallpaperKeyColour, other.GetSavedColour());
}

TEST_F(RenderToDesktopTest, SwapStillInPlaceIsUndoneWhenTheObjectGoes)
{
  SetStyle("10");
  {
    RenderToDesktop swap;
    CRecordingRenderer renderer;
    MakeReady(swap, renderer);
    swap.SaveDesktop();
    swap.ApplyWallpaper();
    swap.SetKeyColour();
    // The renderer is cleared first, and the swap is undone by the destructor alone.
    swap.SetActiveRenderer(nullptr);
  }
  EXPECT_EQ("10", Style());
  EXPECT_EQ("C:\\Users\\me\\lake.jpg", Desktop().m_strWallpaper);
  EXPECT_EQ(RGB(58, 110, 165), Desktop().m_Colour);
}

TEST_F(RenderToDesktopTest, KeyColourNeedsAReadyRendererAndReportsFailures)
{
  RenderToDesktop swap;
  // Failures in order: no renderer, not ready, the renderer's Update error passed back unchanged,
  // then a desktop colour that cannot be set.
  EXPECT_EQ(E_FAIL, swap.SetKeyColour());
  CRecordingRenderer renderer;
  swap.SetActiveRenderer(&renderer);
  EXPECT_EQ(E_FAIL, swap.SetKeyColour());  // not ready
  swap.SetReady(true);
  renderer.m_hUpdateResult = DDERR_NOOVERLAYHW;
  EXPECT_EQ(DDERR_NOOVERLAYHW, swap.SetKeyColour());
  renderer.m_hUpdateResult = 0;
  swap.SetManageColour(true);
  Desktop().m_bColourWorks = false;
  EXPECT_EQ(E_FAIL, swap.SetKeyColour());
  // RestoreDesktop without a prior SaveDesktop fails.
  EXPECT_EQ(E_FAIL, RenderToDesktop().RestoreDesktop());  // nothing saved
  swap.SetActiveRenderer(nullptr);
}

TEST_F(RenderToDesktopTest, StyleCountsAsOursOnlyWhenExactlyTwo)
{
  RenderToDesktop swap;
  struct
  {
    const char *style;
    bool changed;
  } cases[] = {{"2", false}, {"2 ", true}, {"02", true}, {"", true}};
  for (const auto &c : cases)
  {
    SetStyle(c.style);
    EXPECT_EQ(c.changed, swap.IsStyleChanged()) << "\"" << c.style << "\"";
  }
  m_Scope.DeleteValue(m_Scope.m_Registry.strDesktopKey, "WallpaperStyle");
  EXPECT_TRUE(swap.IsStyleChanged());
}

TEST_F(RenderToDesktopTest, CompositionSwitches)
{
  // With m_nComposition at 1 the first On and the repeated Off reach nothing; only the first Off
  // and the last On call the system.
  Desktop().m_nComposition = 1;
  TurnDesktopCompositionOn();
  TurnDesktopCompositionOff();
  TurnDesktopCompositionOff();
  TurnDesktopCompositionOn();
  EXPECT_EQ((std::vector<bool>{false, true}), Desktop().m_CompositionCalls);
}
