#include "LibJack.h"

#include <dlfcn.h>

namespace
{
template <typename Function>
bool loadInto (Function& function, void* library, const char* name)
{
    function = reinterpret_cast<Function> (dlsym (library, name));
    return function != nullptr;
}

const LibJack* load()
{
    static LibJack jack;
    void* library = dlopen ("libjack.so.0", RTLD_NOW | RTLD_LOCAL);

    if (library == nullptr)
        library = dlopen ("libjack.so", RTLD_NOW | RTLD_LOCAL);

    if (library == nullptr)
        return nullptr;

    const auto complete =
        loadInto (jack.clientOpen, library, "jack_client_open")
        && loadInto (jack.clientClose, library, "jack_client_close")
        && loadInto (jack.activate, library, "jack_activate") && loadInto (jack.deactivate, library, "jack_deactivate")
        && loadInto (jack.getBufferSize, library, "jack_get_buffer_size")
        && loadInto (jack.getSampleRate, library, "jack_get_sample_rate")
        && loadInto (jack.onShutdown, library, "jack_on_shutdown")
        && loadInto (jack.setErrorFunction, library, "jack_set_error_function")
        && loadInto (jack.setProcessCallback, library, "jack_set_process_callback")
        && loadInto (jack.setPortConnectCallback, library, "jack_set_port_connect_callback")
        && loadInto (jack.setXrunCallback, library, "jack_set_xrun_callback")
        && loadInto (jack.portRegister, library, "jack_port_register")
        && loadInto (jack.portGetBuffer, library, "jack_port_get_buffer")
        && loadInto (jack.portName, library, "jack_port_name")
        && loadInto (jack.portConnected, library, "jack_port_connected")
        && loadInto (jack.portGetLatencyRange, library, "jack_port_get_latency_range")
        && loadInto (jack.getPorts, library, "jack_get_ports") && loadInto (jack.connect, library, "jack_connect")
        && loadInto (jack.free, library, "jack_free");

    // The library stays loaded for the rest of the process either way: a
    // client's threads may still run in it.
    return complete ? &jack : nullptr;
}
} // namespace

const LibJack* libJack()
{
    static const LibJack* const loaded = load();
    return loaded;
}
