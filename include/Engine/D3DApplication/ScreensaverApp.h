// ScreensaverApp.h
//
// CScreensaverApp: the layer between the Direct3D framework (CD3DApplication)
// and a product's scene. It holds what every 3D screensaver product of this
// engine has in common whatever its scene: the product names, the settings
// tree, the tuning tree, the loading screen, the on-screen texts, the sounds
// and the music player, the key bindings and exit rules, the wallpaper mode
// and the frame-rate statistics. A product derives from it, sets its names
// and supplies the scene through LoadScene, RenderScene, ReleaseAppResources
// and UpdateSound.
//
// The wallpaper ("/w") lives in m_Wallpaper: this layer calls it at the
// framework's steps (device objects, window messages, idle passes, frames,
// the end of the run) and gives it the sounds and music as its
// IWallpaperHost. The wallpaper operations of this class forward to it.
//
// Start-up (Create): crash callbacks, the "/SHOWNORES" and "/SHOWEXCEPTION"
// restarts, one engine per mode (named mutex and quit event), the wallpaper's
// pause event, the log, the crash filter, the built-in tuning values, the
// settings of the product settings key, the reload message; then the
// framework makes the window and the device.
//
// Main thread only, apart from the crash callbacks (faulting thread).
#pragma once

#include "Engine/Utils/ProgramContract.h"
#include <windows.h>
#include <shellapi.h>
#include <d3d9.h>

#include <functional>
#include <stdint.h>
#include <string>
#include <vector>

#include "Engine/Graphics/BitmapFont.h"
#include "Engine/Graphics/CachedText.h"
#include "Engine/D3DApplication/D3DApplication.h"
#include "Engine/Materials/Map.h"
#include "Engine/Utils/Node.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Sound/SoundObject.h"
#include "Engine/Utils/Timer.h"
#include "Engine/Utils/TuningControl.h"
#include "Engine/D3DApplication/WallpaperMode.h"

class CMusicPlayer;
class CStateManager;
class Camera;

// Names of the kernel objects of the two modes.
extern const char kSaverModeMutexName[];
extern const char kWallpaperModeMutexName[];
extern const char kSaverModeQuitEventName[];
extern const char kWallpaperModeQuitEventName[];
extern const char kWallpaperModePauseEventName[];

// Ends every other process whose executable file name contains
// " Screensaver.exe" (exit code 9). Failures are silent.
void TerminateOtherInstances();

// The crash callbacks of the screensaver layer. OnCrashDumpWritten ends the
// process (restarting it with "/SHOWEXCEPTION" unless a report was already
// sent today); OnBeforeCrashReportSend stores today's date as
// LastErrorReportTime.
void OnCrashDumpWritten();
void OnBeforeCrashReportSend();
// True when the parent of this process is the first "explorer.exe" of the
// process list.
bool IsStartedByExplorer();

// The calls of the screensaver layer that start or end processes or block
// on the user: restarts, the settings module, the exits of the restarts and
// of the loading screen, the start-up message box and the crash report. The
// default object makes the real calls; tests put in their own.
class CScreensaverSystem
{
public:
  virtual ~CScreensaverSystem() {}
  // CreateProcessA of a whole command line (no inheritance, no flags; with
  // showNormal STARTF_USESHOWWINDOW and SW_SHOWNORMAL).
  virtual BOOL StartProcess(const char *commandLine, bool showNormal, PROCESS_INFORMATION *info);
  virtual void EndProcess(UINT code);
  virtual int ShowMessageBox(const char *text, const char *caption, UINT style);
  virtual void SendCrashReport(const std::vector<std::string> &files, const std::string &senderName);
  virtual HINSTANCE OpenWithShell(const char *file);
  // The program's command line (GetCommandLineA).
  virtual std::string ReadCommandLine();
};
// null puts the default back.
void SetScreensaverSystem(CScreensaverSystem *system);
CScreensaverSystem *GetScreensaverSystem();

// The text-scale width factor for a back-buffer width: widths[0] up to 640,
// [1] up to 800, [2] up to 1024, [3] up to 1280, else 1.0.
float WidthScaleForWidth(const float widths[4], UINT width);

