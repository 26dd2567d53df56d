// MusicPlayer.cpp: the music player, its command queue and its tracks.
#include "Engine/Sound/MusicPlayer.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/TextFormat.h"
#include "Engine/Sound/Playlist.h"
#include "Engine/Sound/SoundObject.h"
#include "Sound/BassLibrary.h"
#include "Sound/DirectShowObject.h"
#include "Sound/OggStream.h"

#include <string.h>

// ---------------------------------------------------------------------------
// MusicCommandQueue

void MusicCommandQueue::Push(int command, int argument)
{
  // Each entry pairs a command with an argument. Argument 1 marks the head of a new sequence that
  // cuts in, and 0 marks an ordinary step.
  m_Entries.push_back(TEntry{command, argument});
  if (argument == 1)
  {
    // Leading steps of an older sequence are dropped up to the first head still queued. So a new
    // Play or Stop discards what is left of the running sequence: a queue of WAIT_STOPPED, STOP,
    // NEXT_TRACK followed by the new IDLE head keeps only the head and what follows it.
    while (!m_Entries.empty() && m_Entries.front().argument == 0)
      m_Entries.erase(m_Entries.begin());
    // The pending flag lets Update pop the head even while a wait or fade holds the current
    // command.
    m_bPending = true;
  }
}

// Adds a step without the head handling of Push and leaves the pending flag as it is.
void MusicCommandQueue::Append(int command, int argument)
{
  m_Entries.push_back(TEntry{command, argument});
}

int MusicCommandQueue::Pop()
{
  // An empty queue answers MC_IDLE and clears the pending flag.
  if (m_Entries.empty())
  {
    m_bPending = false;
    return MC_IDLE;
  }
  int command = m_Entries.front().command;
  m_Entries.erase(m_Entries.begin());
  // Pending stays set only when another head follows directly, so back-to-back heads are all
  // popped at once.
  m_bPending = !m_Entries.empty() && m_Entries.front().argument == 1;
  return command;
}

// ---------------------------------------------------------------------------
// MusicTrack

MusicTrack::MusicTrack()
  : m_pSound(NULL), m_pDirectShow(NULL), m_pOggStream(NULL), m_hBassStream(0), m_nSavedVolume(0),
    m_bMuted(false), m_nVolumeMin(0), m_nVolumeMax(100), m_nVolume(100), m_nResourceId(0),
    m_nKind(0), m_bUnplayable(false), m_bMuteWanted(false)
{
}

MusicTrack::~MusicTrack()
{
  Close();
}

void MusicTrack::Close()
{
  // The back end is stopped before its object is deleted or the BASS stream freed.
  Stop();
  delete m_pSound;
  m_pSound = NULL;
  delete m_pDirectShow;
  m_pDirectShow = NULL;
  delete m_pOggStream;
  m_pOggStream = NULL;
  // Each g_Bass entry is tested before it is called, as here; the handle is cleared either way.
  if (m_hBassStream && g_Bass.BASS_StreamFree)
    g_Bass.BASS_StreamFree(m_hBassStream);
  m_hBassStream = 0;
  // The BASS mute is shared by all BASS tracks: give back this track's part.
  if (m_bMuted)
  {
    m_bMuted = false;
    BassUnmuteStreams();
  }
}

void MusicTrack::Play(bool loop)
{
  // The back ends are tried in this order and only the first present one is used. The same order
  // recurs in Stop, IsPlaying, the volume and mute methods, position and duration.
  if (m_pSound)
    m_pSound->PlayBuffer(loop);
  else if (m_pDirectShow)
    m_pDirectShow->Play(loop);
  else if (m_pOggStream)
    m_pOggStream->Play(loop);
  else if (m_hBassStream && g_Bass.BASS_ChannelFlags)
  {
    // The loop flag is set or cleared on the channel through the BASS_SAMPLE_LOOP mask, and TRUE
    // makes the channel restart from its beginning.
    g_Bass.BASS_ChannelFlags(m_hBassStream, loop ? BASS_SAMPLE_LOOP : 0, BASS_SAMPLE_LOOP);
    g_Bass.BASS_ChannelPlay(m_hBassStream, TRUE);
  }
}

void MusicTrack::Stop()
{
  if (m_pSound)
    m_pSound->Stop();
  else if (m_pDirectShow)
    m_pDirectShow->Stop();
  else if (m_pOggStream)
    m_pOggStream->Stop();
  else if (m_hBassStream && g_Bass.BASS_ChannelStop)
    g_Bass.BASS_ChannelStop(m_hBassStream);
}

