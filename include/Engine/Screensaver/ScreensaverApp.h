// ScreensaverApp.h
//
// CScreensaverApp: the layer between the Direct3D framework (CD3DApplication)
// and a product's scene. It holds what every 3D screensaver product of this
// engine has in common whatever its scene: the product names, the settings
// tree, the tuning tree, the loading screen (its state in a CLoadingScreen),
// the on-screen texts, the sounds and the music player, the key bindings and
// exit rules, the wallpaper mode and the frame-rate statistics. A product derives from it, sets its names
// and supplies the scene through LoadScene, RenderScene, ReleaseAppResources
// and UpdateSound.
//
// The wallpaper ("/w") lives in m_Wallpaper: this layer calls it at the
// framework's steps (device objects, window messages, idle passes, frames,
// the end of the run) and gives it the sounds and music as its
// IWallpaperHost. Callers reach the wallpaper through GetWallpaperMode.
//
// Start-up (Create): crash callbacks, the "/SHOWNORES" and "/SHOWEXCEPTION"
// restarts, one engine per mode (named mutex and quit event), the wallpaper's
// pause event, the log, the crash filter, the built-in tuning values, the
// settings of the product settings key, the reload message; then the
// framework makes the window and the device.
//
// Start and end in one order. Create and InitDeviceObjects start the parts
// below from the top down (the numbers are their steps); DeleteDeviceObjects
// ends them from the bottom up, and what it does not end goes with the
// object or the process:
//
//   started by              part                                ended by
//   Create 1, 11            crash callbacks and crash filter    the process
//   Create 4                the mode's mutex                    the process
//   Create 5, 6             quit and pause events               DeleteDeviceObjects
//   Create 9, 10            log                                 the process
//   Create 12-15            tuning values, change handler       the destructor
//   InitDeviceObjects 1-4   debug tuning bindings               the next InitDeviceObjects, the destructor
//   InitDeviceObjects 5     sound loading's progress (a         DeleteDeviceObjects, the destructor
//                           registration held here)
//   InitDeviceObjects 11    fonts                               the destructor
//   InitDeviceObjects 13-15 texture size (the load options      the scene
//                           the product's scene is made with)
//   InitDeviceObjects 20    wallpaper: tray icon, watcher       DeleteDeviceObjects (watcher); Run, after
//                                                               the framework's end (tray icon, desktop)
//   InitDeviceObjects 21    the splash target                   the framework's picture fade
//   InitDeviceObjects 22-24 scene with the loading logo,        DeleteDeviceObjects
//                           sounds and music, DirectSound,
//                           buffer and effect managers
//
// Main thread only, apart from the crash callbacks (faulting thread).
#pragma once

#include "Engine/Utils/ProgramContract.h"
#include <windows.h>
#include <shellapi.h>
#include <d3d9.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdint.h>
#include <string>
#include <vector>

