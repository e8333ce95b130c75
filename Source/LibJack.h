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
    decltype (&::jack_set_port_registration_callback) setPortRegistrationCallback;
    decltype (&::jack_set_latency_callback) setLatencyCallback;
    decltype (&::jack_set_buffer_size_callback) setBufferSizeCallback;
    decltype (&::jack_port_register) portRegister;
    decltype (&::jack_port_get_buffer) portGetBuffer;
    decltype (&::jack_port_name) portName;
    decltype (&::jack_port_connected) portConnected;
    decltype (&::jack_port_get_latency_range) portGetLatencyRange;
    decltype (&::jack_port_set_latency_range) portSetLatencyRange;
    decltype (&::jack_recompute_total_latencies) recomputeTotalLatencies;
    decltype (&::jack_get_ports) getPorts;
    decltype (&::jack_connect) connect;
    decltype (&::jack_free) free;
    decltype (&::jack_get_client_name) getClientName;
    decltype (&::jack_port_by_name) portByName;
    decltype (&::jack_port_flags) portFlags;
    decltype (&::jack_midi_get_event_count) midiGetEventCount;
    decltype (&::jack_midi_event_get) midiEventGet;
    decltype (&::jack_port_unregister) portUnregister;

    // Whether this is PipeWire's JACK layer rather than jackd's libjack: the
    // two differ in what survives their server going (see JackClients.h) and
    // in which ports they mark physical (see JackDevice.cpp).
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

// The period the app asks PipeWire for by default: a guitar played through
// the pedal wants to hear it at once, and PipeWire's JACK layer otherwise
// runs a client at the graph's quantum (1024 frames, 21 ms, on a desktop).
inline constexpr int defaultPipeWirePeriod = 128;
// The rate the period is counted at: PipeWire scales it to the graph's.
inline constexpr int pipeWirePeriodRate = 48000;

// Asks PipeWire's JACK layer for this period (in frames at
// pipeWirePeriodRate) for every client the app opens from now on: PipeWire
// runs its graph at the smallest period its nodes ask for, within the
// quantum limits it is configured with. A JACK server keeps its own period.
void askPipeWireForPeriod (int frames);
