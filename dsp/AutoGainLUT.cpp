#include "dsp/AutoGainLUT.h"
#include "dsp/MixerInput.h"
#include <algorithm>
#include <cmath>

namespace Bramwyn::AutoGainLUT
{
namespace
{
// Clamp to 0…1 that also turns a NaN into 0.
inline float unit (float x) noexcept { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }

// trunc(r) as an index, with NaN and out-of-range values limited to lo…hi.
inline int truncatedIndex (float r, int lo, int hi) noexcept
{
    if (! (r > static_cast<float> (lo)))
        return lo;
    if (! (r < static_cast<float> (hi)))
        return hi;
    return static_cast<int> (r);
}
} // namespace

// clang-format off
const float Mixer::kInputDb[kNumInput] = {
    -20.0089f, -14.0152f, -8.998f, -6.0108f, -2.9781f, 0.0f, 3.0086f, 5.9833f,
    9.0019f, 12.0064f, 14.9968f, 18.0156f, 22.0383f, 26.9523f, 33.0012f, 40.0244f,
};

const float Mixer::kCompDb_tapeOff[2][kNumInput] = {
    { 18.0f, 14.1469f, 9.1296f, 6.1423f, 3.1095f, 0.1313f, -2.8439f, -5.6289f,
      -8.1274f, -10.2347f, -11.8591f, -13.0174f, -14.0496f, -14.8121f, -15.3977f, -16.2204f },
    { 18.0f, 14.1469f, 9.1296f, 6.1424f, 3.1133f, 0.2433f, -2.2049f, -3.9373f,
      -5.1554f, -6.0161f, -6.6723f, -7.1533f, -7.5653f, -7.8423f, -8.0552f, -8.484f },
};

// Drive rows 4 and 5 are the original measurements, the only rows this product's fixed tape drive
// reaches; they stand as measured. The other rows were produced by the calibration tool
// (tools/calibrate, method in Calibration.h): the level change of periodic pink noise
// (20 Hz to 20 kHz, -19.2 dBFS RMS) through the engine at 44.1 kHz with the tape at its reference
// settings (bias 0.5, slowSpeed 0: the fast tape speed, wear 0), tapeDrive = row/15. Regenerate with
//   cmake --build <build> --target kelvane-calibrate && <build>/kelvane-calibrate --emit
// and paste the printed definition over this one. `kelvane-calibrate --check` prints how far the
// method lies from the original rows (up to about 1 dB, at the highest input levels).
const float Mixer::kCompDb_tapeOn[2][kNumDrive][kNumInput] = {
    {
        { 18.0f, 14.1509f, 9.1371f, 6.1551f, 3.1338f, 0.1791f, -2.7801f, -5.6515f,
          -8.3989f, -10.6844f, -12.3002f, -13.3292f, -14.0633f, -14.408f, -14.3853f, -13.9206f }, // drive row 0
        { 18.0f, 14.1106f, 9.0985f, 6.1191f, 3.1033f, 0.1599f, -2.7762f, -5.6046f,
          -8.2847f, -10.5031f, -12.0746f, -13.0796f, -13.7976f, -14.1335f, -14.1021f, -13.607f }, // drive row 1
        { 18.0f, 14.0667f, 9.057f, 6.0815f, 3.0738f, 0.147f, -2.7562f, -5.5255f,
          -8.1162f, -10.2441f, -11.7528f, -12.7226f, -13.4167f, -13.7407f, -13.7017f, -13.18f }, // drive row 2
        { 18.0f, 14.0189f, 9.0129f, 6.043f, 3.0475f, 0.1446f, -2.7126f, -5.4031f,
          -7.8802f, -9.8926f, -11.3167f, -12.2355f, -12.8951f, -13.2017f, -13.1569f, -12.6164f }, // drive row 3
        { 18.0f, 13.8438f, 8.8425f, 5.88f, 2.8995f, 0.0251f, -2.7517f, -5.2077f,
          -7.2667f, -8.8914f, -10.1027f, -10.9354f, -11.6384f, -12.127f, -12.4833f, -12.8692f }, // drive row 4, original measurement
        { 18.0f, 13.8453f, 8.8518f, 5.9009f, 2.9443f, 0.1141f, -2.5874f, -4.9372f,
          -6.8759f, -8.3797f, -9.4889f, -10.2447f, -10.8794f, -11.3232f, -11.6576f, -12.0183f }, // drive row 5, original measurement
        { 18.0f, 13.8517f, 8.8715f, 5.9408f, 3.0247f, 0.2682f, -2.3368f, -4.6531f,
          -6.6557f, -8.2138f, -9.2974f, -9.9916f, -10.4862f, -10.7064f, -10.6463f, -10.0888f }, // drive row 6
        { 18.0f, 13.7887f, 8.8265f, 5.922f, 3.0563f, 0.3851f, -2.0894f, -4.2372f,
          -6.0508f, -7.4404f, -8.4019f, -9.0165f, -9.4512f, -9.6396f, -9.5751f, -9.0215f }, // drive row 7
        { 18.0f, 13.7231f, 8.7871f, 5.9198f, 3.1225f, 0.5599f, -1.761f, -3.7247f,
          -5.3437f, -6.5658f, -7.4084f, -7.9471f, -8.3259f, -8.4852f, -8.4179f, -7.8713f }, // drive row 8
        { 18.0f, 13.6562f, 8.7581f, 5.9425f, 3.2351f, 0.8051f, -1.3419f, -3.1118f,
          -4.5371f, -5.5974f, -6.3275f, -6.7956f, -7.1235f, -7.2571f, -7.188f, -6.6502f }, // drive row 9
        { 18.0f, 13.5901f, 8.7461f, 6.0003f, 3.4068f, 1.1324f, -0.8257f, -2.3985f,
          -3.6363f, -4.5446f, -5.1708f, -5.5748f, -5.8572f, -5.9683f, -5.8981f, -5.3692f }, // drive row 10
        { 18.0f, 13.5279f, 8.7595f, 6.1053f, 3.6502f, 1.551f, -0.2091f, -1.5874f,
          -2.6484f, -3.4173f, -3.9499f, -4.2966f, -4.5392f, -4.6311f, -4.56f, -4.0391f }, // drive row 11
        { 18.0f, 13.4742f, 8.809f, 6.2701f, 3.9769f, 2.0672f, 0.5077f, -0.684f,
          -1.5822f, -2.226f, -2.6759f, -2.9723f, -3.1809f, -3.2564f, -3.1845f, -2.6694f }, // drive row 12
        { 18.0f, 13.4354f, 8.9068f, 6.5077f, 4.3957f, 2.6838f, 1.3213f, 0.3045f,
          -0.4469f, -0.9804f, -1.3588f, -1.6119f, -1.7919f, -1.8536f, -1.7808f, -1.2688f }, // drive row 13
        { 18.0f, 13.4197f, 9.0658f, 6.8293f, 4.9128f, 3.4004f, 2.2262f, 1.3693f,
          0.748f, 0.3098f, -0.0075f, -0.2239f, -0.3806f, -0.4308f, -0.3568f, 0.1551f }, // drive row 14
        { 18.0f, 13.4376f, 9.2988f, 7.2439f, 5.5304f, 4.2132f, 3.2147f, 2.5013f,
          1.9932f, 1.636f, 1.3699f, 1.1842f, 1.0461f, 1.0055f, 1.0808f, 1.596f }, // drive row 15
    },
    {
        { 18.0f, 14.1636f, 9.1817f, 6.2483f, 3.3281f, 0.6109f, -1.7187f, -3.3967f,
          -4.497f, -5.1558f, -5.5417f, -5.7681f, -5.9344f, -6.0294f, -6.0431f, -5.5922f }, // drive row 0
        { 18.0f, 14.1296f, 9.1647f, 6.2563f, 3.3842f, 0.7411f, -1.5102f, -3.132f,
          -4.1974f, -4.835f, -5.2076f, -5.4254f, -5.5843f, -5.6754f, -5.69f, -5.2252f }, // drive row 1
        { 18.0f, 14.095f, 9.1551f, 6.2822f, 3.4756f, 0.9293f, -1.2191f, -2.7646f,
          -3.7816f, -4.3904f, -4.7452f, -4.952f, -5.1022f, -5.1883f, -5.2038f, -4.7318f }, // drive row 2
        { 18.0f, 14.0611f, 9.1573f, 6.3338f, 3.6135f, 1.1883f, -0.8329f, -2.2815f,
          -3.235f, -3.8057f, -4.1373f, -4.3297f, -4.4688f, -4.5486f, -4.5644f, -4.0933f }, // drive row 3
        { 18.0f, 13.904f, 9.0435f, 6.274f, 3.6372f, 1.3333f, -0.4941f, -1.6734f,
          -2.42f, -2.8859f, -3.2128f, -3.4437f, -3.6371f, -3.7809f, -3.9468f, -4.268f }, // drive row 4, original measurement
        { 18.0f, 13.9339f, 9.1406f, 6.4519f, 3.937f, 1.7783f, 0.0859f, -0.9916f,
          -1.6619f, -2.0729f, -2.358f, -2.5591f, -2.7285f, -2.8582f, -3.0182f, -3.3316f }, // drive row 5, original measurement
        { 18.0f, 13.9889f, 9.3077f, 6.7506f, 4.4306f, 2.4955f, 0.9546f, -0.1298f,
          -0.839f, -1.2592f, -1.4976f, -1.6317f, -1.725f, -1.778f, -1.791f, -1.346f }, // drive row 6
        { 18.0f, 13.9895f, 9.4395f, 7.0176f, 4.8741f, 3.1294f, 1.7621f, 0.8047f,
          0.1787f, -0.1908f, -0.3978f, -0.5123f, -0.5903f, -0.6342f, -0.6458f, -0.2143f }, // drive row 7
        { 18.0f, 14.0142f, 9.6323f, 7.3683f, 5.4156f, 3.8646f, 2.6682f, 1.8332f,
          1.2861f, 0.964f, 0.7855f, 0.6887f, 0.6245f, 0.5885f, 0.5785f, 0.9959f }, // drive row 8
        { 18.0f, 14.0729f, 9.8988f, 7.8114f, 6.0577f, 4.6978f, 3.6647f, 2.9446f,
          2.4704f, 2.1914f, 2.0384f, 1.9572f, 1.9051f, 1.876f, 1.8674f, 2.2716f }, // drive row 9
        { 18.0f, 14.1773f, 10.2499f, 8.3528f, 6.7998f, 5.6232f, 4.7421f, 4.1273f,
          3.7191f, 3.4785f, 3.3476f, 3.28f, 3.2382f, 3.2151f, 3.2079f, 3.6008f }, // drive row 10
        { 18.0f, 14.3403f, 10.6942f, 8.9948f, 7.6384f, 6.6333f, 5.8906f, 5.3697f,
          5.0201f, 4.8132f, 4.7012f, 4.6452f, 4.6122f, 4.5939f, 4.5881f, 4.9726f }, // drive row 11
        { 18.0f, 14.5745f, 11.2372f, 9.7365f, 8.5675f, 7.7194f, 7.1f, 6.6616f,
          6.3629f, 6.1847f, 6.0885f, 6.0423f, 6.0167f, 6.0024f, 5.998f, 6.3774f }, // drive row 12
        { 18.0f, 14.8915f, 11.8808f, 10.5739f, 9.5795f, 8.8722f, 8.3606f, 7.9931f,
          7.7381f, 7.584f, 7.5006f, 7.4627f, 7.4432f, 7.4321f, 7.4289f, 7.8067f }, // drive row 13
        { 18.0f, 15.3006f, 12.6236f, 11.5009f, 10.6653f, 10.0821f, 9.6633f, 9.3559f,
          9.1376f, 9.0031f, 8.9302f, 8.8991f, 8.8846f, 8.876f, 8.874f, 9.2537f }, // drive row 14
        { 18.0f, 15.8076f, 13.4615f, 12.5095f, 11.8158f, 11.3401f, 10.9999f, 10.7425f,
          10.5546f, 10.4359f, 10.3712f, 10.3456f, 10.3353f, 10.3285f, 10.3277f, 10.7125f }, // drive row 15
    },
};

const float Mixer::kBiasOffsetDb[2][kNumBias] = {
    { -0.1943f, -0.7021f, -0.744f, -0.3578f, 0.5321f, 1.7535f, 2.9962f, 4.1007f },
    { 0.7042f, -0.0543f, -0.3679f, -0.2392f, 0.4862f, 1.6697f, 2.9508f, 4.1894f },
};

const float Mixer::kSpeedOffsetDb[2][kNumSpeed] = {
    { 0.0f, 0.1283f, 0.1283f },
    { 0.0f, 0.5178f, 0.5178f },
};

const float Mixer::kWearOffsetDb[2][kNumWear] = {
    { 0.0f, 0.0886f, 0.1925f, 0.338f, 0.7804f, 1.2364f, 1.8089f, 2.6668f },
    { 0.0f, 0.3322f, 0.708f, 1.2347f, 2.158f, 3.1613f, 4.3147f, 5.7703f },
};
// clang-format on

float Mixer::inputLevelDb (float inputGain) noexcept
{
    const double x = unit (inputGain);
    double g;
    if (x <= 0.5)
    {
        g = std::max (1e-9, 8.0 * (x * x * x));
    }
    else
    {
        const double u = std::min (1.0, std::max (0.0, 2.0 * (x - 0.5)));
        g = kelvane::dsp::inputStageGain (u);
    }
    return static_cast<float> (20.0 * std::log10 (g));
}

float Mixer::inputCoordinate (float level) noexcept
{
    if (! (level > kInputDb[0]))
        return 0.0f;
    if (level >= kInputDb[kNumInput - 1])
        return static_cast<float> (kNumInput - 1);

    int i = 0;
    for (int k = 1; k < kNumInput - 1; ++k)
        if (kInputDb[k] < level)
            i = k;
    return static_cast<float> (i) + (level - kInputDb[i]) / (kInputDb[i + 1] - kInputDb[i]);
}

float Mixer::interpolate (const float* row, int n, float r) noexcept
{
    const int lower = truncatedIndex (r, 0, n - 1);
    const int upper = truncatedIndex (r, 0, n - 2) + 1;
    const float fraction = r - static_cast<float> (lower);
    return row[lower] + fraction * (row[upper] - row[lower]);
}

float Mixer::totalDb (const Settings& s) noexcept
{
    const int gm = s.hot ? 1 : 0;
    const float q = inputCoordinate (inputLevelDb (s.inputGain));

    float comp;
    if (s.tapeIn)
    {
        const float d = 15.0f * unit (s.tapeDrive);
        const int lowerRow = truncatedIndex (d, 0, kNumDrive - 1);
        const int upperRow = truncatedIndex (d, 0, kNumDrive - 2) + 1;
        const float lowerComp = interpolate (kCompDb_tapeOn[gm][lowerRow], kNumInput, q);
        const float upperComp = interpolate (kCompDb_tapeOn[gm][upperRow], kNumInput, q);
        const float fraction = d - static_cast<float> (lowerRow);
        comp = lowerComp + fraction * (upperComp - lowerComp);
    }
    else
    {
        comp = interpolate (kCompDb_tapeOff[gm], kNumInput, q);
    }

    const float bias = interpolate (kBiasOffsetDb[gm], kNumBias, 7.0f * unit (s.bias));
    const float speedPosition = std::isnan (s.slowSpeed) ? 0.0f : 2.0f * s.slowSpeed + 0.5f;
    const float speed = kSpeedOffsetDb[gm][truncatedIndex (speedPosition, 0, kNumSpeed - 1)];
    const float wear = interpolate (kWearOffsetDb[gm], kNumWear, 7.0f * unit (s.wear));

    return bias + comp + speed + wear;
}

float Mixer::factor (const Settings& s) noexcept
{
    const float total = totalDb (s);
    return total > -80.0f ? std::pow (10.0f, 0.05f * total) : 0.0f;
}
} // namespace Bramwyn::AutoGainLUT
