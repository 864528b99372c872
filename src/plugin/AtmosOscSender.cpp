#include "plugin/AtmosOscSender.h"
#include "plugin/XmlTextCheck.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>

namespace
{

// The numeric IPv4 address of a host name or address text, or an empty string when it has
// none. juce::OSCSender::connect only binds a local socket and keeps the name: every send then
// looks the name up again, and a name that does not resolve is looked up afresh on every
// message, blocking the message thread each time. Resolving once here and handing the sender
// the numeric text keeps name lookups out of the timer tick. Only IPv4 counts, because the
// sender's datagram socket is an IPv4 socket: an IPv6-only target could never be reached
// through it, and "localhost" must give 127.0.0.1 even where the resolver lists ::1 first.
juce::String resolveIPv4Address(const juce::String& host)
{
    if (host.isEmpty())
        return {};

    addrinfo hints {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;

    addrinfo* found = nullptr;
    if (getaddrinfo(host.toRawUTF8(), nullptr, &hints, &found) != 0 || found == nullptr)
        return {};

    juce::String address;
    for (const auto* entry = found; entry != nullptr && address.isEmpty(); entry = entry->ai_next)
    {
        if (entry->ai_family != AF_INET || entry->ai_addr == nullptr)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
        if (inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof(text)) != nullptr)
            address = text;
    }
    freeaddrinfo(found);
    return address;
}

// A local UDP socket on any free port whose writes fail instead of waiting. A blocking socket
// stalls for seconds once datagrams to a host that does not answer (a switched-off renderer on
// the local network) fill its send queue while the address is still being resolved.
std::unique_ptr<juce::DatagramSocket> openNonBlockingSocket()
{
    auto socket = std::make_unique<juce::DatagramSocket>(true); // broadcast allowed, as JUCE's own
    const int handle = socket->getRawSocketHandle();
    if (handle < 0 || ! socket->bindToPort(0))
        return nullptr;
    const int flags = fcntl(handle, F_GETFL);
    if (flags < 0 || fcntl(handle, F_SETFL, flags | O_NONBLOCK) < 0)
        return nullptr;
    return socket;
}

} // namespace

juce::String AtmosOscSender::boundedHost(const juce::String& host)
{
    if (host.getNumBytesAsUTF8() <= static_cast<size_t>(maxHostBytes) && isUnicodeText(host))
        return host;
    juce::String bounded;
    size_t bytes = 0;
    for (auto character = host.getCharPointer(); ! character.isEmpty();)
    {
        const auto c = character.getAndAdvance();
        if (! isUnicodeCharacter(c))
            continue;
        bytes += juce::CharPointer_UTF8::getBytesRequiredFor(c);
        if (bytes > static_cast<size_t>(maxHostBytes))
            break;
        bounded += c;
    }
    return bounded;
}

AtmosOscSender::~AtmosOscSender()
{
    sender.disconnect(); // the sender lets go of the socket before it is closed
}

void AtmosOscSender::setSettings(const Settings& newSettings)
{
    const auto host = boundedHost(newSettings.host);
    const bool sameConnection
        = host == settings.host && newSettings.port == settings.port && newSettings.enabled == settings.enabled;
    settings = newSettings;
    settings.host = host;
    // Format, numbering and parameter changes take effect at the next tick on the open socket.
    if (sameConnection && connected)
        return;

    sender.disconnect();
    socket.reset();
    connected = false;
    if (settings.enabled)
    {
        const auto address = resolveIPv4Address(settings.host);
        if (address.isNotEmpty())
            socket = openNonBlockingSocket();
        connected = socket != nullptr && sender.connectToSocket(*socket, address, settings.port);
        if (! connected)
            socket.reset();
    }
    sentCount = 0;
}