bool MusicTrack::IsPlaying()
{
  if (m_pSound)
    return m_pSound->IsPlaying();
  if (m_pDirectShow)
    return m_pDirectShow->IsPlaying();
  if (m_pOggStream)
    return m_pOggStream->IsPlaying();
  if (m_hBassStream && g_Bass.BASS_ChannelIsActive)
    return g_Bass.BASS_ChannelIsActive(m_hBassStream) == BASS_ACTIVE_PLAYING;
  return false;
}

void MusicTrack::SetVolume(int percent)
{
  int volume = percent;
  // A range other than 0..100 maps the percent linearly into it. With 20..80, 50 percent gives
  // 60*0.5+20 = 50, and 100 percent gives 80.
  if (m_nVolumeMin != 0 || m_nVolumeMax != 100)
    volume = (int)((float)(m_nVolumeMax - m_nVolumeMin) * ((float)percent * 0.01f) +
                   (float)m_nVolumeMin);
  // The mapped value is kept so SyncBackEnd can hand it to a back end opened later.
  m_nVolume = volume;
  SetBackEndVolume(volume);
}

void MusicTrack::SyncBackEnd()
{
  // Volume and mute set before the track was opened only reached m_nVolume and m_bMuteWanted; this
  // hands both to the new back end.
  SetBackEndVolume(m_nVolume);
  if (m_bMuteWanted)
    ToggleBackEndMute();
}

void MusicTrack::SetBackEndVolume(int volume)
{
  if (m_pSound)
    m_pSound->SetVolume((unsigned)volume);
  else if (m_pDirectShow)
    m_pDirectShow->SetVolume(volume);
  else if (m_pOggStream)
    m_pOggStream->SetVolume(volume);
  else if (m_hBassStream)
    BassSetStreamVolume(volume);
}

void MusicTrack::ToggleMute()
{
  // The wish flips even with no back end, so a track opened later still follows the player's mute.
  m_bMuteWanted = !m_bMuteWanted;
  ToggleBackEndMute();
}

void MusicTrack::ToggleBackEndMute()
{
  if (m_pSound)
    m_pSound->ToggleMute();
  else if (m_pDirectShow)
    m_pDirectShow->ToggleMute();
  else if (m_pOggStream)
    m_pOggStream->ToggleMute();
  else if (m_hBassStream)
  {
    // The stream volume is shared by every BASS track: the last track to
    // unmute restores what the first one to mute saved.
    if (!m_bMuted)
    {
      BassMuteStreams();
      m_bMuted = true;
    }
    else
    {
      m_bMuted = false;
      BassUnmuteStreams();
    }
  }
}

// A BASS byte count as seconds; 0 for an error or a negative answer.
static float BassSeconds(DWORD stream, BASS_QWORD bytes)
{
  // BASS answers the all-ones value for an error, which becomes zero seconds here.
  if (bytes == (BASS_QWORD)-1)
    return 0.0f;
  double seconds = g_Bass.BASS_ChannelBytes2Seconds(stream, bytes);
  return seconds > 0.0 ? (float)seconds : 0.0f;
}

float MusicTrack::GetPosition()
{
  if (m_pSound)
    return 0.0f;
  if (m_pDirectShow)
    return m_pDirectShow->GetPosition();
  if (m_pOggStream)
    return m_pOggStream->GetPosition();
  if (m_hBassStream && g_Bass.BASS_ChannelGetPosition)
    return BassSeconds(m_hBassStream, g_Bass.BASS_ChannelGetPosition(m_hBassStream, 0));
  return 0.0f;
}

float MusicTrack::GetDuration()
{
  if (m_pSound)
    return m_pSound->GetDuration();
  if (m_pDirectShow)
    return m_pDirectShow->GetDuration();
  if (m_pOggStream)
    return m_pOggStream->GetDuration();
  if (m_hBassStream && g_Bass.BASS_ChannelGetLength)
    return BassSeconds(m_hBassStream, g_Bass.BASS_ChannelGetLength(m_hBassStream, 0));
  return 0.0f;
}

// ---------------------------------------------------------------------------
// CMusicPlayer

