// MusicSynth.cpp
#include "MusicSynth.h"

#include <algorithm>
#include <cmath>

namespace
{
const double Pi = 3.14159265358979323846;

// Equal temperament with MIDI note 69 at 440 Hz, where each semitone multiplies the frequency by
// 2^(1/12): note 81 gives 880 Hz and note 57 gives 220 Hz.
double NoteFrequency(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

// A soft, band-limited saw-like wave used by the pad.
class WaveTable
{
public:
  // Fills one cycle with fourteen harmonics. The nth has amplitude 1/n, as in a saw, further cut
  // by exp(-(n-1)/3), so the upper harmonics fade and the wave is softer. The sum is then scaled
  // by 0.6.
  WaveTable() : m_table(Size)
  {
    for (int i = 0; i < Size; ++i)
    {
      double ph = 2 * Pi * i / Size, v = 0;
      for (int n = 1; n <= 14; ++n)
        v += std::sin(n * ph) / n * std::exp(-(n - 1) / 3.0);
      m_table[i] = float(v * 0.6);
    }
  }
  // Keeps only the fractional part of the phase, so any phase, negative included, maps into one
  // cycle. It then interpolates linearly between neighbouring entries, and the entry after the
  // last wraps to entry 0. Example: phase 2.25 gives p = 1024 and f = 0.
  float At(double phase) const  // phase in cycles
  {
    double p = (phase - std::floor(phase)) * Size;
    int i = int(p);
    float f = float(p - i);
    return m_table[i] * (1 - f) + m_table[(i + 1) % Size] * f;
  }

private:
  static const int Size = 4096;
  std::vector<float> m_table;
};

// Stereo accumulator of fixed length whose writes wrap modulo that length, so sound that runs past
// the end of the loop lands at its start.
class LoopBuffer
{
public:
  LoopBuffer(int frames) : left(frames, 0.0f), right(frames, 0.0f) {}
  void Add(long frame, float l, float r)
  {
    long n = long(left.size());
    // The double modulo keeps the index in 0..n-1 for negative frames too: with n = 100, frame 230
    // goes to 30 and frame -5 goes to 95.
    long i = ((frame % n) + n) % n;
    left[i] += l;
    right[i] += r;
  }
  std::vector<float> left, right;
};

// MIDI notes: one bass note and four pad notes, played together for eight beats.
struct Chord
{
  int bass;
  int pad[4];
};

// Four chords, eight beats each: Am9, Fmaj7, Cmaj7, G6.
const Chord Chords[4] = {
    {45, {57, 60, 64, 71}},
    {41, {53, 57, 60, 64}},
    {48, {55, 59, 60, 64}},
    {43, {55, 59, 62, 64}},
};

// beat is the start, counted in beats from the beginning of a 32-beat pass, and midi is the pitch.
struct Note
{
  float beat;
  int midi;
  float beats;
};

// The bell melody over one pass of the four chords (32 beats).
const Note Melody[] = {
    {0, 76, 2},  {2, 74, 1},  {3, 72, 1},  {4, 76, 3},   {7, 69, 1},  {8, 72, 2},  {10, 71, 1},
    {11, 69, 1}, {12, 67, 4}, {16, 72, 2}, {18, 71, 1},  {19, 72, 1}, {20, 76, 4}, {24, 74, 2},
    {26, 72, 1}, {27, 71, 1}, {28, 67, 2}, {30, 71, 2},
};

// Second bell line, played on the third pass where the second pass plays Melody.
const Note Answer[] = {
    {0, 81, 2},  {2, 79, 2},  {4, 76, 4},  {8, 77, 2},  {10, 76, 1}, {11, 72, 1}, {12, 69, 4},
    {16, 72, 1}, {17, 74, 1}, {18, 76, 2}, {20, 79, 2}, {22, 76, 2}, {24, 74, 3}, {27, 72, 1},
    {28, 71, 4},
};

// Renders three slightly detuned copies of the wavetable note, panned left, centre and right, for
// seconds plus a 3.5 s release, and mixes them into out from frame start. voiceSeed shifts each
// voice's LFO rate and starting phase, so pad notes rendered together do not swell in step.
void RenderPadNote(LoopBuffer &out, const WaveTable &wave, int rate, long start, double seconds, int midi,
                   float gain, int voiceSeed)
{
  const double attack = 2.2, release = 3.5;
  long frames = long((seconds + release) * rate);
  double f = NoteFrequency(midi);
  const double detune[3] = {-0.0035, 0.0, 0.0042};
  const float panL[3] = {0.85f, 0.6f, 0.35f}, panR[3] = {0.35f, 0.6f, 0.85f};
  for (int v = 0; v < 3; ++v)
  {
    double fv = f * (1 + detune[v]);
    // The rate steps through 0.11 to 0.23 Hz: voiceSeed 5 with voice 1 gives (6 % 5) = 1, so 0.14
    // Hz.
    double lfoRate = 0.11 + 0.03 * ((voiceSeed + v) % 5);
    double phase0 = 0.137 * (voiceSeed * 3 + v);
    for (long i = 0; i < frames; ++i)
    {
      double t = double(i) / rate;
      // Raised-cosine fade-in over attack seconds. After seconds, the level falls exponentially
      // with time constant release/4 = 0.875 s and reaches about exp(-4) ≈ 0.02 when rendering
      // stops.
      double env = t < attack ? 0.5 - 0.5 * std::cos(Pi * t / attack) : 1.0;
      if (t > seconds)
        env *= std::exp(-(t - seconds) / (release / 4.0));
      // Slow amplitude swell between 0.6 and 1.0; adding v offsets the three voices from one
      // another.
      double lfo = 0.8 + 0.2 * std::sin(2 * Pi * lfoRate * t + v);
      float s = wave.At(phase0 + fv * t) * float(env * lfo) * gain;
      out.Add(start + i, s * panL[v], s * panR[v]);
    }
  }
}

// A sine with weaker second and third harmonics, a linear 0.6 s fade-in, and after seconds an
// exponential fall with a 0.6 s time constant. It is rendered 2.5 s past seconds and sent in mono
// to both channels.
void RenderBass(LoopBuffer &out, int rate, long start, double seconds, int midi, float gain)
{
  long frames = long((seconds + 2.5) * rate);
  double f = NoteFrequency(midi);
  for (long i = 0; i < frames; ++i)
  {
    double t = double(i) / rate;
    double env = std::min(1.0, t / 0.6);
    if (t > seconds)
      env *= std::exp(-(t - seconds) / 0.6);
    double s = std::sin(2 * Pi * f * t) + 0.25 * std::sin(4 * Pi * f * t) + 0.08 * std::sin(6 * Pi * f * t);
    float v = float(s * env) * gain;
    out.Add(start + i, v, v);
  }
}

// A bell from two-operator FM with a bright, quickly fading modulation.
void RenderBell(LoopBuffer &out, int rate, long start, int midi, float gain, float pan, double ratio = 3.5,
                double decay = 2.4)
{
  // Rendered for three decay time constants, by which point the envelope has fallen to exp(-3) ≈
  // 0.05.
  double length = decay * 3.0;
  long frames = long(length * rate);
  double f = NoteFrequency(midi);
  for (long i = 0; i < frames; ++i)
  {
    double t = double(i) / rate;
    // A 4 ms linear attack multiplied by the exponential decay.
    double env = std::min(1.0, t / 0.004) * std::exp(-t / decay);
    // Modulation depth starts at 1.8 and fades with a 0.5 s time constant, so the bright attack
    // settles toward a near-pure sine.
    double index = 1.8 * std::exp(-t / 0.5);
    double s = std::sin(2 * Pi * f * t + index * std::sin(2 * Pi * f * ratio * t));
    s += 0.22 * std::sin(4 * Pi * f * t) * std::exp(-t / (decay * 0.4));
    float v = float(s * env) * gain;
    // pan 0 sends everything left and pan 1 sends everything right.
    out.Add(start + i, v * (1 - pan), v * pan);
  }
}

// A soft tick: a short burst of filtered noise with a wooden resonance.
void RenderTick(LoopBuffer &out, int rate, long start, float gain, double pitch, unsigned seed)
{
  // An 80 ms burst.
  long frames = long(0.08 * rate);
  double lp = 0, state = seed;
  for (long i = 0; i < frames; ++i)
  {
    double t = double(i) / rate;
    // Multiplicative congruential step modulo 2^31 - 1. Dividing the state by half that modulus
    // and subtracting 1 gives noise in about -1..1.
    state = std::fmod(state * 16807.0, 2147483647.0);
    double noise = state / 1073741823.5 - 1.0;
    // One-pole low-pass on the noise. The sine at pitch supplies the resonance, and both decay
    // with a 12 ms time constant.
    lp += (noise - lp) * 0.25;
    double s = (lp * 0.6 + std::sin(2 * Pi * pitch * t)) * std::exp(-t / 0.012);
    float v = float(s) * gain;
    out.Add(start + i, v, v);
  }
}

// A small stereo reverb (parallel combs into series all-passes) run twice
// round the loop, so the tail of the end is heard at the beginning.
void LoopReverb(std::vector<float> &left, std::vector<float> &right, int rate, float wet)
{
  // Delay lengths in milliseconds; at 44100 Hz the 29 ms comb is 1278 frames long.
  const int combMs[4] = {29, 37, 41, 43};
  const int allpassMs[2] = {5, 2};
  // Runs the whole channel through the network twice without clearing the delay lines, and keeps
  // only the second pass. On that pass the delay lines already hold the echoes of the channel's
  // end, so the loop's start carries them. spread lengthens every delay line so the two channels
  // differ.
  auto process = [&](std::vector<float> &ch, int spread) {
    size_t n = ch.size();
    std::vector<std::vector<float>> combs, allpasses;
    for (int c : combMs)
      combs.emplace_back(size_t(c * rate / 1000 + spread), 0.0f);
    for (int a : allpassMs)
      allpasses.emplace_back(size_t(a * rate / 1000 + spread / 3), 0.0f);
    std::vector<size_t> cPos(combs.size(), 0), aPos(allpasses.size(), 0);
    std::vector<float> damp(combs.size(), 0.0f);
    std::vector<float> outSignal(n);
    for (int pass = 0; pass < 2; ++pass)
      for (size_t i = 0; i < n; ++i)
      {
        // The input is attenuated by 0.25 before the outputs of the four combs are summed.
        float in = ch[i] * 0.25f, sum = 0;
        for (size_t c = 0; c < combs.size(); ++c)
        {
          float y = combs[c][cPos[c]];
          // One-pole low-pass in the feedback path darkens each echo; the feedback gain of 0.86
          // sets how long the tail lasts.
          damp[c] = y * 0.6f + damp[c] * 0.4f;
          combs[c][cPos[c]] = in + damp[c] * 0.86f;
          cPos[c] = (cPos[c] + 1) % combs[c].size();
          sum += y;
        }
        for (size_t a = 0; a < allpasses.size(); ++a)
        {
          float buf = allpasses[a][aPos[a]];
          float y = -sum + buf;
          allpasses[a][aPos[a]] = sum + buf * 0.5f;
          aPos[a] = (aPos[a] + 1) % allpasses[a].size();
          sum = y;
        }
        if (pass == 1)
          outSignal[i] = sum;
      }
    for (size_t i = 0; i < n; ++i)
      ch[i] = ch[i] * (1 - wet * 0.5f) + outSignal[i] * wet;
  };
  process(left, 0);
  // The right channel adds 23 frames to each comb and 7 (23 / 3) to each all-pass, which
  // decorrelates it from the left.
  process(right, 23);
}
}

StereoTrack SynthesizeClockMusic(int sampleRate)
{
  // One beat per second, so a note's start frame is its beat number times sampleRate.
  const int frames = MusicLoopSeconds * sampleRate;
  const long beat = sampleRate;  // sixty beats a minute
  LoopBuffer mix(frames);
  WaveTable wave;

  // Pass 0 plays only pad and bass, pass 1 adds Melody, and pass 2 adds Answer and the arpeggios.
  const int passes = MusicLoopSeconds / 32;  // three passes of the four chords
  for (int pass = 0; pass < passes; ++pass)
  {
    for (int c = 0; c < 4; ++c)
    {
      // Each chord gets eight beats, so pass 1, chord 2 starts at beat 48. The last chord starts
      // at beat 88, and its pad tail runs to 99.5 s, so the final 3.5 s wrap onto the loop's
      // start.
      long start = (pass * 32 + c * 8) * beat;
      const Chord &chord = Chords[c];
      for (int k = 0; k < 4; ++k)
        RenderPadNote(mix, wave, sampleRate, start, 8.0, chord.pad[k], 0.055f, c * 4 + k);
      // The bass is quieter on the first pass.
      RenderBass(mix, sampleRate, start, 8.0, chord.bass, pass == 0 ? 0.10f : 0.13f);
      if (pass == 2)
      {
        // Celesta arpeggios, two notes a beat, up and down the chord.
        const int order[8] = {0, 1, 2, 3, 2, 1, 0, 2};
        for (int step = 0; step < 16; ++step)
        {
          // order walks up and down the chord's pad notes, and +12 raises each an octave. Step 9
          // uses order[1], the second pad note, placed 4.5 beats into the chord.
          int midi = chord.pad[order[step % 8]] + 12;
          // Steps alternate pan 0.7 and 0.3. Ratio 4 and a short 0.9 s decay make a lighter bell
          // than the melody's default settings.
          RenderBell(mix, sampleRate, start + step * beat / 2, midi, 0.035f, (step % 2) ? 0.3f : 0.7f, 4.0, 0.9);
        }
      }
    }
    if (pass >= 1)
    {
      const Note *notes = pass == 1 ? Melody : Answer;
      size_t count = pass == 1 ? sizeof(Melody) / sizeof(Melody[0]) : sizeof(Answer) / sizeof(Answer[0]);
      for (size_t i = 0; i < count; ++i)
      {
        // A note's start in seconds: pass 1's note at beat 2 begins at 34 s.
        long start = long((pass * 32 + notes[i].beat) * beat);
        // The pan cycles through 0.45, 0.55 and 0.65 by note index.
        RenderBell(mix, sampleRate, start, notes[i].midi, 0.09f, 0.45f + 0.1f * float(i % 3));
      }
    }
  }
  // Every second gets a tick. Even seconds are louder at 1650 Hz, odd seconds softer at 1250 Hz,
  // and each tick has its own noise seed.
  for (int s = 0; s < MusicLoopSeconds; ++s)
    RenderTick(mix, sampleRate, s * beat, (s % 2) ? 0.020f : 0.028f, (s % 2) ? 1250.0 : 1650.0, 7919u + s);

  // The reverb runs after every note is placed, so it processes the complete wrapped loop.
  LoopReverb(mix.left, mix.right, sampleRate, 0.45f);

  float peak = 0;
  for (int i = 0; i < frames; ++i)
    peak = std::max(peak, std::max(std::fabs(mix.left[i]), std::fabs(mix.right[i])));
  // Scales the loudest sample of either channel to 0.85; a silent mix keeps gain 1 rather than
  // dividing by zero.
  float gain = peak > 0 ? 0.85f / peak : 1.0f;
  StereoTrack track;
  track.sampleRate = sampleRate;
  track.left.resize(frames);
  track.right.resize(frames);
  for (int i = 0; i < frames; ++i)
  {
    track.left[i] = mix.left[i] * gain;
    track.right[i] = mix.right[i] * gain;
  }
  return track;
}
