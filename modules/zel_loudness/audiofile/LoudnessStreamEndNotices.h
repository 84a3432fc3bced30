#pragma once

// The end of a stream that a render reaches is told to the engine's listeners from the message
// thread, never from the render's own thread: that is the audio thread, and the listeners lock
// and post messages to the editors. The render only leaves the engine in one of a few lock-free
// slots (note); a timer on the message thread, started by the first load or start there (watch),
// takes it out and tells the engine's listeners. A file that closes takes its engine out (forget),
// so that nothing is told to an engine that may go.

class Loudness;

class LoudnessStreamEndNotices
{
public:
    // Any thread; neither waits nor allocates. With every slot taken the notice is dropped: the
    // listeners then hear of the end with the next change.
    static void note (Loudness& engine) noexcept;

    // Starts the timer when called on the message thread (nothing elsewhere).
    static void watch();

    // Any thread but the audio thread: waits while the timer tells this engine's listeners.
    static void forget (Loudness& engine);
};
