// Synthesises the game's sound effects into 16-bit mono WAV files.
// Usage: plenor_sfx OUTDIR   (writes OUTDIR/Effect/<name>.wav)
//
// Every sound is built from a few primitives (tones with partials and pitch
// glides, filtered noise, envelopes). The random generator is our own and is
// seeded per sound from its name, so the noise does not depend on which
// standard library built the tool and changing one sound leaves the others alone.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Each sound is a function that takes a silent buffer of fixed length and adds layers of tones and
// filtered noise into it, so layers may overlap freely and their levels matter only relative to
// each other. For each sound, main makes a generator, builds the buffer, passes it through Finish
// and writes it out. All the noise layers and random glints of one sound draw from that one
// generator in turn, so adding, reordering or resizing one changes the random values of those
// after it. A layer that runs past the end of its buffer is cut there.
constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;
// 10^(-3/20). Finish scales to it last, so the loudest sample of a file is about 0.7079 * 32767 =
// 23196.
constexpr double kPeak = 0.7079;  // -3 dBFS

using Buffer = std::vector<double>;

// The sample count is rounded down: 0.25 s gives 11025 samples.
Buffer Silence(double seconds) { return Buffer(static_cast<size_t>(seconds * kRate), 0.0); }

// xorshift64*: tiny, and identical on every platform (unlike std distributions).
class Random {
  public:
    // A state of zero would stay zero through every shift and xor, so a zero seed is swapped for a
    // fixed constant.
    explicit Random(uint64_t seed) : state_(seed ? seed : 0x9e3779b97f4a7c15ull) {}
    double Uniform() {  // [0, 1)
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        // The shift leaves 53 bits, which a double holds exactly, so the result cannot round up to
        // 1. AddSparkle relies on this for its table index.
        return static_cast<double>((state_ * 0x2545f4914f6cdd1dull) >> 11) * 0x1.0p-53;
    }
    double Range(double lo, double hi) { return lo + (hi - lo) * Uniform(); }
    double Bipolar() { return Uniform() * 2.0 - 1.0; }

  private:
    uint64_t state_;
};

// Renaming a sound changes its seed and so its noise. The bytes are read as unsigned so that those
// above 127 hash alike whether or not plain char is signed; the product wraps modulo 2^64.
uint64_t SeedFromName(const std::string& name) {  // FNV-1a
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : name) h = (h ^ c) * 0x100000001b3ull;
    return h;
}

// Attack is linear; decay falls exponentially towards sustain; the release is a
// linear ramp over the last `release` seconds of the note, so notes always end at zero.
struct Adsr {
    double attack = 0.005, decay = 0.1, sustain = 0.0, release = 0.02;

    // Gives the gain at t seconds into a note of the given length, 0 outside it. With the
    // defaults, t = 0.0025 is halfway up the attack and gives 0.5. An attack of 0 skips the first
    // branch, so it is never a divisor.
    double At(double t, double length) const {
        if (t < 0 || t >= length) return 0.0;
        double level;
        if (t < attack) {
            level = t / attack;
        } else {
            // A decay of 0 drops straight to sustain. Otherwise decay is the time to cover about
            // 99% of the fall: at d = 1, e^-5 leaves 0.7% of it.
            double d = decay > 0 ? (t - attack) / decay : 1e9;
            level = sustain + (1.0 - sustain) * std::exp(-5.0 * d);
        }
        double tail = length - t;
        // The release scales whatever level the note has reached, even in mid-attack or mid-decay.
        // With a release of 0.02, 0.01 s before the end the level is halved.
        if (release > 0 && tail < release) level *= tail / release;
        return level;
    }
};

// ratio multiplies the tone's current frequency, so partials follow its glide and vibrato; amp is
// relative to the tone's own amp.
struct Partial {
    double ratio, amp;
};

// The callers name these fields in designated initialisers, which must follow the order of
// declaration, and fill env by position as attack, decay, sustain, release. Reordering the fields
// here or in Adsr breaks or silently changes the sounds. glide is a divisor, so it must be above
// zero whenever endFreq is set.
struct Tone {
    double start = 0, length = 0.1;
    double freq = 440;    // at the start
    double endFreq = 0;   // 0: no glide
    double glide = 0.05;  // time constant of the glide towards endFreq
    std::vector<Partial> partials{{1, 1}};
    double partialDecay = 0;  // higher partials fade faster: e^(-t * partialDecay * (ratio - 1))
    double amp = 1;
    Adsr env;
    double vibratoHz = 0, vibratoDepth = 0;  // depth as a fraction of the frequency
    double tremoloHz = 0, tremoloDepth = 0;  // depth as a fraction of the amplitude
};

