// D3DApplicationUsageReport.cpp: the framework's side of the usage report,
// what the application hands to it at start-up and the keep-alive of the
// main loop.
#include "Engine/Framework/D3DApplication.h"

#include "Engine/Reporting/GoogleAnalytics4.h"
#include "Engine/Utils/Timer.h"
#include "Engine/Reporting/UsageReport.h"
#include "Engine/Framework/DisplayList.h"
#include "Engine/Framework/DisplayDevice.h"
#include "Engine/Framework/WallpaperOutput.h"

void CD3DApplication::StartUsageReport()
{
  TUsageReportInfo info;
  info.strBuildHash = GetBuildHash();
  info.strAppName = GetAppName();
  info.strVersion = GetVersion();
  info.nBackBufferWidth = Device().GetPresentParams().BackBufferWidth;
  info.nBackBufferHeight = Device().GetPresentParams().BackBufferHeight;
  info.strLanguageTag = GetLanguageTag();
  info.bWallpaper = WallpaperOutput().IsWallpaperMode();
  for (int i = 0; i < Displays().GetMonitorCount(); ++i)
    info.Monitors.push_back(m_pDisplays->GetMonitor(i).Rect);
  CMultimediaTimer *clock = m_pRealTimeClock;
  info.AppTime = [clock]() { return clock ? (float)clock->GetTime() : 0.0f; };

  TUsageReportState state;
  if (!::StartUsageReport(info, state))
    return;
  m_pUsageReport = state.pUsageReport;
  m_strScreenName = state.strScreenName;
  m_fLastUsageReport = state.fLastUsageReport;
}

void CD3DApplication::KeepUsageReportAlive()
{
  if (!m_pUsageReport || !m_pRealTimeClock)
    return;
  TUsageReportState state;
  state.pUsageReport = m_pUsageReport;
  state.strScreenName = m_strScreenName;
  state.fLastUsageReport = m_fLastUsageReport;
  if (::KeepUsageReportAlive(state, (float)m_pRealTimeClock->GetTime()))
    m_fLastUsageReport = (float)m_pRealTimeClock->GetTime();
}