// The music kind of a playlist entry is chosen here. Deliberately, the
// ending "ogg" is compared in any case, not only in lower case: "Track.OGG"
// and "Track.Ogg" are Ogg Vorbis files too and are streamed by our own Ogg
// reader rather than handed to DirectShow.
int CMusicPlayer::KindForPath(const std::string &path)
{
  // A name shorter than three characters cannot end in ogg and gets kind 2. For example,
  // "Track.OGG" gives tail "ogg" and kind 1, while "a.mp3" gives kind 2.
  if (path.size() < 3)
    return 2;
  std::string tail = path.substr(path.size() - 3);
  // Only ASCII A to Z are lowered; other bytes are compared as they are.
  for (char &c : tail)
    if (c >= 'A' && c <= 'Z')
      c = (char)(c - 'A' + 'a');
  return tail == "ogg" ? 1 : 2;
}

CMusicPlayer::CMusicPlayer(const char *bassLibrary, CTimer *clock)
  : m_hBass(NULL), m_bBassUsable(false), m_nCurrentCommand(0), m_nNextIndex(-1),
    m_nCurrentIndex(-1), m_bLoop(false), m_bFade(false),
    m_FadeInClock(clock ? clock : GetGlobalTimer()), m_FadeOutClock(clock ? clock : GetGlobalTimer()),
    m_fFadeInTime(1.0f), m_fFadeOutTime(2.0f), m_nNormalVolume(100), m_nLowVolume(0),
    m_nOpenIndex(-1), m_nOpenCount(0), m_bUpdating(false)
{
  // BASS is loaded only for a non-empty library name; otherwise every track goes through the other
  // back ends.
  if (bassLibrary && *bassLibrary)
    m_bBassUsable = LoadBassLibrary(bassLibrary, m_hBass);
}

CMusicPlayer::~CMusicPlayer()
{
  // Stop queues work only while a wait runs. The tracks are deleted next, each destructor closing
  // its back end, before the library is freed.
  Stop(false);
  for (MusicTrack *track : m_Tracks)
    delete track;
  m_Tracks.clear();
  if (m_hBass)
    FreeBassLibrary(m_hBass, m_bBassUsable);
  m_hBass = NULL;
  m_bBassUsable = false;
}

bool CMusicPlayer::AddTrack(const TTrackInfo &info)
{
  // A track needs a resource id or a name.
  if (!info.resourceId && info.name.empty())
    return false;
  MusicTrack *track = new MusicTrack();
  track->m_strName = info.name;
  track->m_nResourceId = info.resourceId;
  track->m_nKind = info.kind;
  track->SetVolumeRange(info.volumeMin, info.volumeMax);
  // Volume 0 maps to the range's minimum. With no back end yet, it is only stored for SyncBackEnd.
  track->SetVolume(0);
  m_Tracks.push_back(track);
  return true;
}

bool CMusicPlayer::OpenTrack(MusicTrack *track)
{
  // Counts every open attempt, failed ones included.
  ++m_nOpenCount;
  if (m_bBassUsable)
  {
    HRSRC resource = NULL;
    // An embedded RCDATA resource is looked up by id, else by name, and streamed from memory. If
    // none is found or BASS rejects it, the name is opened as a file instead.
    if (track->m_nResourceId)
      resource = FindResourceA(NULL, MAKEINTRESOURCEA(track->m_nResourceId), (LPCSTR)RT_RCDATA);
    else if (!track->m_strName.empty())
      resource = FindResourceA(NULL, track->m_strName.c_str(), (LPCSTR)RT_RCDATA);
    if (resource)
    {
      HGLOBAL loaded = LoadResource(NULL, resource);
      DWORD size = SizeofResource(NULL, resource);
      void *data = loaded ? LockResource(loaded) : NULL;
      // A resource that cannot be locked ends the attempt without trying the file; the caller then
      // marks the track unplayable.
      if (!data)
      {
        LogPrintf(MainLog, "  CMusicPlayer::AddTrack::LockResource error: returned NULL\n");
        return false;
      }
      track->m_hBassStream = g_Bass.BASS_StreamCreateFile(TRUE, data, 0, size, 0);
    }
    if (!track->m_hBassStream)
      track->m_hBassStream = g_Bass.BASS_StreamCreateFile(FALSE, track->m_strName.c_str(), 0, 0, 0);
    if (!track->m_hBassStream)
      LogPrintf(MainLog, "BASS_StreamCreateFile FAILED with error: %d!\n",
                g_Bass.BASS_ErrorGetCode ? g_Bass.BASS_ErrorGetCode() : -1);
  }

  bool built = track->m_hBassStream != 0;
  if (!built)
  {
    // Without a BASS stream the kind picks the back end: 2 DirectShow, 1 the Ogg streamer, and any
    // other value a SoundObject that receives the kind itself.
    if (track->m_nKind == 2)
    {
      track->m_pDirectShow = new DirectShowObject();
      built = track->m_pDirectShow->Init() && track->m_pDirectShow->Open(track->m_strName.c_str());
    }
    else if (track->m_nKind == 1)
    {
      track->m_pOggStream = new COggStream();
      built = track->m_pOggStream->Init() &&
              track->m_pOggStream->Open(track->m_nResourceId, track->m_strName.c_str());
    }
    else
    {
      track->m_pSound = new SoundObject();
      built = SUCCEEDED(
        track->m_pSound->Create(track->m_nResourceId, track->m_strName.c_str(), track->m_nKind, false, false));
    }
  }
  if (!built)
  {
    // Close deletes whatever half-built back end remains.
    track->Close();
    return false;
  }
  track->SyncBackEnd();
  return true;
}

