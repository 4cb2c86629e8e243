/*
 * Turns secrets, stored or new, into the digests that the registry lists hold, and orders their
 * names without regard to case. The clear text of a stored secret lives only in a local buffer,
 * wiped before return.
 */
#include "DigestStore.h"

#include <string.h>

#include "TraceClient.h"
#include "dbcs.h"
#include "keydigest.h"

bool RegistryNameLess::operator()(const std::string& a, const std::string& b) const
{
    return DbcsStrICmp(a.c_str(), b.c_str()) < 0;
}

std::string DigestOfStoredSecret(char* scrambled, size_t scrambledSize, size_t minLength, size_t maxLength,
                                 const char* invalidTrace)
{
    char text[256];
    if (maxLength >= sizeof text)
        maxLength = sizeof text - 1;
    // The size passed includes the terminator: a maximum of 16 gives 17, and the limit above keeps
    // it within the 256 bytes.
    UnscrambleText(SCRAMBLE_SEED_STORED_KEY, scrambled, text, (int)maxLength + 1);
    SecureZeroMemory(scrambled, scrambledSize);
    std::string digest;
    if (strlen(text) < minLength)
        TracePrintf("%s", invalidTrace);
    else
        digest = DigestOf(text);
    SecureZeroMemory(text, sizeof text);
    return digest;
}

DWORD DigestOfNewSecret(const char* secret, size_t minLength, size_t maxLength, std::string* digest)
{
    size_t length = secret ? strlen(secret) : 0;
    if (length < minLength || length > maxLength)
        return ERROR_INVALID_PARAMETER;
    *digest = DigestOf(secret);
    // An empty digest means that hashing failed.
    return digest->empty() ? ERROR_MOD_NOT_FOUND : ERROR_SUCCESS;
}