void AddTone(Buffer& out, const Tone& tone) {
    const size_t first = static_cast<size_t>(tone.start * kRate);
    const size_t count = static_cast<size_t>(tone.length * kRate);
    // Phase is summed step by step for each partial instead of being computed as frequency times
    // time, because with a moving frequency that product would give the wrong pitch.
    std::vector<double> phase(tone.partials.size(), 0.0);
    for (size_t i = 0; i < count && first + i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        double f = tone.freq;
        // After glide seconds about 63% of the way is covered: from 1440 to 600 Hz with a glide of
        // 0.01, the frequency at 10 ms is 600 + 840 * 0.368 = 909 Hz.
        if (tone.endFreq > 0)
            f = tone.endFreq + (tone.freq - tone.endFreq) * std::exp(-t / tone.glide);
        if (tone.vibratoDepth > 0)
            f *= 1.0 + tone.vibratoDepth * std::sin(2 * kPi * tone.vibratoHz * t);
        double sample = 0;
        for (size_t p = 0; p < tone.partials.size(); ++p) {
            const double pf = f * tone.partials[p].ratio;
            phase[p] += 2 * kPi * pf / kRate;
            // The limit is 19845 Hz, below the 22050 Hz that this rate can carry. The phase has
            // already advanced, so a partial that glides back under the limit carries on from
            // where it would have been.
            if (pf > 0.45 * kRate) continue;  // keep clear of aliasing
            double a = tone.partials[p].amp;
            // The fundamental, with ratio 1, is untouched. With partialDecay 6, the partial of
            // ratio 2 is down to e^-0.6 = 0.55 after 0.1 s.
            if (tone.partialDecay > 0)
                a *= std::exp(-t * tone.partialDecay * (tone.partials[p].ratio - 1));
            sample += a * std::sin(phase[p]);
        }
        double gain = tone.amp * tone.env.At(t, tone.length);
        // The factor starts at 1 and swings down to 1 - tremoloDepth and back, so tremolo never
        // raises the level: a depth of 0.7 moves between 1 and 0.3.
        if (tone.tremoloDepth > 0)
            gain *= 1.0 - tone.tremoloDepth * 0.5 * (1 - std::cos(2 * kPi * tone.tremoloHz * t));
        out[first + i] += gain * sample;
    }
}

enum class Filter { Low, Band, High };

// endCutoff sweeps the cutoff along the same exponential curve as a tone's glide, with glide again
// a divisor. A higher q rings more at the cutoff, and q must not be zero because AddNoise divides
// by it.
struct Noise {
    double start = 0, length = 0.1;
    Filter filter = Filter::Low;
    double cutoff = 2000, endCutoff = 0, glide = 0.1;  // endCutoff 0: fixed cutoff
    double q = 0.7;
    double amp = 1;
    Adsr env;
};

// Topology-preserving state-variable filter: stays stable while its cutoff sweeps.
void AddNoise(Buffer& out, const Noise& noise, Random& rng) {
    const size_t first = static_cast<size_t>(noise.start * kRate);
    const size_t count = static_cast<size_t>(noise.length * kRate);
    const double k = 1.0 / noise.q;
    // The two integrator states carry the filter from sample to sample; starting at zero, each
    // layer is independent of the filtering of the one before.
    double ic1 = 0, ic2 = 0;
    for (size_t i = 0; i < count && first + i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        double fc = noise.cutoff;
        if (noise.endCutoff > 0)
            fc = noise.endCutoff + (noise.cutoff - noise.endCutoff) * std::exp(-t / noise.glide);
        // The tangent below grows without bound as the cutoff nears half the sample rate, so the
        // cutoff is held to 19845 Hz at most; the floor of 20 Hz keeps it above zero.
        fc = std::clamp(fc, 20.0, 0.45 * kRate);
        const double g = std::tan(kPi * fc / kRate);
        const double a1 = 1.0 / (1.0 + g * (g + k)), a2 = g * a1, a3 = g * a2;
        // One value is drawn per sample, so the length of a layer decides where the next one
        // starts in the random sequence.
        const double v0 = rng.Bipolar();
        const double v3 = v0 - ic2;
        const double v1 = a1 * ic1 + a2 * v3;
        const double v2 = ic2 + a2 * ic1 + a3 * v3;
        ic1 = 2 * v1 - ic1;
        ic2 = 2 * v2 - ic2;
        // One step yields all three responses: v2 is the low-pass, v1 the band-pass, and the
        // high-pass is what remains of the input once both are taken out.
        double y = noise.filter == Filter::Low    ? v2
                   : noise.filter == Filter::Band ? v1
                                                  : v0 - k * v1 - v2;
        out[first + i] += noise.amp * noise.env.At(t, noise.length) * y;
    }
}

