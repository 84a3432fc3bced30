#pragma once

// Parameter-index questions that the controls ask about groups of the catalogue.

// True for the threshold floats, whose sliders are shown relative to their minimum:
// thresholdLUFS, thresholdDBFS, adaptiveThreshold, lowLevelThreshold and sidechainThreshold.
bool isThresholdParameter (int floatIndex) noexcept;

// The index of band 0 to 7 of an eight-band group that starts at firstIndex; any other band
// answers firstIndex.
int bandParameterIndex (int band, int firstIndex) noexcept;
