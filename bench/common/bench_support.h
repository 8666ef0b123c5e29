// Shared parts of the benchmark programs: the clock, rounds of timed loops, the figures line, the arguments.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace kelbench {

// Seconds since an arbitrary start, from the performance counter.
double Now();

// Min, median and max of a set of samples.
struct Spread {
    double min = 0;
    double median = 0;
    double max = 0;
};
Spread SpreadOf(std::vector<double> samples);

// The common options: --rounds N, --iterations N, and named values (--name value) for the rest.
class Options {
public:
    Options(int argc, char** argv);
    int rounds() const { return rounds_; }
    int iterations() const { return iterations_; }
    std::string value(const std::string& name, const std::string& fallback = std::string()) const;
    int number(const std::string& name, int fallback) const;

private:
    int rounds_ = 5;
    int iterations_ = 20;
    std::vector<std::pair<std::string, std::string>> values_;
};

// One measure: ours against its floor. Each round runs the floor's loop and ours (in alternating order, so that a
// slow phase of the machine does not fall on one side only) and keeps the time of one call of each.
// A loop body returns false when the call it times failed; the measure then stops and reports failure.
struct Side {
    std::string name;
    std::function<bool()> once;
};
bool Compare(const char* id, const char* what, const Options& options, const Side& ours, const Side& floor,
             const char* unit = "ms");

// Prints one figures line for values measured otherwise ("FIGURE id<TAB>what<TAB>unit<TAB>ours min/med/max<TAB>
// floor min/med/max<TAB>ratio"), the form tools/bench.sh collects.
void PrintFigure(const char* id, const char* what, const char* unit, const Spread& ours, const Spread& floor);

// Stops the run with a message on stderr; the program exits 1.
[[noreturn]] void Fail(const std::string& message);

// The folder of the running program, with a trailing backslash.
std::string ProgramFolder();

}  // namespace kelbench
