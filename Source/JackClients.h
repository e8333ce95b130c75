// The JACK clients the app has open, and whether the server they belong to
// still runs.
//
// jackd's libjack: all of a process's clients talk to one server, and libjack
// keeps what it knows of that server's clients (the futex each one waits on)
// once for the whole process, starting afresh only when no client is left
// open. So once any client has heard that its server has gone, every client
// has gone with it, and all of them are closed before the process opens the
// next: one left open made the next server's clients wait on the old
// server's futexes (the graph stalled for good), and one left to libjack is
// freed behind its owner's pointer as the next opens, so that a query on it
// aborts the process in libjack ("Assertion `manager' failed"). They are not
// closed sooner: a client closed while a shutting-down jackd (1.9) still
// tells it of its ports going ends that jackd with SIGPIPE; nor from a
// shutdown callback, which libjack may run inside a call another thread is
// making.
//
// PipeWire's JACK layer: each client has a connection of its own, so a
// client whose server has gone keeps nothing from the next; but closing one
// corrupts the heap (pipewire-jack 1.4.2, Debian 13: jack_client_close calls
// pw_core_disconnect, which frees the memory pool with the buffers of every
// port that was linked, then frees each port's buffers from that pool again;
// while the server runs, jack_deactivate has had the server take the buffers
// back first). So such a client is left open, never to be used again (and
// with its connection gone, nothing wakes it to call the app back): what it
// keeps is its three idle threads and its memory, once for each time the
// server went.
//
// Used on the message thread, but for serverHasGone and isCurrent, which
// libjack's threads call too.
#pragma once

#include "LibJack.h"

#include <functional>

namespace JackClients
{
// The library the next client opens with: chosen again while no client is
// open, so that a server of the other kind that started meanwhile is found
// (see LibJack.h); after the clients of a gone server are closed.
const LibJack* library();

// Opens a client into the owner's pointer, which is set to null should the
// client be closed here, its server gone; onGone then runs on the message
// thread. Returns the server it belongs to, for isCurrent.
int open (jack_client_t*& owner, const char* name, jack_status_t& status, std::function<void()> onGone);

// Closes the owner's client now while its server runs; otherwise leaves it to
// be closed before the next client opens.
void close (jack_client_t*& owner);

void closeClientsOfGoneServer();

// Called by each client's shutdown callback, on one of libjack's threads.
void serverHasGone();

// Whether the server a client was opened on still runs, as far as any client
// of the process has heard.
bool isCurrent (int server);
} // namespace JackClients
