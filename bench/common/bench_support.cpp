// Clock, rounds and figure lines of the benchmark programs.
#include "bench/common/bench_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace kelbench {

double Now() {
    // The counter's frequency does not change while the system runs, so it is read once, at the
    // first call.
    static const double frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / frequency;
}

// The samples are taken by value, so the sort leaves the caller's order alone. An empty set gives
// a spread of zeros.
Spread SpreadOf(std::vector<double> samples) {
    Spread s;
    if (samples.empty()) return s;
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    s.min = samples.front();
    s.max = samples.back();
    // Five samples give the one at index 2; four give the mean of those at indexes 1 and 2.
    s.median = n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
    return s;
}

Options::Options(int argc, char** argv) {
    // Arguments are taken in name and value pairs. A last name without a value is left out by the
    // bound and reported after the loop: with "--rounds 3 --setup" argc is 4, and the message
    // names argv[3].
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name.rfind("--", 0) != 0) Fail("unexpected argument " + name);
        values_.emplace_back(name.substr(2), argv[i + 1]);
    }
    if (argc > 1 && argc % 2 == 0) Fail(std::string("option without a value: ") + argv[argc - 1]);
    // Read only after all pairs are collected. The lower bound of 1 also catches text that atoi
    // turns into 0; TimeLoop divides by the iterations, so they must not be zero.
    rounds_ = std::max(1, number("rounds", rounds_));
    iterations_ = std::max(1, number("iterations", iterations_));
}

// The first match wins, so a repeated option keeps its first value.
std::string Options::value(const std::string& name, const std::string& fallback) const {
    for (const auto& v : values_) {
        if (v.first == name) return v.second;
    }
    return fallback;
}

int Options::number(const std::string& name, int fallback) const {
    const std::string text = value(name);
    return text.empty() ? fallback : std::atoi(text.c_str());
}

namespace {

// The time of one call, from a loop of `iterations` calls.
bool TimeLoop(const Side& side, int iterations, double scale, std::vector<double>& samples) {
    // The clock is read once around the whole loop, not per call, which keeps its own cost out of
    // short calls.
    const double start = Now();
    for (int i = 0; i < iterations; ++i) {
        if (!side.once()) {
            std::fprintf(stderr, "%s: call %d failed\n", side.name.c_str(), i + 1);
            return false;
        }
    }
    // 20 calls in 0.05 seconds at the millisecond scale give 0.05 * 1000 / 20 = 2.5. A loop with a
    // failed call adds no sample.
    samples.push_back((Now() - start) * scale / iterations);
    return true;
}

double UnitScale(const char* unit) { return std::string(unit) == "us" ? 1e6 : 1e3; }

void PrintSpread(const char* label, const std::string& name, const Spread& s, const char* unit) {
    std::printf("  %-6s %-58s min %10.3f  median %10.3f  max %10.3f %s\n", label, name.c_str(), s.min, s.median,
                s.max, unit);
}

}  // namespace

bool Compare(const char* id, const char* what, const Options& options, const Side& ours, const Side& floor,
             const char* unit) {
    std::vector<double> oursSamples;
    std::vector<double> floorSamples;
    const double scale = UnitScale(unit);
    for (int round = 0; round < options.rounds(); ++round) {
        // The floor goes first in rounds 0, 2, 4 and ours in 1, 3. The sample vectors below are
        // chosen by the same flag, so each time stays with its own side.
        const bool floorFirst = round % 2 == 0;
        const Side& first = floorFirst ? floor : ours;
        const Side& second = floorFirst ? ours : floor;
        if (!TimeLoop(first, options.iterations(), scale, floorFirst ? floorSamples : oursSamples)) return false;
        if (!TimeLoop(second, options.iterations(), scale, floorFirst ? oursSamples : floorSamples)) return false;
    }
    std::printf("%s %s (%d rounds of %d calls)\n", id, what, options.rounds(), options.iterations());
    PrintSpread("ours", ours.name, SpreadOf(oursSamples), unit);
    PrintSpread("floor", floor.name, SpreadOf(floorSamples), unit);
    PrintFigure(id, what, unit, SpreadOf(oursSamples), SpreadOf(floorSamples));
    return true;
}

void PrintFigure(const char* id, const char* what, const char* unit, const Spread& ours, const Spread& floor) {
    // A floor median of zero gives a ratio of 0 instead of a division by zero.
    const double ratio = floor.median > 0 ? ours.median / floor.median : 0;
    std::printf("  ratio %.2f\n", ratio);
    std::printf("FIGURE %s\t%s\t%s\t%.3f\t%.3f\t%.3f\t%.3f\t%.3f\t%.3f\t%.2f\n", id, what, unit, ours.min,
                ours.median, ours.max, floor.min, floor.median, floor.max, ratio);
    // Flushed at once, so a crash in a later measure does not lose this line when stdout is a pipe
    // or file.
    std::fflush(stdout);
}

void Fail(const std::string& message) {
    std::fprintf(stderr, "benchmark failed: %s\n", message.c_str());
    std::exit(1);
}

std::string ProgramFolder() {
    char path[MAX_PATH] = "";
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string p(path, n);
    // "C:\bench\x.exe" has its last separator at index 8, so the first 9 characters remain,
    // "C:\bench\". Without a separator npos + 1 wraps to 0 and the result is empty.
    return p.substr(0, p.find_last_of("\\/") + 1);
}

}  // namespace kelbench
