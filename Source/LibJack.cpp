#include "LibJack.h"

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
template <typename Function>
bool loadInto (Function& function, void* library, const char* name)
{
    function = reinterpret_cast<Function> (dlsym (library, name));
    return function != nullptr;
}

bool loadFrom (LibJack& jack, void* library)
{
    if (library == nullptr)
        return false;

    return loadInto (jack.clientOpen, library, "jack_client_open")
           && loadInto (jack.clientClose, library, "jack_client_close")
           && loadInto (jack.activate, library, "jack_activate")
           && loadInto (jack.deactivate, library, "jack_deactivate")
           && loadInto (jack.getBufferSize, library, "jack_get_buffer_size")
           && loadInto (jack.getSampleRate, library, "jack_get_sample_rate")
           && loadInto (jack.onShutdown, library, "jack_on_shutdown")
           && loadInto (jack.setErrorFunction, library, "jack_set_error_function")
           && loadInto (jack.setProcessCallback, library, "jack_set_process_callback")
           && loadInto (jack.setPortConnectCallback, library, "jack_set_port_connect_callback")
           && loadInto (jack.setXrunCallback, library, "jack_set_xrun_callback")
           && loadInto (jack.setPortRegistrationCallback, library, "jack_set_port_registration_callback")
           && loadInto (jack.setLatencyCallback, library, "jack_set_latency_callback")
           && loadInto (jack.setBufferSizeCallback, library, "jack_set_buffer_size_callback")
           && loadInto (jack.portRegister, library, "jack_port_register")
           && loadInto (jack.portGetBuffer, library, "jack_port_get_buffer")
           && loadInto (jack.portName, library, "jack_port_name")
           && loadInto (jack.portConnected, library, "jack_port_connected")
           && loadInto (jack.portGetLatencyRange, library, "jack_port_get_latency_range")
           && loadInto (jack.portSetLatencyRange, library, "jack_port_set_latency_range")
           && loadInto (jack.recomputeTotalLatencies, library, "jack_recompute_total_latencies")
           && loadInto (jack.getPorts, library, "jack_get_ports") && loadInto (jack.connect, library, "jack_connect")
           && loadInto (jack.free, library, "jack_free")
           && loadInto (jack.getClientName, library, "jack_get_client_name")
           && loadInto (jack.portByName, library, "jack_port_by_name")
           && loadInto (jack.portFlags, library, "jack_port_flags")
           && loadInto (jack.midiGetEventCount, library, "jack_midi_get_event_count")
           && loadInto (jack.midiEventGet, library, "jack_midi_event_get")
           && loadInto (jack.portUnregister, library, "jack_port_unregister");
}

const char* environment (const char* name, const char* otherwise)
{
    const auto* value = std::getenv (name);
    return value != nullptr && *value != '\0' ? value : otherwise;
}

bool isSocket (const std::string& path)
{
    struct stat status = {};
    return stat (path.c_str(), &status) == 0 && S_ISSOCK (status.st_mode);
}

// Whether a PipeWire daemon runs for this user, as its clients find it.
bool pipeWireRuns()
{
    const std::string remote = environment ("PIPEWIRE_REMOTE", "pipewire-0");
    if (remote.front() == '/')
        return isSocket (remote);

    const auto* folder = environment ("PIPEWIRE_RUNTIME_DIR", environment ("XDG_RUNTIME_DIR", nullptr));
    return folder != nullptr && isSocket (std::string (folder) + "/" + remote);
}

// Whether a JACK server (jackd) takes connections under the server name
// libjack will use, asked on its socket: a libjack client opened and closed
// again only to ask can leave libjack's lock held (see JackClients.h).
bool jackServerAnswers()
{
    const auto path = std::string ("/dev/shm/jack_") + environment ("JACK_DEFAULT_SERVER", "default") + "_"
                      + std::to_string (getuid()) + "_0";
    sockaddr_un address{};
    if (path.size() >= sizeof (address.sun_path))
        return false;

    address.sun_family = AF_UNIX;
    path.copy (address.sun_path, path.size());
    const auto fd = socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto answers = fd >= 0 && connect (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0;
    if (fd >= 0)
        close (fd);
    return answers;
}

// The system's libjack (jackd's, or PipeWire's where the system or pw-jack
// put it first), except on a desktop where PipeWire runs and no JACK server
// does: there the app plays through PipeWire's JACK layer, where Debian's
// pipewire-jack installs it, as it would under pw-jack.
const LibJack* choose()
{
    static LibJack system, pipeWire;

    // A library stays loaded for the rest of the process: a client's threads
    // may still run in it.
    static auto* const systemLibrary = []
    {
        auto* library = dlopen ("libjack.so.0", RTLD_NOW | RTLD_LOCAL);
        return library != nullptr ? library : dlopen ("libjack.so", RTLD_NOW | RTLD_LOCAL);
    }();
    static const auto haveSystem = [&]
    {
        system.isPipeWire = systemLibrary != nullptr && dlsym (systemLibrary, "pw_init") != nullptr;
        return loadFrom (system, systemLibrary);
    }();

#ifdef KV7_PIPEWIRE_JACK_LIBRARY
    if (! system.isPipeWire && pipeWireRuns() && ! jackServerAnswers())
    {
        static const auto havePipeWire = [&]
        {
            pipeWire.isPipeWire = true;
            return loadFrom (pipeWire, dlopen (KV7_PIPEWIRE_JACK_LIBRARY, RTLD_NOW | RTLD_LOCAL));
        }();

        if (havePipeWire)
            return &pipeWire;
    }
#endif

    return haveSystem ? &system : nullptr;
}

// Read on libjack's threads (the audio thread's too: two atomic loads, no
// lock), set on the message thread, first as it first looks for a server,
// before any of libjack's threads runs, then while no client is open.
std::atomic<const LibJack*> chosen{ nullptr };
std::atomic<bool> choiceMade{ false };
} // namespace

const LibJack* libJack()
{
    if (! choiceMade.load())
        chooseLibJackAgain();

    return chosen.load();
}

void chooseLibJackAgain()
{
    chosen = choose();
    choiceMade = true;
}

// PipeWire's JACK layer (0.3.65 and 1.4.2 alike) reads PIPEWIRE_LATENCY as
// each client opens, as the node latency the client asks for. It also gives
// each JACK client node.lock-quantum unless PIPEWIRE_PROPS says otherwise:
// the graph's quantum then stays where it was as the client becomes active
// unless PipeWire happens to count the client as newly moved to its driver,
// so the app joining a graph at 1024 frames stayed there about as often as
// it got its 128. Without the lock the graph runs at the smallest period
// its nodes ask for, as it does for a stream. (A PIPEWIRE_PROPS the player
// set is left as it is.)
void askPipeWireForPeriod (int frames)
{
    const auto latency = std::to_string (frames) + "/" + std::to_string (pipeWirePeriodRate);
    setenv ("PIPEWIRE_LATENCY", latency.c_str(), 1);
    setenv ("PIPEWIRE_PROPS", "{ node.lock-quantum = false }", 0);
}
