// Saves proven against a model of the installer's store: random adds, configures, renames and removals over data
// sources of this driver and of others and sections no list names, with refused calls and kills at any step and
// another program's changes after a kill, each checked against what the request means.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "testsupport/savemodel/save_model.h"

namespace {

// KEL_SAVE_MODEL_SEQUENCES runs more sequences for a longer proof; the suite's own count keeps it to seconds.
int Sequences() {
    const char* text = std::getenv("KEL_SAVE_MODEL_SEQUENCES");
    const int n = text != nullptr ? std::atoi(text) : 0;
    return n > 0 ? n : 500;
}

TEST(SaveModel, EveryRequestEndsAsTheTableSaysWhateverIsRefusedKilledOrChangedMeanwhile) {
    const struct {
        const char* name;
        savemodel::InstallerKind kind;
    } installers[] = {
        {"an installer that clears a section it enters or removes", {true, true, false, false}},
        {"an installer that keeps sections and leaves removed keys empty", {false, false, true, false}},
        {"an installer that keeps entered sections only", {false, true, false, false}},
        {"an installer whose profile reads cannot see the list", {true, true, false, true}},
    };
    for (const auto& installer : installers) {
        savemodel::ModelRun total;
        const int sequences = Sequences();
        for (int seed = 1; seed <= sequences; ++seed) {
            std::mt19937 random(static_cast<uint32_t>(seed));
            const savemodel::Chooser choose = [&](uint32_t bound) {
                return bound == 0 ? 0u : static_cast<uint32_t>(random() % bound);
            };
            // Every other sequence in each code page: 1252's letters above ASCII, 932's double-byte names.
            const uint32_t codePage = seed % 2 == 0 ? 932 : 1252;
            const savemodel::ModelRun run = savemodel::RunSequence(installer.kind, codePage, choose, 12);
            ASSERT_EQ("", run.failure) << installer.name << ", code page " << codePage << ", seed " << seed;
            total.saves += run.saves;
            total.kills += run.kills;
            total.putBack += run.putBack;
            total.refusals += run.refusals;
            total.foreign += run.foreign;
            total.ownerUnknown += run.ownerUnknown;
            total.changedOutside += run.changedOutside;
            total.dropped += run.dropped;
            total.removalKills += run.removalKills;
        }
        // A run whose faults never struck would prove nothing about them.
        EXPECT_GT(total.kills, 0u) << installer.name;
        EXPECT_GT(total.putBack, 0u) << installer.name;
        EXPECT_GT(total.dropped, 0u) << installer.name;
        EXPECT_GT(total.removalKills, 0u) << installer.name;
        EXPECT_GT(installer.kind.listHidden ? total.ownerUnknown : total.foreign, 0u) << installer.name;
        std::printf("%s: %d sequences, %llu requests, %llu killed, %llu refused (%llu of them put back, %llu another "
                    "driver's, %llu of an unknown owner), %llu journals changed by another program, %llu dropped, %llu removals killed\n",
                    installer.name, sequences, static_cast<unsigned long long>(total.saves),
                    static_cast<unsigned long long>(total.kills), static_cast<unsigned long long>(total.refusals),
                    static_cast<unsigned long long>(total.putBack), static_cast<unsigned long long>(total.foreign),
                    static_cast<unsigned long long>(total.ownerUnknown),
                    static_cast<unsigned long long>(total.changedOutside),
                    static_cast<unsigned long long>(total.dropped),
                    static_cast<unsigned long long>(total.removalKills));
    }
}

}  // namespace
