/*
 * Links stream contexts into a doubly linked list with the newest at the head, and keeps each
 * context's registry pointer in step with its membership. add, remove and the destructor lock the
 * mutex themselves, while unlink expects its caller to hold it.
 */
#include "engine/LoudnessStreamRegistry.h"

#include "engine/LoudnessStreamContext.h"

LoudnessStreamRegistry::~LoudnessStreamRegistry()
{
    const std::lock_guard<std::mutex> lock (mutex);

    // Unlinking the head moves first on, so the loop ends; it also clears the stream's registry
    // pointer, which add would otherwise follow into a destroyed registry.
    while (first != nullptr)
        unlink (*first);
}

void LoudnessStreamRegistry::add (LoudnessStreamContext& stream) noexcept
{
    if (stream.registry.load() == this)
        return;

    // Comes before the lock below because the other registry locks its own mutex: add never holds
    // both at once.
    if (auto* other = stream.registry.load())
        other->remove (stream);

    const std::lock_guard<std::mutex> lock (mutex);
    stream.previousRegistered = nullptr;
    stream.nextRegistered = first;

    if (first != nullptr)
        first->previousRegistered = &stream;

    first = &stream;
    stream.registry.store (this);
}

void LoudnessStreamRegistry::remove (LoudnessStreamContext& stream) noexcept
{
    const std::lock_guard<std::mutex> lock (mutex);

    if (stream.registry.load() == this)
        unlink (stream);
}

LoudnessStreamContext* LoudnessStreamRegistry::nextOf (const LoudnessStreamContext& stream) noexcept
{
    return stream.nextRegistered;
}

void LoudnessStreamRegistry::unlink (LoudnessStreamContext& stream) noexcept
{
    if (stream.previousRegistered != nullptr)
        stream.previousRegistered->nextRegistered = stream.nextRegistered;
    else
        first = stream.nextRegistered;

    if (stream.nextRegistered != nullptr)
        stream.nextRegistered->previousRegistered = stream.previousRegistered;

    stream.previousRegistered = nullptr;
    stream.nextRegistered = nullptr;
    stream.registry.store (nullptr);
}
