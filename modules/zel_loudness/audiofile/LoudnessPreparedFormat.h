#pragma once

// The rate and block size a processor's last preparation was given, recorded under its
// preparation lock and readable on any thread; before the first, those the host's setup gave the
// framework processor. The framework processor's own are the host's thread's to write, so a
// playback state asks its owner through this when the owner offers it.
class LoudnessPreparedFormat
{
public:
    virtual ~LoudnessPreparedFormat() = default;

    virtual double getPreparedSampleRate() const noexcept = 0;
    virtual int getPreparedBlockSize() const noexcept = 0;
};
