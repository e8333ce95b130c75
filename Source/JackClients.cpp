#include "JackClients.h"

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

namespace
{
struct Client
{
    jack_client_t* client;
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
int open (jack_client_t*& owner, const char* name, jack_status_t& status, std::function<void()> onGone)
{
    closeClientsOfGoneServer();

    const auto server = shutdowns.load();
    owner = libJack()->clientOpen (name, JackNoStartServer, &status);

    if (owner != nullptr)
        opened().push_back ({ owner, &owner, server, std::move (onGone) });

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
        found->owner = nullptr;
        found->onGone = nullptr;
        owner = nullptr;
        return;
    }

    if (found != clients.end())
        clients.erase (found);

    libJack()->clientClose (std::exchange (owner, nullptr));
}

void closeClientsOfGoneServer()
{
    const auto current = shutdowns.load();
    auto& clients = opened();
    const auto stillCurrent = std::stable_partition (clients.begin(),
                                                     clients.end(),
                                                     [&] (const Client& client) { return client.server == current; });
    std::vector<Client> gone (std::make_move_iterator (stillCurrent), std::make_move_iterator (clients.end()));
    clients.erase (stillCurrent, clients.end());

    for (auto& client : gone)
    {
        libJack()->clientClose (client.client);

        if (client.owner != nullptr)
            *client.owner = nullptr;

        if (client.onGone != nullptr)
            client.onGone();
    }
}

void serverHasGone() { ++shutdowns; }

bool isCurrent (int server) { return server == shutdowns.load(); }
} // namespace JackClients
