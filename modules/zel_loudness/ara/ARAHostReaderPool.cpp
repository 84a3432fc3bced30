/*
 * Lends a bounded set of host readers to reading threads, with one mutex guarding the lists and
 * one condition variable announcing changes. readers holds what exists and freeReaders what is not
 * on loan, so their sizes are equal exactly when nothing is lent, which is what close() waits for.
 */
#include "ara/ARAHostReaderPool.h"

#include <algorithm>

ARAHostReaderPool::ARAHostReaderPool (std::size_t size) : capacity (size)
{
    readers.reserve (capacity);
    freeReaders.reserve (capacity);
}

ARAHostReaderPool::~ARAHostReaderPool()
{
    close();
}

void ARAHostReaderPool::open (ARA::PlugIn::AudioSource& source)
{
    auto* controller = source.getDocumentController()->getHostAudioAccessController();

    const std::lock_guard<std::mutex> lock (mutex);
    access = controller;
    opened = true;

    // Opening a pool that is already open only tops it up. The first refusal ends the attempts.
    while (readers.size() < capacity)
    {
        const auto reader = access->createAudioReaderForSource (source.getHostRef(), false);
        if (reader == nullptr)
            break;

        readers.push_back (reader);
        freeReaders.push_back (reader);
    }

    changed.notify_all();
}

void ARAHostReaderPool::close()
{
    std::unique_lock<std::mutex> lock (mutex);
    // The flag falls before the wait, so waiting borrowers leave empty-handed and the number of
    // lent readers can only shrink. The wait releases the mutex, which giveBack() needs.
    opened = false;
    changed.notify_all();
    changed.wait (lock, [this] { return freeReaders.size() == readers.size(); });

    for (const auto reader : readers)
        access->destroyAudioReader (reader);

    readers.clear();
    freeReaders.clear();
}

bool ARAHostReaderPool::isOpen() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return opened && ! readers.empty();
}

ARAHostReaderPool::Loan ARAHostReaderPool::borrow()
{
    std::unique_lock<std::mutex> lock (mutex);
    // An open pool without a single reader also ends the wait, since no reader could ever be
    // returned to it.
    changed.wait (lock, [this] { return ! opened || readers.empty() || ! freeReaders.empty(); });

    if (! opened || freeReaders.empty())
        return {};

    const auto reader = freeReaders.back();
    freeReaders.pop_back();
    return { *this, reader };
}

void ARAHostReaderPool::giveBack (ARA::ARAAudioReaderHostRef reader)
{
    const std::lock_guard<std::mutex> lock (mutex);
    freeReaders.push_back (reader);
    changed.notify_all();
}

ARAHostReaderPool::Loan::~Loan()
{
    // A loan that was moved from has no pool, so each reader goes back once.
    if (pool != nullptr)
        pool->giveBack (reader);
}

bool ARAHostReaderPool::Loan::read (ARA::ARASamplePosition position, ARA::ARASampleCount count,
                                    void* const buffers[]) const
{
    // The access controller outlives every reader; the loan keeps the reader from being destroyed.
    return pool != nullptr && pool->access->readAudioSamples (reader, position, count, buffers);
}