#include "Engine/Graphics/BitmapFont.h"
#include "Engine/Graphics/CachedText.h"
#include "Engine/Framework/D3DApplication.h"
#include "Engine/Screensaver/LoadingScreen.h"
#include "Engine/Utils/Node.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Screensaver/ScreensaverSound.h"
#include "Engine/Sound/SoundObject.h"
#include "Engine/Utils/Timer.h"
#include "Engine/Utils/TuningControl.h"
#include "Engine/Screensaver/WallpaperMode.h"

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
                        public IWallpaperHost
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

  // What the application does, and who it is.
  HRESULT Create(HINSTANCE instance) override;
  int Run() override;
  LRESULT MsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
  std::string Translate(const std::string &text) override;
  std::string GetAppName() override { return m_strAppName; }
  std::string GetProductId() override { return m_strProductId; }
  std::string GetVersion() override { return m_strVersion; }
  std::string GetLanguageTag() override;
  std::string GetBuildHash() override;

  // Interfaces of the other subsystems.
  void OnValueChanged(const std::string &/*path*/, float &/*value*/) override {}
  void OnProgress(int index, int total) override;
  void OnProgress(DWORD a, DWORD b) override;
  // What the product's scene loads its textures with (it makes the scene
  // with them): half size unless full-size textures are on.
  TextureLoadOptions GetTextureLoadOptions() const;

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
  // The loading screen: the product sets its total before loading.
  CLoadingScreen &GetLoadingScreen() { return m_Loading; }
  const CLoadingScreen &GetLoadingScreen() const { return m_Loading; }
  void SetFullSizeTextures(bool fullSize) { m_bFullSizeTextures = fullSize; }
  bool AreTexturesFullSize() const { return m_bFullSizeTextures; }
  // The product settings key below the maker key.
  std::string GetProductKey() const;
  // Sets m_bAppActive to 0 and posts WM_CLOSE to the engine window.
  void RequestClose();
  // Starts the settings module after a run that asked for it with 'S'.
  void OpenSettingsAfterExit();

  // IWallpaperHost: the sounds and music as the wallpaper sees them.
  bool AreSoundsActive() override { return m_Sound.AreSoundsActive(); }
  bool HasMusicPlayer() override { return m_Sound.GetMusicPlayer() != nullptr; }
  void ToggleMuteAllSounds() override;
  void ToggleMuteMusicTracks() override;
  void ToggleMuteMusicPlayer() override;
  bool IsSoundsMutedByWallpaper() override { return m_Sound.IsSoundsMutedByWallpaper(); }
  void SetSoundsMutedByWallpaper(bool muted) override { m_Sound.SetSoundsMutedByWallpaper(muted); }
  bool IsMusicMutedByWallpaper() override { return m_Sound.IsMusicMutedByWallpaper(); }
  void SetMusicMutedByWallpaper(bool muted) override { m_Sound.SetMusicMutedByWallpaper(muted); }

  // The sounds and music. The product's scene loads its sounds through
  // LoadSound and drives its music through the player.
  CScreensaverSound &GetSound() { return m_Sound; }
  const CScreensaverSound &GetSound() const { return m_Sound; }

  // Accessors of the layer's state. The references stay valid for the
  // object's life.
  const Node &GetSettings() const { return m_Settings; }
  // One value of the settings tree, as ReadSettings would have left it.
  void SetSetting(const std::string &name, const NodeValue &value) { m_Settings.GetValue(name) = value; }
  TuningControl &GetTuning() { return m_Tuning; }
  // The run's statistics clock (the clock's music ramp reads it too).
  CLocalTimer &GetStatsTimer() { return m_StatsTimer; }
  CWallpaperMode &GetWallpaperMode() { return m_Wallpaper; }
  CachedText &GetText() { return m_Text; }
  const std::vector<TKeyBinding> &GetKeyBindings() const { return m_KeyBindings; }
  HANDLE GetMutex() const { return m_hMutex; }
  HANDLE GetQuitEvent() const { return m_hQuitEvent; }
  HANDLE GetPauseEvent() const { return m_hPauseEvent; }
  // Tests: an event of their own in place of the mode's named one (the
  // caller keeps closing it).
  void UseQuitEvent(HANDLE event) { m_hQuitEvent = event; }
  void UsePauseEvent(HANDLE event) { m_hPauseEvent = event; }
  // The settings-reload message (registered by Create).
  UINT GetReloadMessage() const { return m_nReloadMessage; }
  void SetReloadMessage(UINT message) { m_nReloadMessage = message; }
  void SetWallpaperName(const std::string &name) { m_strWallpaperName = name; }
  bool IsFpsKeyLocked() const { return m_bFpsKeyLocked; }
  // Vertical sync as the maker key's EnableVSync asks (read by the
  // constructor; ConfigureGraphics passes it on).
  bool IsVSyncAsked() const { return m_bVSyncAsked; }
  // 'S' asked for the settings module after the run.
  bool IsSettingsAfterExitRequested() const { return m_bOpenSettingsAfterExit; }
  // Render draws the first frame; input before it is not the user's.
  bool IsFirstFrameDrawn() const { return m_bFirstFrameDrawn; }
  void MarkFirstFrameDrawn() { m_bFirstFrameDrawn = true; }
  // The picture's geometry: computed at device objects and changed by the
  // 'W' key (widescreen emulation, letterboxed); tests put in their own.
  bool IsWidescreen() const { return m_bWidescreen; }
  void SetWidescreen(bool on) { m_bWidescreen = on; }
  // The cameras' aspect ratio.
  float GetAspectRatio() const { return m_fAspectRatio; }
  void SetAspectRatio(float aspect) { m_fAspectRatio = aspect; }
  void SetWidescreenAspect(float aspect) { m_fWidescreenAspect = aspect; }
  void SetScreenWiderThan16x9(bool wider) { m_bScreenWiderThan16x9 = wider; }
  void UseViewports(const D3DVIEWPORT9 &full, const D3DVIEWPORT9 &letterbox)
  {
    m_FullViewport = full;
    m_LetterboxViewport = letterbox;
  }
  // The colour of the frame's clear and of the letterbox bars (black unless
  // the product chooses another).
  void SetClearColour(D3DCOLOR colour) { m_ClearColor = colour; }
  // The FPS text ('F'); what the user switched during the run ('F', 'W') is
  // saved when the device objects go.
  int GetShowFPS() const { return m_nShowFPS; }
  bool IsShowFPSChanged() const { return m_bShowFPSChanged; }
  bool IsWidescreenChanged() const { return m_bWidescreenChanged; }
  void SetShowFPS(bool shown, bool changedByUser)
  {
    m_nShowFPS = shown ? 1 : 0;
    m_bShowFPSChanged = changedByUser;
  }
  void MarkWidescreenChanged() { m_bWidescreenChanged = true; }
  // The frame-rate statistics of the run.
  int GetFrameCount() const { return m_nFrames; }
  float GetLowestFps() const { return m_fLowestFps; }
  float GetHighestFps() const { return m_fHighestFps; }

  // State of the key help (F1).
  struct TKeyHelpState
  {
    CLocalTimer *pTimer = nullptr;
    bool bFirstTime = true;
    float fDelay = 0.0f;
    float fDuration = 7.0f;
  };
  const TKeyHelpState &GetKeyHelp() const { return m_KeyHelp; }

  // The application's scene, owned here alone (made by the product's
  // LoadScene, freed when the device objects go); everything else gets a
  // plain pointer that does not outlive it. SetMainScene frees the scene it
  // replaces; TakeMainScene hands the scene over and leaves none.
  Scene *GetMainScene() const { return m_pMainScene.get(); }
  void SetMainScene(std::unique_ptr<Scene> scene) { m_pMainScene = std::move(scene); }
  std::unique_ptr<Scene> TakeMainScene() { return std::move(m_pMainScene); }

