// The MD5 interface of the hash library (RFC 1321), C calling convention.
// A context holds one digest in progress: create, update any number of times, final
// once, then destroy.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MD5Context* MD5_HANDLE;

// A new context, or null when no memory is left.
MD5_HANDLE MD5_Create(void);
// Hashes count bytes; 1 on success, 0 for a null context or a finished one.
int MD5_Update(MD5_HANDLE context, const void* bytes, size_t count);
// Writes the 16-byte digest; 1 on success, 0 for a null context or a finished one.
int MD5_Final(unsigned char digest[16], MD5_HANDLE context);
// Releases the context; null is ignored.
void MD5_Destroy(MD5_HANDLE context);

#ifdef __cplusplus
}
#endif