double Peak(const Buffer& b) {
    double peak = 0;
    for (double s : b) peak = std::max(peak, std::abs(s));
    return peak;
}

// Removes DC, optionally saturates (noise transients would otherwise leave a blast
// quiet after normalising), fades both ends so nothing clicks, and normalises the peak.
void Finish(Buffer& b, double drive) {
    double prevIn = 0, prevOut = 0;
    // The feedback factor, about 0.99715, puts the corner of this high-pass near 20 Hz, so a
    // constant offset dies away while audible pitches pass. It runs before the fades, since its
    // tail would otherwise lift the faded end off zero.
    const double r = std::exp(-2 * kPi * 20.0 / kRate);
    for (double& s : b) {
        double y = s - prevIn + r * prevOut;
        prevIn = s;
        prevOut = y;
        s = y;
    }
    // These are 88 and 441 samples, capped so that a shorter buffer is not indexed out of range.
    const size_t fadeIn = std::min(b.size(), static_cast<size_t>(0.002 * kRate));
    const size_t fadeOut = std::min(b.size(), static_cast<size_t>(0.010 * kRate));
    // Both ramps start at a factor of 0, so the very first and last samples become exactly zero.
    for (size_t i = 0; i < fadeIn; ++i) b[i] *= static_cast<double>(i) / fadeIn;
    for (size_t i = 0; i < fadeOut; ++i) b[b.size() - 1 - i] *= static_cast<double>(i) / fadeOut;
    double peak = Peak(b);
    // A silent or empty buffer is left as it is; the divisions by peak below need a value above
    // zero.
    if (peak <= 0) return;
    if (drive > 0) {
        // Dividing by the peak makes drive mean the same for loud and quiet mixes. With drive 2,
        // the peak becomes tanh(2) = 0.96 and a sample at a quarter of it tanh(0.5) = 0.46, so the
        // quieter one rises to nearly half the peak. The peak has changed, hence the second
        // measurement.
        for (double& s : b) s = std::tanh(drive * s / peak);
        peak = Peak(b);
    }
    for (double& s : b) s *= kPeak / peak;
}

// WAV fields are little-endian; writing the bytes one by one gives the same file on any host.
void Put16(std::ofstream& f, uint16_t v) {
    const char bytes[2] = {static_cast<char>(v & 0xff), static_cast<char>(v >> 8)};
    f.write(bytes, 2);
}
void Put32(std::ofstream& f, uint32_t v) {
    Put16(f, static_cast<uint16_t>(v & 0xffff));
    Put16(f, static_cast<uint16_t>(v >> 16));
}

// Replaces an existing file, and reports each failure by throwing, which main turns into exit code
// 1.
void WriteWav(const std::filesystem::path& path, const Buffer& b) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec)
        throw std::runtime_error("cannot create " + path.parent_path().string() + ": " +
                                 ec.message());
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) throw std::runtime_error("cannot open " + path.string() + " for writing");
    const uint32_t dataBytes = static_cast<uint32_t>(b.size() * 2);
    f.write("RIFF", 4);
    // This size counts all that follows it: 4 bytes for WAVE, 24 for the fmt chunk, 8 for the data
    // header, then the samples. A 0.04 s sound has 1764 samples, so 3528 data bytes and 3564 here.
    Put32(f, 36 + dataBytes);
    f.write("WAVEfmt ", 8);
    Put32(f, 16);  // fmt chunk size
    Put16(f, 1);   // PCM
    Put16(f, 1);   // mono
    Put32(f, kRate);
    Put32(f, kRate * 2);  // byte rate
    Put16(f, 2);          // block align
    Put16(f, 16);         // bits per sample
    f.write("data", 4);
    Put32(f, dataBytes);
    for (double s : b) {
        const long v = std::lround(std::clamp(s, -1.0, 1.0) * 32767.0);
        // Going through int16_t keeps the two's-complement bits of negative samples: -1 is stored
        // as 0xffff.
        Put16(f, static_cast<uint16_t>(static_cast<int16_t>(v)));
    }
    // Closing flushes the buffered bytes, so the check after it also catches a write that fails
    // only then, as on a full disk.
    f.close();
    if (!f) throw std::runtime_error("failed writing " + path.string());
}