bool CMusicPlayer::AddTrack(const char *name, int kind, int volumeMin, int volumeMax)
{
  TTrackInfo info;
  info.name = name ? name : "";
  info.resourceId = 0;
  info.kind = kind;
  info.volumeMin = volumeMin;
  info.volumeMax = volumeMax;
  return AddTrack(info);
}

bool CMusicPlayer::AddPlaylistFile(const char *path, int volumeMin, int volumeMax)
{
  Playlist list;
  if (!ReadPlaylistFile(list, path ? path : ""))
    return false;
  // Each entry is added with a kind taken from its ending. An entry AddTrack rejects is skipped,
  // while the call still reports success.
  for (const std::string &entry : list)
    AddTrack(entry.c_str(), KindForPath(entry), volumeMin, volumeMax);
  return true;
}

int CMusicPlayer::OpenPlayableFrom(int index)
{
  const int count = (int)m_Tracks.size();
  // An out-of-range start begins at track 0.
  if (index < 0 || index >= count)
    index = 0;
  // Each track is tried at most once, wrapping: with 3 tracks and a start of 2, the order is 2, 0,
  // 1.
  for (int tried = 0; tried < count; ++tried, index = (index + 1) % count)
  {
    MusicTrack *track = m_Tracks[index];
    if (track->m_bUnplayable)
      continue;
    // A track that already holds a back end is reused without being reopened.
    if (!track->HasBackEnd())
    {
      if (!OpenTrack(track))
      {
        track->m_bUnplayable = true;
        LogPrintf(MainLog, "Music track %d cannot be played and is left out: %s\n", index,
                  EscapeAnsiText(track->m_strName).c_str());
        continue;
      }
      // One track open at a time: the one that played before gives back its
      // file and threads now that another one plays.
      if (MusicTrack *previous = GetTrack(m_nOpenIndex))
        previous->Close();
    }
    // The open index names the track the next successful open will close.
    m_nOpenIndex = index;
    return index;
  }
  // This is -1 when the list is empty or every track is unplayable.
  return -1;
}

void CMusicPlayer::Play(bool loop, bool fade)
{
  // With no tracks nothing is queued, and Update only drives the current wait or fade.
  if (m_Tracks.empty())
  {
    Update();
    return;
  }
  // -1 means no sequence was ever started; Update does nothing while it stays so.
  if (m_nNextIndex == -1)
    m_nNextIndex = 0;
  m_bLoop = loop;
  m_bFade = fade;
  // The head cuts into whatever sequence runs. Each step after it waits until the previous one has
  // left the current command idle.
  m_Queue.Push(MC_IDLE, 1);
  m_Queue.Push(MC_LOW_VOLUME, 0);
  m_Queue.Push(loop ? MC_PLAY_LOOPED : MC_PLAY_ONCE, 0);
  // Without fade the track starts at normal volume. A single play then waits for the end, stops
  // and moves on, while a looped play stays on its track.
  if (!fade)
  {
    m_Queue.Push(MC_NORMAL_VOLUME, 0);
    if (!loop)
    {
      m_Queue.Push(MC_WAIT_STOPPED, 0);
      m_Queue.Push(MC_STOP, 0);
      m_Queue.Push(MC_NEXT_TRACK, 0);
    }
  }
  else
  {
    // With fade the volume ramps up from the low volume, then the sequence waits until the
    // fade-out time before the end. A single play then ramps down, stops and moves on.
    m_Queue.Push(MC_FADE_IN, 0);
    // The ramp's last frame stays below the target, so this step sets the exact normal volume.
    m_Queue.Push(MC_NORMAL_VOLUME, 0);
    m_Queue.Push(MC_WAIT_FADE_POINT, 0);
    if (!loop)
    {
      m_Queue.Push(MC_FADE_OUT, 0);
      m_Queue.Push(MC_LOW_VOLUME, 0);
      m_Queue.Push(MC_STOP, 0);
      m_Queue.Push(MC_NEXT_TRACK, 0);
    }
  }
  Update();
}

