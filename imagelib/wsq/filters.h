// The encoder's analysis filters: the 9/7 biorthogonal pair of the WSQ
// standard, rounded to single precision. Both are symmetric; the encoder
// writes their upper halves (centre tap included) into the DTT segment, and
// the decoder derives its synthesis filters from what the stream carries.
#pragma once

namespace wsq {

// Lowpass analysis filter h0, 9 taps.
inline constexpr int kH0Size = 9;
inline constexpr float kH0[kH0Size] = {
    0.037828457f, -0.023849465f, -0.1106244f,   0.37740284f,  0.8526987f,
    0.37740284f,  -0.1106244f,   -0.023849465f, 0.037828457f,
};

// Highpass analysis filter h1, 7 taps.
inline constexpr int kH1Size = 7;
inline constexpr float kH1[kH1Size] = {
    0.06453888f, -0.040689416f, -0.41809228f, 0.7884856f, -0.41809228f, -0.040689416f, 0.06453888f,
};

}  // namespace wsq
