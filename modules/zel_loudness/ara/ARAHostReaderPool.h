#pragma once

// The host's audio readers of one audio source. The host lets a plug-in create and destroy its
// audio readers only inside the source's own management calls and endEditing, while reads come
// from loading threads, editor tasks and offline renders. So the source opens the pool inside
// those calls (creating every reader at once) and closes it there, and a read borrows a free
// reader for its duration: one thread per host reader at a time, as the host requires.

#include <juce_audio_processors/juce_audio_processors.h>

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

class ARAHostReaderPool
{
public:
    explicit ARAHostReaderPool (std::size_t capacity);
    ~ARAHostReaderPool();

    ARAHostReaderPool (const ARAHostReaderPool&) = delete;
    ARAHostReaderPool& operator= (const ARAHostReaderPool&) = delete;

    // Model thread, inside the source's management calls or endEditing: creates readers for the
    // source until the pool holds its capacity (a reader the host refuses is left out).
    void open (ARA::PlugIn::AudioSource& source);

    // Model thread, inside the source's management calls: refuses further loans, waits until
    // every lent reader is back and destroys them all.
    void close();

    bool isOpen() const;

    // A borrowed host reader, returned when the loan ends; empty when the pool is closed.
    class Loan
    {
    public:
        Loan() = default;
        Loan (ARAHostReaderPool& owner, ARA::ARAAudioReaderHostRef lent) : pool (&owner), reader (lent) {}
        Loan (Loan&& other) noexcept : pool (other.pool), reader (other.reader) { other.pool = nullptr; }
        Loan& operator= (Loan&&) = delete;
        Loan (const Loan&) = delete;
        ~Loan();

        explicit operator bool() const noexcept { return pool != nullptr; }

        // The host's read into one float buffer per source channel; false when the host fails.
        bool read (ARA::ARASamplePosition position, ARA::ARASampleCount count, void* const buffers[]) const;

    private:
        ARAHostReaderPool* pool = nullptr;
        ARA::ARAAudioReaderHostRef reader {};
    };

    // Waits while every reader is lent; an empty loan once the pool is (or becomes) closed.
    Loan borrow();

private:
    void giveBack (ARA::ARAAudioReaderHostRef reader);

    const std::size_t capacity;
    mutable std::mutex mutex;
    std::condition_variable changed;
    ARA::PlugIn::HostAudioAccessController* access = nullptr;
    std::vector<ARA::ARAAudioReaderHostRef> readers;
    std::vector<ARA::ARAAudioReaderHostRef> freeReaders;
    bool opened = false;
};