void CMusicPlayer::Stop(bool fade)
{
  // Stop acts only while a sequence waits on a playing track; during the start steps or a fade it
  // is ignored.
  if (m_nCurrentCommand != MC_WAIT_STOPPED && m_nCurrentCommand != MC_WAIT_FADE_POINT)
    return;
  m_Queue.Push(MC_IDLE, 1);
  if (fade)
  {
    m_Queue.Push(MC_FADE_OUT, 0);
    m_Queue.Push(MC_LOW_VOLUME, 0);
  }
  m_Queue.Push(MC_STOP, 0);
  Update();
}

void CMusicPlayer::Next(bool loop, bool fade)
{
  if (m_Tracks.empty())
  {
    Update();
    return;
  }
  if (m_nNextIndex == -1)
    m_nNextIndex = 0;
  m_bLoop = loop;
  m_bFade = fade;
  // The head drops the steps left from the running sequence.
  m_Queue.Push(MC_IDLE, 1);
  MusicTrack *next = GetTrack(m_nNextIndex);
  // m_nNextIndex still names the track playing, since a play sets it to the index it started. So
  // this stops the current track first, with a fade if asked.
  if (next && next->IsPlaying())
    Stop(fade);
  // NEXT_TRACK then advances the index and, with the queue empty, starts a new sequence through
  // Play.
  m_Queue.Push(MC_NEXT_TRACK, 0);
  Update();
}

void CMusicPlayer::Interrupt()
{
  if (m_nCurrentCommand == MC_WAIT_STOPPED || m_nCurrentCommand == MC_WAIT_FADE_POINT)
  {
    m_Queue.Push(MC_IDLE, 1);
    m_Queue.Push(MC_STOP, 0);
    Update();
  }
  // The fade-in clock restarts even when nothing was stopped, so a running fade-in begins again
  // from the low volume.
  m_FadeInClock.SetTime(0.0f);
}

void CMusicPlayer::SetVolume(unsigned percent)
{
  m_nNormalVolume = percent;
  // Only the current track gets the new volume now; other tracks receive m_nNormalVolume when a
  // NORMAL_VOLUME step runs for them.
  if (MusicTrack *track = GetCurrentTrack())
    track->SetVolume((int)percent);
}

void CMusicPlayer::ToggleMute()
{
  for (MusicTrack *track : m_Tracks)
    track->ToggleMute();
}

