/*
 * Keeps one process-wide list of open JACK clients, each stamped with the shutdown count at its
 * opening, so a single shutdown makes every earlier entry stale. Opening sweeps out stale entries
 * before it chooses a library and records the new client. Closing a stale client only detaches its
 * owner and leaves the entry to the next sweep. The list has no lock; only the counter is atomic.
 */
#include "JackClients.h"

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

namespace
{
struct Client
{
    const LibJack* library;
    jack_client_t* client;
    // Written through by the sweep, so the caller's pointer must stay at this address until it is
    // closed.
    jack_client_t** owner;
    int server;
    std::function<void()> onGone;
};

std::vector<Client>& opened()
{
    static std::vector<Client> clients;
    return clients;
}

// Counts the shutdowns heard: a client belongs to the server that ran while
// the count stood where it stood when the client opened.
std::atomic<int> shutdowns{ 0 };
} // namespace

namespace JackClients
{
const LibJack* library()
{
    closeClientsOfGoneServer();

    if (opened().empty())
        chooseLibJackAgain();

    return libJack();
}

int open (jack_client_t*& owner, const char* name, jack_status_t& status, std::function<void()> onGone)
{
    const auto* library = JackClients::library();
    // Read before clientOpen: if a shutdown moves the count from 0 to 1 meanwhile, the client
    // keeps 0 and counts as gone.
    const auto server = shutdowns.load();
    owner = library != nullptr ? library->clientOpen (name, JackNoStartServer, &status) : nullptr;

    if (owner != nullptr)
        opened().push_back ({ library, owner, &owner, server, std::move (onGone) });

    return server;
}

void close (jack_client_t*& owner)
{
    if (owner == nullptr)
        return;

    auto& clients = opened();
    const auto found =
        std::find_if (clients.begin(), clients.end(), [&] (const Client& client) { return client.owner == &owner; });

    if (found != clients.end() && found->server != shutdowns.load())
    {
        // The entry may outlive its owner, so the sweep must find nothing of the owner's to write
        // to or call.
        found->owner = nullptr;
        found->onGone = nullptr;
        owner = nullptr;
        return;
    }

    if (found == clients.end())
        return;

    const auto* library = found->library;
    clients.erase (found);
    library->clientClose (std::exchange (owner, nullptr));
}

void closeClientsOfGoneServer()
{
    const auto current = shutdowns.load();
    auto& clients = opened();
    const auto stillCurrent = std::stable_partition (clients.begin(),
                                                     clients.end(),
                                                     [&] (const Client& client) { return client.server == current; });
    // Moved out before any onGone runs, since a callback that opens or closes a client changes the
    // list.
    std::vector<Client> gone (std::make_move_iterator (stillCurrent), std::make_move_iterator (clients.end()));
    clients.erase (stillCurrent, clients.end());

    for (auto& client : gone)
    {
        if (! client.library->isPipeWire)
            client.library->clientClose (client.client);

        if (client.owner != nullptr)
            *client.owner = nullptr;

        if (client.onGone != nullptr)
            client.onGone();
    }
}

void serverHasGone() { ++shutdowns; }

bool isCurrent (int server) { return server == shutdowns.load(); }
} // namespace JackClients