protected:
  // The framework's hooks this layer fills in.
  HRESULT ConfigureGraphics(TGraphicsChoices &choices) override;
  HRESULT InitDeviceObjects() override;
  HRESULT ResetDevice() override;
  HRESULT Render() override;
  HRESULT DeleteDeviceObjects() override;
  void PollEvents() override;
  void EnumerateDisplayModes(UINT adapter) override;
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
  // Texture quality: full size, or every texture at half its width and
  // height. The product decides it when the device objects are made (the
  // layer's rule: GraphicsQuality 2 or more when that setting exists, else
  // HighQualityTextures); this layer keeps it and GetTextureLoadOptions
  // hands it to the scene.
  virtual bool ChooseFullSizeTextures();
  virtual bool OnActionKey(intptr_t key);
  virtual void AddKeyBinding(int key, int flags, int message, const std::string &keyText,
                             const std::string &helpText, const std::function<bool(intptr_t)> &handler,
                             intptr_t argument);


  // The product's names: its constructor sets them.
  std::string m_strAppName;
  std::string m_strProductName;
  std::string m_strWallpaperName;
  std::string m_strProductId;
  std::string m_strVersion;
  std::string m_strBuildHash;
  // The product declares its defaults into the settings tree, binds its
  // tuning values and times its music by the statistics clock.
  Node m_Settings;
  CLocalTimer m_StatsTimer;
  TuningControl m_Tuning;
  // The layer's own handlers (debug overlay, depth bias), bound again with
  // every device.
  TuningControl::TBindings m_DebugTuningBindings;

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
  // Steps of DrawLoadingScreen: the device check (a device that needs a
  // reset gets one) and the frame itself; then its bar and the message pump
  // of the loading. What is drawn comes from the loading screen's part.
  bool LoadingDeviceReady();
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

private:
  std::unique_ptr<Scene> m_pMainScene;
  bool m_bAutorunSwitch;
  bool m_bFirstRenderLogged;
  HANDLE m_hMutex;
  HANDLE m_hQuitEvent;
  HANDLE m_hPauseEvent;
  BitmapFont m_Font;
  CachedText m_Text;
  float m_fTextScale;
  bool m_bUseRenderTarget;
  float m_fGamma;
  int m_nShowFPS;
  bool m_bShowFPSChanged, m_bWidescreenChanged;
  CStateManager *m_pStateManager;
  bool m_bMonitorIsWide;
  bool m_bFpsKeyLocked;
  bool m_bVSyncAsked;
  bool m_bMuteKeyLocked;
  float m_fAspectRatio;
  bool m_bWidescreen;
  float m_fWidescreenAspect;
  bool m_bScreenWiderThan16x9;
  D3DVIEWPORT9 m_FullViewport, m_LetterboxViewport;
  int m_nKeyHelpOffsetY;
  float m_fWidthScales[4];
  D3DCOLOR m_ClearColor;
  bool m_bFirstFrameDrawn;
  bool m_bOpenSettingsAfterExit;
  UINT m_nReloadMessage;
  bool m_bTuningPanelSwitch;
  int m_LastMousePos[2];
  std::vector<TKeyBinding> m_KeyBindings;
  int m_nFrames;
  float m_fLowestFps, m_fHighestFps;
  float m_fStatsStart;
  // The wallpaper mode: running, stopped or paused, its tray icon and menu,
  // the autorun entry and the watcher of the desktop wallpaper.
  CWallpaperMode m_Wallpaper{*this, *this};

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

  TKeyHelpState m_KeyHelp;

  // The loading screen's progress, pacing, colours and logo.
  CLoadingScreen m_Loading;
  CScreensaverSound m_Sound;
  // Set only through SetFullSizeTextures (ChooseFullSizeTextures decides).
  bool m_bFullSizeTextures;
  // Sound loading advances the loading screen while the device objects
  // live.
  std::optional<SoundObject::CLoadingProgressRegistration> m_SoundProgress;
};
