// Writes the program's two sounds as 16-bit mono PCM WAV files: make_sounds <folder>.
// "GridDrop" is a short soft tap, "TaskFinished" a rising two-note chime.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {
constexpr int SampleRate = 44100;
constexpr double Pi = 3.14159265358979323846;

struct Note {
    double start; // seconds
    double length;
    double frequency;
    double volume;
};

// Mixes the notes into one buffer of `total` seconds. Overlapping notes are added together, and
// what runs past `total` is cut off: the chime's second note starts at 0.11 and ends at 0.46,
// within 0.47.
std::vector<int16_t> render(const std::vector<Note>& notes, double total)
{
    std::vector<double> mix(size_t(total * SampleRate), 0.0);
    for (const Note& note : notes) {
        const size_t first = size_t(note.start * SampleRate);
        const size_t count = size_t(note.length * SampleRate);
        for (size_t i = 0; i < count && first + i < mix.size(); ++i) {
            const double t = double(i) / SampleRate;
            // A quick attack, then an exponential fade, so that no note clicks.
            const double attack = std::min(1.0, t / 0.004);
            // The exponential alone would stop at exp(-5), about 0.7 percent of the volume; the
            // linear factor takes the rest towards zero. With a count of 0 the loop isn't entered,
            // so nothing divides by it.
            const double fade = std::exp(-5.0 * t / note.length) * (1.0 - double(i) / double(count));
            const double tone = std::sin(2 * Pi * note.frequency * t) + 0.25 * std::sin(4 * Pi * note.frequency * t);
            mix[first + i] += note.volume * attack * fade * tone;
        }
    }
    std::vector<int16_t> samples(mix.size());
    // Overlapping notes can add up beyond 1, so the mix is clamped before scaling; a full 1.0
    // becomes 26214, from 32767 * 0.8.
    for (size_t i = 0; i < mix.size(); ++i)
        samples[i] = int16_t(std::lround(std::clamp(mix[i], -1.0, 1.0) * 32767 * 0.8));
    return samples;
}

// Appends the low `bytes` bytes, lowest first, as WAV wants them: 44100 (0xAC44) in four bytes
// gives 44 AC 00 00.
void put(std::string& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += char((value >> (8 * i)) & 0xFF);
}

bool writeWav(const std::string& path, const std::vector<int16_t>& samples)
{
    const uint32_t dataSize = uint32_t(samples.size() * 2);
    std::string out = "RIFF";
    // The RIFF size leaves out its first eight bytes: 36 of the 44 header bytes count, plus the
    // samples.
    put(out, 36 + dataSize, 4);
    out += "WAVEfmt ";
    put(out, 16, 4);
    put(out, 1, 2); // PCM
    put(out, 1, 2); // mono
    put(out, SampleRate, 4);
    put(out, SampleRate * 2, 4);
    put(out, 2, 2);
    put(out, 16, 2);
    out += "data";
    put(out, dataSize, 4);
    for (int16_t s : samples)
        put(out, uint16_t(s), 2);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    // The file is closed even after a short write, and a failure to flush at closing counts as a
    // failed write.
    const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    return std::fclose(file) == 0 && written;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sounds FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    const bool ok =
        writeWav(folder + "/GridDrop.wav", render({{0.0, 0.09, 880, 0.6}, {0.0, 0.06, 1320, 0.25}}, 0.1)) &&
        writeWav(folder + "/TaskFinished.wav", render({{0.0, 0.22, 1046.5, 0.45}, {0.11, 0.35, 1568, 0.45}}, 0.47));
    if (!ok) {
        std::perror("make_sounds");
        return 1;
    }
    return 0;
}