// ---- building blocks shared by several sounds ----

double Note(int semitonesFromA4) { return 440.0 * std::pow(2.0, semitonesFromA4 / 12.0); }

// The ratios 2.76 and 5.4 are not whole multiples, which gives a metallic ring. kSoftSquare has
// only odd harmonics, weaker than a true square's 1/3, 1/5 and 1/7, and kBrass has the full series
// from 1 to 6.
const std::vector<Partial> kBell{{1, 1}, {2.0, 0.35}, {2.76, 0.25}, {5.4, 0.08}};
const std::vector<Partial> kSoftSquare{{1, 1}, {3, 0.28}, {5, 0.12}, {7, 0.05}};
const std::vector<Partial> kBrass{{1, 1}, {2, 0.6}, {3, 0.4}, {4, 0.22}, {5, 0.12}, {6, 0.06}};

// A bubble-like pop: a fast downward chirp over a short band-passed tick.
void AddPop(Buffer& b, double at, double pitch, double amp, double brightness, Random& rng) {
    // pitch is where the chirp lands, not where it starts: 600 begins at 1440 Hz. brightness
    // raises both the upper partials and the centre of the tick, which for pitch 600 and
    // brightness 1 is 3000 Hz.
    AddTone(b, {.start = at,
                .length = 0.13,
                .freq = pitch * 2.4,
                .endFreq = pitch,
                .glide = 0.01,
                .partials = {{1, 1}, {2, 0.3 * brightness}, {3, 0.12 * brightness}},
                .partialDecay = 25,
                .amp = amp,
                .env = {0.001, 0.07, 0, 0.04}});
    AddNoise(b,
             {.start = at,
              .length = 0.035,
              .filter = Filter::Band,
              .cutoff = pitch * 5 * brightness,
              .q = 1.5,
              .amp = amp * 0.9,
              .env = {0.0005, 0.015, 0, 0.01}},
             rng);
}

// Tiny bell glints at random times, drawn from a pentatonic scale.
void AddSparkle(Buffer& b, double start, double span, int count, double amp, Random& rng) {
    static const int kScale[] = {15, 17, 19, 22, 24, 27, 29, 31, 34, 36};  // C6 upwards
    for (int i = 0; i < count; ++i) {
        // Time, note and loudness are drawn in separate steps, in that order, so the same seed
        // gives the same glints.
        const double at = start + span * rng.Uniform();
        // The 10 is the number of entries in kScale and must change with it; Uniform stays below
        // 1, so the index is at most 9.
        const double freq = Note(kScale[static_cast<int>(rng.Uniform() * 10)]);
        AddTone(b, {.start = at,
                    .length = 0.16,
                    .freq = freq,
                    .partials = {{1, 1}, {2.76, 0.2}},
                    .partialDecay = 8,
                    .amp = amp * rng.Range(0.6, 1.0),
                    .env = {0.002, 0.1, 0, 0.05}});
    }
}

// Low body of an explosion: a sinking sine thump.
void AddThump(Buffer& b, double at, double from, double to, double length, double amp) {
    // The times scale with the length, and decay and release together fill it. For 160 to 45 Hz
    // over 0.35 s the glide constant is 0.07 s, by which time the pitch is near 87 Hz.
    AddTone(b, {.start = at,
                .length = length,
                .freq = from,
                .endFreq = to,
                .glide = length * 0.2,
                .partials = {{1, 1}, {2, 0.25}},
                .amp = amp,
                .env = {0.002, length * 0.7, 0, length * 0.3}});
}

