#pragma once

// A windowed real FFT of n points in double precision on FFTW, with the magnitude spectrum of
// n / 2 + 1 bins. Window types: 0 none, 1 Hann, 2 Hamming, 3 Blackman, 4 Kaiser with the given
// beta; any other type is no window. The windows are symmetric and, except Kaiser, scaled to a
// sum of n; the sum of the window values is the normaliser of the magnitudes.
//
// configure makes the plan and the buffers and must run off the audio thread; perform and
// magnitudes allocate nothing and take no lock. FFTW's planner is not thread-safe, so every plan
// of the process is made and destroyed under plannerMutex.

#include <memory>
#include <mutex>
#include <vector>

class LoudnessFFT
{
public:
    LoudnessFFT();
    ~LoudnessFFT();

    LoudnessFFT (const LoudnessFFT&) = delete;
    LoudnessFFT& operator= (const LoudnessFFT&) = delete;

    // A size below 1 releases the transform. Keeps the plan when only the window changes.
    // Throws std::bad_alloc when FFTW cannot allocate the buffers or the plan.
    void configure (int size, int windowType, float kaiserBeta);

    int getSize() const noexcept { return size; }
    int getBinCount() const noexcept { return size > 0 ? size / 2 + 1 : 0; }
    int getWindowType() const noexcept { return windowType; }
    float getKaiserBeta() const noexcept { return kaiserBeta; }

    // The size window values, and their sum.
    const double* getWindow() const noexcept { return window.data(); }
    double getNormaliser() const noexcept { return normaliser; }

    // Windows the first size values of input and transforms them.
    void perform (const float* input) noexcept;

    // The bin count magnitudes of the last transform: |DC|, |X[k]| of the inner bins, |Nyquist|.
    // Normalised, DC and Nyquist are divided by the normaliser and the inner bins multiplied by
    // 2 / normaliser, so a sine centred on a bin reads its amplitude.
    void magnitudes (float* destination, bool normalise) const noexcept;

    // Guards every FFTW call other than the execution of a plan.
    static std::mutex& plannerMutex();

    // Whether FFTW's description of a plan (fftw_sprint_plan, fftwf_sprint_plan) shows one that
    // copies its input into a buffer of its own, which FFTW allocates at every execution.
    static bool describesBufferedPlan (const char* description) noexcept;

private:
    struct Plan;

    void fillWindow();

    int size = 0;
    int windowType = 0;
    float kaiserBeta = 0.0f;
    double normaliser = 0.0;
    std::vector<double> window;
    std::unique_ptr<Plan> plan;
};
