// The sign-in callback server's request reading: any bytes a local process or web page sends to the
// loopback port, fed to examineRequest (when to stop reading) and parseRequest (what the request
// says) as the server thread feeds them, with no socket. A result is either a token or one of the two
// error codes; a request the reader refuses as too large is never accepted; a request that is
// complete stays complete whatever follows it; and the reader takes the request in pieces: feeding
// its first bytes, then all of them, gives the same verdict as feeding them at once.

#include "FuzzSupport.h"

#include "cloud/QX1LoginServer.h"

namespace
{
using Progress = QX1LoginServer::RequestProgress;

void requireWellFormed (const QX1LoginServer::Result& result)
{
    fuzz::require (result.ok == result.error.isEmpty(), "a result is either accepted or has an error code");
    fuzz::require (! result.ok || result.token.isNotEmpty(), "an accepted callback carries a token");
    fuzz::require (result.ok || result.error == "invalid_callback_body" || result.error == "missing_token_in_callback",
                   "a refused callback says why with one of its two codes");
    fuzz::require (result.ok || (result.token.isEmpty() || result.error == "missing_token_in_callback"),
                   "a refused callback hands on no token");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;

    // The first byte says where the first piece ends; the request is the rest.
    const auto* request = reinterpret_cast<const char*> (data + 1);
    const size_t length = size - 1;
    const size_t split = length == 0 ? 0 : (size_t) data[0] * length / 255;

    const auto progress = QX1LoginServer::examineRequest (request, length);
    fuzz::require (progress == Progress::needMore || progress == Progress::complete || progress == Progress::tooLarge,
                   "the reader's verdict is one of three");

    const auto result = QX1LoginServer::parseRequest (request, length);
    requireWellFormed (result);

    if (progress == Progress::tooLarge)
        fuzz::require (! result.ok, "a request refused as too large is never accepted");

    // The server stops reading at the first piece that is complete: what came before it decides.
    const auto first = QX1LoginServer::examineRequest (request, split);
    if (first == Progress::complete)
        fuzz::require (progress == Progress::complete, "a complete request stays complete whatever follows it");
    if (first != Progress::needMore)
        requireWellFormed (QX1LoginServer::parseRequest (request, split));

    return 0;
}