void CMusicPlayer::Execute(int command)
{
  MusicTrack *current = GetCurrentTrack();
  switch (command)
  {
  case MC_STOP:
    if (current)
      current->Stop();
    // No track is current until the next play.
    m_nCurrentIndex = -1;
    break;
  case MC_PLAY_ONCE:
  case MC_PLAY_LOOPED:
  {
    // The search starts at m_nNextIndex and may skip unplayable tracks.
    int index = OpenPlayableFrom(m_nNextIndex);
    if (index < 0)
    {
      // Nothing to play: the sequence ends here rather than cycling through
      // tracks that all fail, frame after frame.
      LogPrintf(MainLog, "No music track can be played; the music stops\n");
      m_nCurrentIndex = -1;
      // Replacing the queue drops the rest of the sequence and the pending flag.
      m_Queue = MusicCommandQueue();
      break;
    }
    // A track left out moves the cycle on: the next track follows the one played.
    m_nNextIndex = index;
    m_nCurrentIndex = index;
    // PLAY_LOOPED loops the back end; PLAY_ONCE lets it end, which the wait step then sees.
    m_Tracks[index]->Play(command == MC_PLAY_LOOPED);
    break;
  }
  case MC_LOW_VOLUME:
    if (current)
      current->SetVolume((int)m_nLowVolume);
    break;
  case MC_NORMAL_VOLUME:
    if (current)
      current->SetVolume((int)m_nNormalVolume);
    break;
  case MC_FADE_OUT:
    // The fade commands only restart their clock and return. They stay current, so Update stops
    // popping and Advance ramps the volume on each call.
    m_FadeOutClock.SetTime(0.0f);
    return;
  case MC_FADE_IN:
    m_FadeInClock.SetTime(0.0f);
    return;
  case MC_NEXT_TRACK:
    // The index wraps: with 3 tracks, 2 becomes 0.
    ++m_nNextIndex;
    if (m_nNextIndex >= (int)m_Tracks.size())
      m_nNextIndex = 0;
    m_nCurrentCommand = MC_IDLE;
    // Play is called only when nothing else is queued behind this step. Its new steps are worked
    // off by the running Update loop, as the guard there explains.
    if (m_Queue.IsEmpty())
      Play(m_bLoop, m_bFade);
    return;
  case MC_WAIT_STOPPED:
  case MC_WAIT_FADE_POINT:
  // Waits return without clearing the current command, so they hold the queue until Advance clears
  // them.
  case MC_IDLE:
    return;
  default:
    break;
  }
  // Every other command finishes at once, so the next step can be popped in the same Update.
  m_nCurrentCommand = MC_IDLE;
}

void CMusicPlayer::Advance()
{
  MusicTrack *current = GetCurrentTrack();
  switch (m_nCurrentCommand)
  {
  case MC_WAIT_STOPPED:
    // A missing track also ends the wait, so a cleared current index cannot leave it waiting.
    if (!current || !current->IsPlaying())
      m_nCurrentCommand = MC_IDLE;
    break;
  case MC_WAIT_FADE_POINT:
    if (!current || !current->IsPlaying())
      m_nCurrentCommand = MC_IDLE;
    else if (current->GetPosition() > current->GetDuration() - m_fFadeOutTime)
      m_nCurrentCommand = MC_IDLE;
    break;
  case MC_FADE_IN:
    if (current)
    {
      float clock = (float)m_FadeInClock.GetTime();
      // t runs from 0 to 1 over the fade-in time. At 0.25 of 1.0, with volumes 0 and 100, the
      // track is set to 25.
      float t = clock / m_fFadeInTime;
      if (m_fFadeInTime > clock)
        current->SetVolume(
          (int)((float)m_nLowVolume * (1.0f - t) + (float)m_nNormalVolume * t));
      else
        m_nCurrentCommand = MC_IDLE;
    }
    break;
  case MC_FADE_OUT:
    if (current)
    {
      float clock = (float)m_FadeOutClock.GetTime();
      // t falls from 1 to 0. At 0.5 of 2.0, t is 0.75 and the volume 75 for volumes 0 and 100.
      float t = 1.0f - clock / m_fFadeOutTime;
      if (m_fFadeOutTime > clock)
        current->SetVolume(
          (int)((float)m_nLowVolume * (1.0f - t) + (float)m_nNormalVolume * t));
      else
        m_nCurrentCommand = MC_IDLE;
    }
    break;
  }
}

void CMusicPlayer::Update()
{
  // Nothing was ever played, so there is nothing to drive.
  if (m_nNextIndex == -1)
    return;
  // The next-track command starts the next sequence through Play, which runs
  // Update again. Run inside, that Update would end a wait at once on a track
  // that did not start and hand the rest of the queue back to this loop: with
  // tracks that never play, the two took turns without end, nesting deeper
  // each time. This loop works off the new sequence itself, up to its wait.
  if (m_bUpdating)
    return;
  m_bUpdating = true;
  for (;;)
  {
    // A pending head is popped even while a wait or fade is current; otherwise a step is popped
    // only once the current command is idle.
    if (m_Queue.IsPending() || (m_nCurrentCommand == MC_IDLE && !m_Queue.IsEmpty()))
    {
      m_nCurrentCommand = m_Queue.Pop();
      Execute(m_nCurrentCommand);
    }
    else
      break;
  }
  m_bUpdating = false;
  // Advance runs once per call, after the queue stops, to move the current wait or fade on.
  Advance();
}
