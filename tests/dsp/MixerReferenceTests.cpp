#include "dsp/OmbrixDSP.h"
#include "support/EngineFixture.h"
#include <gtest/gtest.h>
#include <cmath>

using namespace kelvane::test;

// Output samples of the whole channel with the tape switched out (input amplifier, tone stage,
// oversampling, output amplifier, smoothers, automatic-gain ramps and the channel noise floor),
// worked out by a separate straight transcription of the circuit equations for a fixed seed and
// input. A wrong constant, a state updated in the wrong order, a wrong smoother or a wrong noise
// seed moves these values by far more than the tolerance; a different but equivalent rounding
// (for example how the tone network's polynomials are evaluated) stays within it.
TEST (MixerReference, OutputSamplesOfTheChannelWithTheTapeOut)
{
    struct Case
    {
        const char* name;
        double rate;
        float amplitude, inputGain, lowGain, highGain, outputLevel;
        bool hot;
        int changeBlock;   // from this block of 256 on: other gain mode, EQ and input gain, auto gain on at ×2
        float expected[6][2];
    };
    const size_t at[6] = { 300, 2000, 5200, 6000, 9000, 15999 };
    const Case cases[] = {
        { "centre", 44100.0, 0.25f, 0.5f, 0.5f, 0.5f, 0.735f, false, -1,
          { { 0.00326341391f, 0.226517856f }, { -0.0326749459f, -0.0619581938f }, { -0.0778000578f, -0.155877218f },
            { -0.0961512253f, -0.168529987f }, { -0.158820614f, 0.235365435f }, { -0.253810823f, -0.229889765f } } },
        { "hot into the rails", 44100.0, 0.9f, 1.0f, 0.5f, 0.5f, 0.735f, true, -1,
          { { 0.219656348f, 0.296540737f }, { -0.250869215f, -0.273957372f }, { -0.261657178f, -0.283518225f },
            { -0.261048496f, -0.286729813f }, { -0.260658711f, 0.290577561f }, { -0.281036496f, -0.318307996f } } },
        { "line trim, 4x, EQ ends, low fader", 96000.0, 0.5f, 0.25f, 0.0f, 1.0f, 0.3f, false, -1,
          { { -0.0014088141f, 0.00144403521f }, { -0.00227857521f, 0.00020736907f }, { 0.00075502129f, -0.000368693087f },
            { -0.00145957363f, -0.00262187095f }, { -0.00247020181f, 0.00131464971f }, { -0.00267876824f, 0.0024082053f } } },
        { "controls moving", 48000.0, 0.4f, 0.7f, 0.5f, 0.5f, 0.9f, false, 20,
          { { 0.954450548f, 0.417347699f }, { 0.982150972f, -0.810143888f }, { -0.816101909f, -0.815153778f },
            { 0.110165112f, 0.229611397f }, { 0.712687969f, -0.701084137f }, { 0.851384819f, -0.486525893f } } },
    };

    for (const auto& c : cases)
    {
        OmbrixDSP engine;
        engine.seed = 0x5EEDu;
        engine.tapeIn = false;
        engine.inputGain = c.inputGain;
        engine.lowGain = c.lowGain;
        engine.highGain = c.highGain;
        engine.outputLevel = c.outputLevel;
        engine.gainMode = c.hot;
        engine.prepare (c.rate);

        auto signal = testSignal (16000, c.rate, c.amplitude);
        const int blockSize = 256;
        for (size_t start = 0; start < signal.size(); start += blockSize)
        {
            if ((int) (start / blockSize) == c.changeBlock)
            {
                engine.gainMode = ! c.hot;
                engine.lowGain = 1.0f;
                engine.highGain = 0.2f;
                engine.inputGain = 0.35f;
                engine.autoGainRamp.setTargetValue (2.0f);
                engine.autoGainAmount.setTargetValue (1.0f);
            }
            const int n = (int) std::min ((size_t) blockSize, signal.size() - start);
            engine.processBlock (signal.left.data() + start, signal.right.data() + start, n);
        }

        for (int k = 0; k < 6; ++k)
        {
            EXPECT_NEAR (signal.left[at[k]], c.expected[k][0], 1e-6) << c.name << ", left sample " << at[k];
            EXPECT_NEAR (signal.right[at[k]], c.expected[k][1], 1e-6) << c.name << ", right sample " << at[k];
        }
    }
}