// Noise whose low-pass closes down: the "whoosh" of a blast.
void AddBlast(Buffer& b, double at, double length, double fromHz, double toHz, double amp,
              Random& rng) {
    // The filter is left at its default, low-pass. Its cutoff falls with a constant of a quarter
    // of the length: 6000 to 300 Hz over 0.42 s is near 2400 Hz after 0.105 s.
    AddNoise(b,
             {.start = at,
              .length = length,
              .cutoff = fromHz,
              .endCutoff = toHz,
              .glide = length * 0.25,
              .q = 0.9,
              .amp = amp,
              .env = {0.002, length * 0.6, 0, length * 0.35}},
             rng);
}

// ---- the sounds ----

Buffer ClickButton(Random& rng) {
    Buffer b = Silence(0.04);
    AddTone(b, {.length = 0.035,
                .freq = 1400,
                .endFreq = 1100,
                .glide = 0.01,
                .partials = {{1, 1}, {2.3, 0.15}},
                .env = {0.0008, 0.012, 0, 0.01}});
    AddNoise(b,
             {.length = 0.012,
              .filter = Filter::Band,
              .cutoff = 3500,
              .q = 1.2,
              .amp = 0.5,
              .env = {0.0005, 0.005, 0, 0.004}},
             rng);
    return b;
}

// The generator is unused but must be accepted, so that every sound fits the one signature in
// Sound.
Buffer Beep2(Random&) {
    Buffer b = Silence(0.16);
    AddTone(b, {.start = 0,
                .length = 0.075,
                .freq = Note(12),
                .partials = kSoftSquare,  // A5
                .partialDecay = 3,
                .env = {0.003, 0.06, 0.45, 0.025}});
    // Starts 5 ms before the first tone ends, so their edges overlap and leave no gap.
    AddTone(b, {.start = 0.07,
                .length = 0.09,
                .freq = Note(19),
                .partials = kSoftSquare,  // E6
                .partialDecay = 3,
                .env = {0.003, 0.06, 0.45, 0.025}});
    return b;
}

Buffer DailyBonus(Random&) {
    Buffer b = Silence(0.55);
    const int notes[] = {3, 7, 10, 15, 19};  // C5 E5 G5 C6 E6
    for (int i = 0; i < 5; ++i) {
        // Each note enters 75 ms after the last but runs to the end of the buffer, so all five
        // ring on together and are released at the same moment.
        const double at = i * 0.075;
        AddTone(b, {.start = at,
                    .length = 0.55 - at,
                    .freq = Note(notes[i]),
                    .partials = kBell,
                    .partialDecay = 6,
                    .amp = 0.8 + 0.05 * i,
                    .env = {0.003, 0.22, 0, 0.08}});
    }
    return b;
}

Buffer GameOver(Random&) {
    Buffer b = Silence(0.95);
    const int notes[] = {-2, -3, -4};  // G4 F#4 F4: a slow chromatic sag...
    const std::vector<Partial> timbre{{1, 1}, {2, 0.3}, {3, 0.15}, {4, 0.05}};
    // Notes start 0.2 s apart and last 0.22 s, so each release overlaps the next attack by 20 ms.
    for (int i = 0; i < 3; ++i)
        AddTone(b, {.start = i * 0.2,
                    .length = 0.22,
                    .freq = Note(notes[i]),
                    .partials = timbre,
                    .partialDecay = 2,
                    .env = {0.01, 0.25, 0.55, 0.04}});
    // ...ending on a long E4 that droops and wavers.
    AddTone(b, {.start = 0.6,
                .length = 0.35,
                .freq = Note(-5),
                .endFreq = Note(-5) * 0.94,
                .glide = 0.25,
                .partials = timbre,
                .partialDecay = 2,
                .env = {0.01, 0.25, 0.35, 0.09},
                .vibratoHz = 5.5,
                .vibratoDepth = 0.006});
    return b;
}

// With partialDecay 18 the partial of ratio 4.1 falls to about a third in 18 ms, leaving mostly
// the fundamental: a knock, not a ring.
Buffer Correct(Random& rng) {
    Buffer b = Silence(0.12);
    // Wood rings with inharmonic modes.
    AddTone(b, {.length = 0.11,
                .freq = 330,
                .endFreq = 240,
                .glide = 0.015,
                .partials = {{1, 1}, {2.57, 0.4}, {4.1, 0.15}},
                .partialDecay = 18,
                .env = {0.0008, 0.05, 0, 0.04}});
    AddNoise(b,
             {.length = 0.02,
              .filter = Filter::Band,
              .cutoff = 1800,
              .q = 2.0,
              .amp = 1.2,
              .env = {0.0005, 0.008, 0, 0.008}},
             rng);
    return b;
}

