#include "Lv2/JuceLeftovers.h"

#include <juce_events/juce_events.h>

#include <mutex>

namespace kv7::lv2
{
namespace
{
// Hosts make and free pedals on any of their threads, never the audio one.
std::mutex countLock;
int livePedals = 0;
} // namespace

JuceLeftovers::JuceLeftovers()
{
    const std::scoped_lock lock (countLock);
    ++livePedals;
}

JuceLeftovers::~JuceLeftovers()
{
    const std::scoped_lock lock (countLock);
    if (--livePedals == 0 && juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        juce::DeletedAtShutdown::deleteAll();
}
} // namespace kv7::lv2
