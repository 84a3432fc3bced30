#pragma once

// The five lists of range presets of one engine: named entries that set a group of range
// parameters in one step, and the search for the entry the current state represents. List 0
// holds source ranges ("source"), 1 target ranges ("target"), 2 visual ranges ("visual"), 3 and
// 4 the reference and target SPL values (both "spl"). Each list starts from its compiled-in
// factory document; a settings text under the list's key replaces the whole list.
//
// An entry is a JSON object: "sourceMinPercentile" / "sourceMaxPercentile" (fractions; the
// maximum selects the percentile form), "targetLUFS" with "rangeLUFS" (half width, 4.5 when
// missing) and "maxDBTP", the visual modes "autoGlobal", "autoPerPanel" and "manual", and "spl".
//
// Not synchronised: the lists are replaced only while the settings file is read, on the thread
// that reads it, and used on the message thread.

#include <juce_data_structures/juce_data_structures.h>

#include <array>

class Loudness;

class LoudnessRangePresets
{
public:
    static constexpr int listCount = 5;
    static constexpr int sourceList = 0;
    static constexpr int targetList = 1;
    static constexpr int visualList = 2;
    static constexpr int referenceSplList = 3;
    static constexpr int targetSplList = 4;

    // Holds the factory texts; the lists stay empty until the first load.
    LoudnessRangePresets();

    // Parses, list by list, the settings text of the list's key, or the factory text when the
    // key is absent. A text that is no JSON is reported to the log and leaves that list as it was.
    void load (const juce::PropertySet& settings);

    // Entry i of list k (a copy sharing its members), void outside the list; the list's size, 0
    // when it holds no array.
    juce::var getEntry (int list, int index) const;
    int size (int list) const;

    // Position (1-based) of the entry the last search of list k found; 0 for none.
    int getLastMatch (int list) const noexcept;

    // Writes the entry into the engine's parameters; a void entry or an unknown list does
    // nothing. A visual entry sets or clears manualVisualRange.
    static void apply (Loudness& engine, const juce::var& entry, int list, bool& manualVisualRange);

    // Position (1-based) of the first entry of list k that the engine's state matches, 0 when
    // none; recorded as the list's last match. A visual entry marked "manual" that matches as
    // the fallback sets manualVisualRange.
    int findMatching (Loudness& engine, int list, bool& manualVisualRange);

private:
    struct List
    {
        const char* key = "";
        juce::String factoryText;
        juce::var value;
    };

    const juce::Array<juce::var>* entries (int list) const;

    std::array<List, listCount> lists;
    std::array<int, listCount> lastMatches {};
};
