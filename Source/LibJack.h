// libjack's entry points, loaded when the app first looks for a JACK server
// rather than linked: the app starts and plays through ALSA on a system
// without JACK (the package only recommends libjack), and PipeWire's JACK
// layer is found under the same library name.
#pragma once

#include <jack/jack.h>
#include <jack/midiport.h>

struct LibJack
{
    decltype (&::jack_client_open) clientOpen;
    decltype (&::jack_client_close) clientClose;
    decltype (&::jack_activate) activate;
    decltype (&::jack_deactivate) deactivate;
    decltype (&::jack_get_buffer_size) getBufferSize;
    decltype (&::jack_get_sample_rate) getSampleRate;
    decltype (&::jack_on_shutdown) onShutdown;
    decltype (&::jack_set_error_function) setErrorFunction;
    decltype (&::jack_set_process_callback) setProcessCallback;
    decltype (&::jack_set_port_connect_callback) setPortConnectCallback;
    decltype (&::jack_set_xrun_callback) setXrunCallback;
    decltype (&::jack_port_register) portRegister;
    decltype (&::jack_port_get_buffer) portGetBuffer;
    decltype (&::jack_port_name) portName;
    decltype (&::jack_port_connected) portConnected;
    decltype (&::jack_port_get_latency_range) portGetLatencyRange;
    decltype (&::jack_get_ports) getPorts;
    decltype (&::jack_connect) connect;
    decltype (&::jack_free) free;
    decltype (&::jack_get_client_name) getClientName;
    decltype (&::jack_port_by_name) portByName;
    decltype (&::jack_port_flags) portFlags;
    decltype (&::jack_midi_get_event_count) midiGetEventCount;
    decltype (&::jack_midi_event_get) midiEventGet;
    decltype (&::jack_port_unregister) portUnregister;
    decltype (&::jack_set_port_registration_callback) setPortRegistrationCallback;

    // Whether this is PipeWire's JACK layer rather than jackd's libjack: the
    // two differ in what survives their server going (see JackClients.h).
    bool isPipeWire = false;
};

// The library the app's clients open with, or null when there is none (or
// it lacks an entry point the app uses). Loaded on first use; each library
// stays loaded for the rest of the process.
const LibJack* libJack();

// Chooses the library again, as on first use: for a server that started
// after the app (PipeWire where jackd was looked for, or jackd where
// PipeWire was). Called only while the app has no client open, so that
// nothing holds on to the library chosen before.
void chooseLibJackAgain();
