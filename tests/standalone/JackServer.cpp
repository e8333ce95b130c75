#include "standalone/JackServer.h"

#include "support/Waiting.h"

#include <catch2/catch.hpp>
#include <jack/jack.h>

namespace kv7test
{

// A JACK server on its dummy driver, under the test's one server name: JACK
// keeps a machine-wide table of at most eight servers and frees the entry of
// a server that died only for a new server of the same name. It runs in
// synchronous mode with a long client timeout: each cycle waits for its
// clients, so a busy machine slows cycles down but never makes one late
// before the test's client lets the server freewheel. (In its default
// asynchronous mode, jackd 1.9.21 took a client still running when the next
// cycle came as an xrun and, once in a cold CI run, never ran its graph
// again: "client = KV-7 Fuzz was not finished, state = Triggered", then
// "ProcessGraphAsyncMaster: Process error" at every cycle, with the app's
// process thread waiting to be woken.)
// KV7_TEST_JACK_SERVER names another, so that two checkouts can run their
// suites on one machine at once.
const juce::String serverName = juce::SystemStats::getEnvironmentVariable ("KV7_TEST_JACK_SERVER", "kv7-fuzz-test");
const juce::StringArray jackEnvironment{ "JACK_DEFAULT_SERVER=" + serverName, "JACK_NO_AUDIO_RESERVATION=1" };

void removeWhatAKilledServerLeft()
{
    for (const auto& left :
         juce::File ("/dev/shm")
             .findChildFiles (juce::File::findFilesAndDirectories, false, "jack*_" + serverName + "_*"))
        left.deleteRecursively();
}

std::unique_ptr<Background> startJack (const juce::File& log, const juce::StringArray& driverOptions)
{
    juce::StringArray command{ KV7_JACKD,
                               "--no-realtime",
                               "--sync",
                               "--timeout",
                               "20000",
                               "-n",
                               serverName,
                               "-d",
                               "dummy",
                               "-r",
                               juce::String (jackSampleRate),
                               "-p",
                               juce::String (jackPeriod) };
    command.addArray (driverOptions);
    auto jackd = std::make_unique<Background> (jackEnvironment, command, log);

    // The server is up once a client can connect to it.
    const auto connects = [&]
    {
        jack_status_t status{};
        auto* probe = jack_client_open ("kv7-probe",
                                        static_cast<jack_options_t> (JackNoStartServer | JackServerName),
                                        &status,
                                        serverName.toRawUTF8());
        if (probe != nullptr)
            jack_client_close (probe);
        return probe != nullptr || ! jackd->running();
    };
    // libjack reports each refused connection; those are expected here.
    auto* const reportError = jack_error_callback;
    jack_set_error_function ([] (const char*) {});
    const auto up = waitUntil (connects);
    jack_set_error_function (reportError);
    INFO ("jackd printed: " << log.loadFileAsString());
    REQUIRE (up);
    REQUIRE (jackd->running());
    return jackd;
}

juce::String logsIn (const juce::File& folder)
{
    juce::String printed;
    for (const auto& log : folder.findChildFiles (juce::File::findFiles, false, "*.log"))
        printed << log.getFileName() << ":\n" << log.loadFileAsString() << "\n";
    return printed;
}

} // namespace kv7test