// The letterbox of widescreen emulation inside a viewport of W x H: a picture
// of aspect ratio target on a monitor of aspect monitorAspect.
D3DVIEWPORT9 ComputeLetterboxViewport(const D3DVIEWPORT9 &full, float target, float monitorAspect);

class CScreensaverApp : public CD3DApplication,
                        public TuningControl::CChangeHandler,
                        public Scene::CLoadingProgressHandler,
                        public SoundObject::CLoadingProgressHandler,
                        public IWallpaperHost,
                        public Map::CTextureSizeModifier
{
public:
  // One entry of the key list.
  struct TKeyBinding
  {
    int nKey;
    int nMessage;
    std::function<bool(intptr_t)> Handler;
    std::string strKeyText;
    std::string strHelpText;
    intptr_t nArgument;
  };

  explicit CScreensaverApp(std::string commandLine);
  ~CScreensaverApp() override;

  // Framework operations.
  HRESULT ConfigureGraphics() override;
  HRESULT InitDeviceObjects() override;
  HRESULT ResetDevice() override;
  HRESULT Render() override;
  HRESULT DeleteDeviceObjects() override;
  void PollEvents() override;
  void EnumerateDisplayModes(UINT adapter) override;
  HRESULT Create(HINSTANCE instance) override;
  int Run() override;
  LRESULT MsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
  std::string Translate(const std::string &text) override;
  std::string GetAppName() override { return m_strAppName; }
  std::string GetProductId() override { return m_strProductId; }
  std::string GetVersion() override { return m_strVersion; }
  std::string GetLanguageTag() override;
  std::string GetBuildHash() override;
  HRESULT UpdateSound() override = 0;

  // Operations this layer adds.
  virtual void ReservedHook() {}
  virtual void DrawLoadingScreen(int step);
  virtual int DrawKeyBindings(D3DCOLOR colour, int x, int y, int lineHeight);
  virtual void OnLoadingScreenDrawn() {}
  virtual int GetFirstMessageAlpha();
  virtual void QueueLogoMessage();
  virtual std::string FindInstallDirectory(const std::string &fileName);
  virtual std::string FindScenePackage();
  virtual bool OnKeyDown(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  virtual bool OnMouseMove(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  virtual bool OnUserMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  virtual bool HandleCameraKeys(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  virtual bool SaveTuningValues(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  virtual HRESULT LoadScene() = 0;
  virtual void InitSound();
  virtual int ReadSettings();
  virtual void DeclareSettings();
  virtual void ApplySoundsVolume(int level, bool onlyPositional);
  virtual void ReleaseSounds();
  virtual void ReleaseAppResources() = 0;
  virtual void UpdateSounds();
  virtual void RenderScene() = 0;
  virtual void ApplyTextureFiltering();
  virtual bool OnActionKey(intptr_t key);
  virtual void AddKeyBinding(int key, int flags, int message, const std::string &keyText,
                             const std::string &helpText, const std::function<bool(intptr_t)> &handler,
                             intptr_t argument);

  // Interfaces of the other subsystems.
  void OnValueChanged(const std::string &/*path*/, float &/*value*/) override {}
  void OnProgress(int index, int total) override;
  void OnProgress(DWORD a, DWORD b) override;
  // The texture-size modifier of texture loading (registered with the maps
  // while the device lives): half size unless full-size textures are on.
  void ModifySize(const std::string &name, UINT *width, UINT *height) override;

  // Start-up steps: the mode's mutex (asking a running engine of the mode
  // to quit, ending it when it does not), then the quit and pause events.
  HRESULT AcquireSingleInstance();
  void OpenModeEvents();
  // The action keys of the key list (F1, W, F, M, P, S, F9).
  void RegisterActionKeys();

  // Settings, fonts, sounds.
  // An integer setting; 0 when it is missing or holds another type.
  int GetSettingInt(const std::string &name);
  bool HasSettingInt(const std::string &name) const;
  // A display-mode setting of one monitor: the name with the monitor's
  // number appended ("ModeWidth0"), else the plain name; 0 when missing.
  int GetMonitorSettingInt(const char *name, UINT monitor);
  void LoadFonts();
  float GetMonitorAspectRatio();
  SoundObject *LoadSound(const char *name, bool positional, bool frequencyControl);
  SoundObject *LoadSound(const std::string &name, bool positional, bool frequencyControl);
  bool SoundsInWallpaperEnabled() override;
  bool MusicInWallpaperEnabled() override;
  void ToggleSoundsInWallpaper() override;
  void ToggleMusicInWallpaper() override;
  void ResizeToClient();
  // The product settings key below the maker key.
  std::string GetProductKey() const;
  // Sets m_bAppActive to 0 and posts WM_CLOSE to the engine window.
  void RequestClose();
  // Starts the settings module after a run that asked for it with 'S'.
  void OpenSettingsAfterExit();

  // The wallpaper's operations, carried out by m_Wallpaper.
  virtual void ShowBalloon(const std::string &text, float seconds);
  virtual void StartWallpaper();
  virtual void StopWallpaper();
  virtual void RestartWallpaper();
  virtual void ExitWallpaper();
  virtual void OpenSettingsDialog();
  virtual void WriteAutorun();
  virtual void ReadAutorun();
  virtual bool CheckWallpaperChanged();
  // 0: handled (MsgProc returns 0); -1: MsgProc goes on.
  virtual LRESULT HandleWallpaperMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  // The overlay's swap on the desktop, and the user's desktop and
  // composition back.
  virtual void ApplyDesktopWallpaper();
  virtual void RestoreDesktopAfterWallpaper();
  virtual void RefreshDesktopWorker();

  bool IsAutorunEnabled() const { return m_Wallpaper.GetAutorun().IsAutorunEnabled(); }
  void SetAutorunEnabled(bool enabled) { m_Wallpaper.GetAutorun().SetAutorunEnabled(enabled); }
  void MarkAutorunChanged() { m_Wallpaper.GetAutorun().MarkAutorunChanged(); }
  HWND GetTrayOwner() const { return m_Wallpaper.GetTrayIcon().GetTrayOwner(); }
  // The wallpaper was stopped because a screensaver engine started.
  bool IsPaused() const { return m_Wallpaper.IsPaused(); }
  bool GetSoundsInWallpaper() const { return m_bSoundsInWallpaper; }
  bool GetMusicInWallpaper() const { return m_bMusicInWallpaper; }

  // IWallpaperHost: the sounds and music as the wallpaper sees them.
  bool AreSoundsActive() override { return m_bSoundsActive; }
  bool HasMusicPlayer() override { return m_pMusicPlayer != nullptr; }
  void ToggleMuteAllSounds() override;
  void ToggleMuteMusicTracks() override;
  void ToggleMuteMusicPlayer() override;
  bool IsSoundsMutedByWallpaper() override { return m_bSoundsMutedByWallpaper; }
  void SetSoundsMutedByWallpaper(bool muted) override { m_bSoundsMutedByWallpaper = muted; }
  bool IsMusicMutedByWallpaper() override { return m_bMusicMutedByWallpaper; }
  void SetMusicMutedByWallpaper(bool muted) override { m_bMusicMutedByWallpaper = muted; }

  // Members.
  std::string m_strAppName;
  std::string m_strProductName;
  std::string m_strWallpaperName;
  std::string m_strProductId;
  std::string m_strVersion;
  std::string m_strBuildHash;
  HANDLE m_hMutex;
  HANDLE m_hQuitEvent;
  HANDLE m_hPauseEvent;
  BitmapFont m_Font;
  CachedText m_Text;
  float m_fTextScale;
  Scene *m_pMainScene;
  bool m_bUseRenderTarget;
  CMusicPlayer *m_pMusicPlayer;
  std::vector<SoundObject *> m_Sounds;
  bool m_bMusicWanted, m_bMusicActive, m_bSoundsWanted, m_bSoundsActive;
  bool m_bSoundsMutedByWallpaper, m_bMusicMutedByWallpaper;
  bool m_bSoundsInWallpaper, m_bMusicInWallpaper;
  Node m_Settings;
  float m_fGamma;
  int m_nShowFPS;
  bool m_bShowFPSChanged, m_bWidescreenChanged;
  CStateManager *m_pStateManager;
  CLocalTimer m_StatsTimer;
  bool m_bMonitorIsWide;
  bool m_bFpsKeyLocked;
  bool m_bMuteKeyLocked;
  int m_nLoadingIndex, m_nLoadingTotal;
  float m_fAspectRatio;
  bool m_bWidescreen;
  float m_fWidescreenAspect;
  bool m_bScreenWiderThan16x9;
  D3DVIEWPORT9 m_FullViewport, m_LetterboxViewport;
  int m_nKeyHelpOffsetY;
  float m_fWidthScales[4];
  D3DCOLOR m_ClearColor;
  bool m_bFirstFrameDrawn;
  int m_bFullSizeTextures;
  bool m_bOpenSettingsAfterExit;
  UINT m_nReloadMessage;
  bool m_bTuningPanelSwitch;
  TuningControl m_Tuning;
  int m_LastMousePos[2];
  std::vector<TKeyBinding> m_KeyBindings;
  int m_nFrames;
  float m_fLowestFps, m_fHighestFps;
  float m_fStatsStart;
  // The wallpaper mode: running, stopped or paused, its tray icon and menu,
  // the autorun entry and the watcher of the desktop wallpaper.
  CWallpaperMode m_Wallpaper{*this, *this};

  // State of the loading screen, kept for the run.
  struct TLoadingScreen
  {
    bool bColoursRead = false;
    D3DCOLOR Help = 0, ProgressText = 0, BarBackground = 0, BarForeground = 0;
    int nLastPercent = 255;
    float fLastDrawn = 0.0f;
    bool bTimeSet = false;
    bool bLogoTried = false;
    IDirect3DTexture9 *pLogo = nullptr;
    RECT LogoRect = {0, 0, 0, 0};
    bool bLowestBottomSet = false;
    float fLowestBottom = 0.0f;
  } m_Loading;

  // State of the overlay, read on the first frames and kept for the run.
  struct TOverlayState
  {
    bool bFirstRender = true;
    bool bGatesRead = false;
    bool bPanelGate = false;
    bool bControlGate = false;
    bool bShiftRead = false;
    float fShiftX = 0.0f, fShiftY = 0.0f;
    bool bLogoColourRead = false;
    D3DCOLOR LogoColour = 0xFF000000;
    bool bExtremesStarted = false;
  } m_Overlay;

  // State of the key help (F1).
  struct TKeyHelpState
  {
    CLocalTimer *pTimer = nullptr;
    bool bFirstTime = true;
    float fDelay = 0.0f;
    float fDuration = 7.0f;
  } m_KeyHelp;

protected:
  // Steps of Create: the self-restart switches (true when they end the
  // process), the window title, the log and its version lines, and the
  // settings the framework takes (with the reload message and monitor sleep).
  bool HandleRestartSwitches();
  void SetWindowTitle();
  void OpenLogWithVersion();
  void ReadFrameworkSettings();
  // Steps of InitDeviceObjects: the debug tuning values, the viewports and
  // aspect ratios, gamma and texture size, the splash target, and the scene
  // and sounds with the wallpaper's sound choices.
  void BindDebugTuning();
  void ComputePictureGeometry();
  void ApplyGammaAndTextureSize();
  void CreateSplashTarget();
  void LoadSceneAndSounds();
  // Steps of DrawLoadingScreen: the colours (once), the device check (a
  // device that needs a reset gets one), the new percentage (false when no
  // frame is due), the logo (once) and the frame itself; then its bar and the
  // message pump of the loading.
  void ReadLoadingColours();
  bool LoadingDeviceReady();
  bool AdvanceLoadingPercent(int step, int &percent);
  void LoadLoadingLogo(const RECT &client);
  void DrawLoadingFrame(int percent, float sx, float sy, bool intoSplash);
  void DrawLoadingBar(int percent, float sx, float sy);
  void PumpLoadingMessages();
  // Steps of Render: the clear with the letterbox, the overlay (tuning panel,
  // FPS text, on-screen messages), the frame-rate extremes and the first
  // frame's video-memory report.
  void ClearFrame();
  void DrawOverlay();
  void UpdateFrameRateExtremes();
  void LogVideoMemoryUse();
  // Reads a text value of the maker key (GetReportingConfig's maker key).
  bool ReadMakerValue(const char *name, std::string &value);
  // Writes "2: %u" under the product settings key.
  void WriteProductInt(const char *name, unsigned value);

  bool m_bAutorunSwitch;
  bool m_bFirstRenderLogged;
};
