#include "dsp/TapeMachine.h"
#include <gtest/gtest.h>
#include <memory>

using namespace kelvane::dsp;

namespace
{
// Steps a copy of `from` until it reaches `to`: the number of draws in between (-1 beyond 16).
int drawsBetween (Xorshift32 from, const Xorshift32& to)
{
    for (int n = 0; n <= 16; ++n)
    {
        if (from.state == to.state)
            return n;
        from.next();
    }
    return -1;
}

struct MachineRig
{
    TapeMachine machine;
    ChannelGenerators gens[2];
    DriveTargets drive;

    MachineRig (double fs, const TapeControls& controls)
    {
        const int factor = fs <= 60000.0 ? 8 : 4;
        machine.prepare (factor);
        machine.clear();
        machine.updateCoefficients (fs, factor, controls);
        drive = machine.blockValues (controls.wear, controls.bias, controls);
        machine.snapFades (fs, controls);
        for (int ch = 0; ch < 2; ++ch)
            seedUniforms (gens[ch], 0x5EED1234u, ch);
    }

    void step (double x, double wowDepth)
    {
        const double m[2] = { x, -0.5 * x };
        double t[2];
        machine.process (m, t, 1.0, drive.gain, drive.amount, wowDepth, gens);
    }
};
} // namespace

// Every processed sample takes a fixed number of draws from each of a channel's generators,
// whatever the hiss level: one modulation-noise draw; one wow and one drift draw while the
// transport moves (none when still); two hiss draws and one rumble draw; three more at the start
// of a dropout. The output is compared sample by sample with an independent model, so the counts
// and their order must not change.
TEST (TapeMachine, DrawsPerSampleFromEachGenerator)
{
    const TapeControls fixed { 0.3f, 0.05f, 0.15f, 0.5f, 1.0f, 1.0f };
    auto with = [&] (double wow, double wear) {
        auto c = fixed;
        c.wowFlutter = wow;
        c.wear = wear;
        return c;
    };
    const struct
    {
        const char* name;
        TapeControls controls;
        long sample; // the sample whose draws are counted
        int print, wow, drift, noise;
    } cases[] = {
        { "moving", fixed, 0, 1, 1, 2, 2 },
        { "still", with (0.0, 0.15f), 0, 1, 0, 1, 2 },
        { "worn, with hiss", with (0.05f, 0.8), 0, 1, 1, 2, 2 },
        { "first dropout", fixed, 44099, 1, 1, 2, 5 },
        { "wear 0.15 exactly: no dropouts", with (0.05f, 0.15), 44099, 1, 1, 2, 2 },
    };
    for (const auto& c : cases)
    {
        auto rig = std::make_unique<MachineRig> (44100.0, c.controls);
        for (long i = 0; i < c.sample; ++i)
            rig->step (0.1, c.controls.wowFlutter);
        const ChannelGenerators before[2] = { rig->gens[0], rig->gens[1] };
        rig->step (0.1, c.controls.wowFlutter);
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto& after = rig->gens[ch];
            EXPECT_EQ (drawsBetween (before[ch].print, after.print), c.print) << c.name;
            EXPECT_EQ (drawsBetween (before[ch].wow, after.wow), c.wow) << c.name;
            EXPECT_EQ (drawsBetween (before[ch].drift, after.drift), c.drift) << c.name;
            EXPECT_EQ (drawsBetween (before[ch].noise, after.noise), c.noise) << c.name;
        }
    }

    // The transport's drift takes the drift generator's first draw, the rumble the second.
    auto rig = std::make_unique<MachineRig> (44100.0, fixed);
    auto copy = rig->gens[1].drift;
    rig->step (0.1, fixed.wowFlutter);
    EXPECT_EQ (rig->machine.getTransport().drift[1], 1e-4 * copy.next());
}