Buffer Incorrect(Random& rng) {
    Buffer b = Silence(0.21);
    std::vector<Partial> saw;
    // Harmonics at 1/h are those of a sawtooth, cut off after nine, so the buzz starts with
    // nothing above 9 * 150 = 1350 Hz.
    for (int h = 1; h <= 9; ++h) saw.push_back({static_cast<double>(h), 1.0 / h});
    AddTone(b, {.length = 0.2,
                .freq = 150,
                .endFreq = 105,
                .glide = 0.08,
                .partials = saw,
                .partialDecay = 6,
                .env = {0.004, 0.12, 0.3, 0.06}});
    AddNoise(b, {.length = 0.05, .cutoff = 600, .amp = 0.8, .env = {0.001, 0.03, 0, 0.02}}, rng);
    return b;
}

Buffer Tada(Random& rng) {
    Buffer b = Silence(0.85);
    AddTone(b, {.length = 0.12,
                .freq = Note(-2),
                .partials = kBrass,
                .partialDecay = 2,  // G4
                .amp = 0.7,
                .env = {0.006, 0.08, 0.6, 0.03}});
    const int chord[] = {3, 7, 10, 15};  // C major, C5 to C6
    for (int i = 0; i < 4; ++i) {
        // The chord enters just as the 0.12 s pickup note ends. Subtracting at from the length
        // below makes all four notes stop together despite the strum.
        const double at = 0.12 + i * 0.008;  // a slight strum
        AddTone(b, {.start = at,
                    .length = 0.85 - at,
                    .freq = Note(chord[i]),
                    .partials = kBrass,
                    .partialDecay = 1.5,
                    .amp = 0.6,
                    .env = {0.012, 0.3, 0.45, 0.25},
                    .vibratoHz = 5,
                    .vibratoDepth = 0.003});
    }
    AddSparkle(b, 0.14, 0.35, 5, 0.15, rng);
    return b;
}

Buffer Explode(Random& rng) {
    Buffer b = Silence(0.45);
    AddThump(b, 0, 160, 45, 0.35, 1.0);
    AddBlast(b, 0, 0.42, 6000, 300, 0.9, rng);
    AddPop(b, 0, 600, 0.6, 1.0, rng);
    return b;
}

// Variants step through a pentatonic scale so consecutive clears sound musical.
const double kPentatonic[] = {1.0, 9.0 / 8, 5.0 / 4, 3.0 / 2, 5.0 / 3, 2.0, 9.0 / 4, 5.0 / 2};

// variant must be 1 to 8, since it indexes the eight entries of kPentatonic. Variant 1 has a pitch
// of 420 Hz and variant 6 is an octave above, at 840.
Buffer ExplodeOne(int variant, Random& rng) {
    Buffer b = Silence(0.25);
    const double pitch = 420 * kPentatonic[variant - 1];
    // Cycles with the variant through 0.87, 0.94, 1.01 and 0.8, so neighbours differ in tone as
    // well as pitch.
    const double brightness = 0.8 + 0.07 * (variant % 4);
    AddPop(b, 0, pitch, 1.0, brightness, rng);
    // A quieter echo a fifth higher, 49 ms after the first pop for variant 1 and up to 77 ms for
    // variant 8.
    AddPop(b, 0.045 + 0.004 * variant, pitch * 1.5, 0.35, brightness, rng);
    AddBlast(b, 0, 0.14, 7000, 1200, 0.25, rng);
    return b;
}

Buffer ExplodeTwoThree(int variant, Random& rng) {
    Buffer b = Silence(0.5);
    const double pitch = 380 * kPentatonic[variant - 1];
    AddThump(b, 0, 200, 70, 0.22, 0.6);
    // Steps through entries 0, 2 and 4 of the scale, so the pops rise by factors 1, 5/4 and 5/3
    // while their levels fall from 0.9 to 0.6.
    for (int i = 0; i < 3; ++i)
        AddPop(b, i * 0.05, pitch * kPentatonic[2 * i], 0.9 - 0.15 * i, 1.0, rng);
    AddBlast(b, 0, 0.25, 8000, 900, 0.4, rng);
    AddSparkle(b, 0.08, 0.25, 6, 0.25, rng);
    return b;
}

