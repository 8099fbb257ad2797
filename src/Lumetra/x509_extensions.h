// Certificate extension helpers that both curves' certificate builders use.
#pragma once

#include <openssl/x509.h>

// Adds an extension made from a configuration text; 1 added, -1 refused.
int AddCertExtension(X509* issuer, X509* subject, int nid, const char* value);
// Copies the request's requested extensions into |cert|; 1 success, 0 failure.
int CopyRequestExtensions(X509_REQ* request, X509* cert);