Buffer ExplodeFour(int variant, Random& rng) {
    Buffer b = Silence(0.75);
    // The offset starts the variants at the third entry: 1 to 3 give 412.5, 495 and 550 Hz. A
    // variant above 6 would read past the table.
    const double pitch = 330 * kPentatonic[variant + 1];
    AddThump(b, 0, 170, 40, 0.5, 1.0);
    AddBlast(b, 0, 0.6, 9000, 250, 0.9, rng);
    // The index takes 0, 2, 4 and 6; the remainder would matter only with more pops, wrapping them
    // back to the start of the scale.
    for (int i = 0; i < 4; ++i)
        AddPop(b, 0.02 + i * 0.045, pitch * kPentatonic[i * 2 % 8], 0.6, 1.1, rng);
    AddSparkle(b, 0.1, 0.4, 10, 0.3, rng);
    return b;
}

Buffer ExplodeFive(Random& rng) {
    Buffer b = Silence(1.2);
    AddThump(b, 0, 180, 35, 0.7, 1.0);
    AddBlast(b, 0, 0.8, 10000, 200, 1.0, rng);
    // Uses entries 2 to 6, so the pops climb from 450 to 810 Hz.
    for (int i = 0; i < 5; ++i)
        AddPop(b, 0.02 + i * 0.04, 360 * kPentatonic[i + 2], 0.55, 1.1, rng);
    const int shimmer[] = {15, 19, 22, 27};  // C6 E6 G6 C7, held with a fast tremolo
    // The tremolo rates run from 9 to 12.9 Hz, so the four notes drift apart instead of pulsing as
    // one. All of them last to the end of the buffer.
    for (int i = 0; i < 4; ++i) {
        const double at = 0.1 + i * 0.05;
        AddTone(b, {.start = at,
                    .length = 1.2 - at,
                    .freq = Note(shimmer[i]),
                    .partials = {{1, 1}, {2, 0.2}},
                    .amp = 0.14,
                    .env = {0.12, 0.6, 0.35, 0.45},
                    .vibratoHz = 4,
                    .vibratoDepth = 0.004,
                    .tremoloHz = 9 + i * 1.3,
                    .tremoloDepth = 0.7});
    }
    AddSparkle(b, 0.1, 0.8, 18, 0.3, rng);
    return b;
}

// name is both the file's stem and the seed of its noise. A drive of 0 makes Finish skip
// saturation.
struct Sound {
    std::string name;
    std::function<Buffer(Random&)> make;
    double drive = 0;
};

// The order of the list does not affect the sounds, as each gets its own generator. The loop
// bounds below must stay within what each function can index in kPentatonic.
std::vector<Sound> AllSounds() {
    std::vector<Sound> sounds = {
        {"click_button", ClickButton},
        {"beep2", Beep2},
        {"daily_bonus", DailyBonus},
        {"game_over", GameOver},
        {"correct", Correct},
        {"incorrect", Incorrect},
        {"tada", Tada},
        {"explode", Explode, 2},
        {"explode-5-1", ExplodeFive, 2},
    };
    // The lambdas capture v by value because they are called after the loop has ended.
    for (int v = 1; v <= 8; ++v)
        sounds.push_back(
            {"explode-1-" + std::to_string(v), [v](Random& r) { return ExplodeOne(v, r); }, 2});
    for (int v = 1; v <= 5; ++v)
        sounds.push_back({"explode-23-" + std::to_string(v),
                          [v](Random& r) { return ExplodeTwoThree(v, r); }, 2});
    for (int v = 1; v <= 3; ++v)
        sounds.push_back(
            {"explode-4-" + std::to_string(v), [v](Random& r) { return ExplodeFour(v, r); }, 2});
    return sounds;
}

}  // namespace

// Stops at the first sound that fails; files already written stay in place.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    const std::filesystem::path dir = std::filesystem::path(argv[1]) / "Effect";
    try {
        for (const Sound& sound : AllSounds()) {
            Random rng(SeedFromName(sound.name));
            Buffer b = sound.make(rng);
            // Finish must come before writing: the summed layers can go beyond 1, and WriteWav
            // would clip them flat.
            Finish(b, sound.drive);
            WriteWav(dir / (sound.name + ".wav"), b);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "plenor_sfx: %s\n", e.what());
        return 1;
    }
    return 0;
}
