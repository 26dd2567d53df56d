// TlsEndpoint.cpp: server-side TLS over memory buffers, pumped through a
// Winsock socket (OpenSSL cannot use a Winsock socket directly under Wine).
#include <winsock2.h>
#include <windows.h>

#include "TlsEndpoint.h"
#include "support/GTest.h"

#if defined(__WINE__)
#include "Engine/Utils/NativeBegin.h"
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include "Engine/Utils/NativeEnd.h"
#include <stdio.h>

namespace
{
  // The SSL context is built once per process and shared by every endpoint; the certificate path
  // is kept beside it so that later calls hand out the same file.
  SSL_CTX *g_pContext = NULL;
  std::string g_strCertificateFile;

  // A self-signed certificate for 127.0.0.1, the key in memory only.
  bool MakeContext()
  {
    if (g_pContext)
      return true;
    // A fresh P-256 key is made on each run, so the certificate differs from run to run and a
    // client can trust it only through the PEM file written below.
    EVP_PKEY *key = EVP_EC_gen("P-256");
    X509 *cert = X509_new();
    if (!key || !cert)
      return false;
    // The value 2 selects an X.509 v3 certificate, which the extensions added below need.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // The certificate is valid from an hour before now to a day after, so a clock slightly behind
    // still accepts it.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME *name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, (const unsigned char *)"127.0.0.1", -1, -1, 0);
    // Issuer and subject are the same name, and the certificate is signed with its own key, which
    // makes it self-signed.
    X509_set_issuer_name(cert, name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, cert, cert, NULL, NULL, 0);
    const struct
    {
      int nid;
      const char *value;
    } extensions[] = { { NID_subject_alt_name, "IP:127.0.0.1" },
                       { NID_basic_constraints, "critical,CA:TRUE" } };
    for (const auto &e : extensions)
    {
      X509_EXTENSION *extension = X509V3_EXT_conf_nid(NULL, &v3, e.nid, e.value);
      if (!extension)
        return false;
      X509_add_ext(cert, extension, -1);
      X509_EXTENSION_free(extension);
    }
    if (!X509_sign(cert, key, EVP_sha256()))
      return false;

    // The file goes under the Unix temp path because the native OpenSSL opens it with fopen.
    std::string path = TestSupport::TempDirUnix() + "/mail-exchanger-ca.pem";
    FILE *file = fopen(path.c_str(), "wb");
    if (!file)
      return false;
    PEM_write_X509(file, cert);
    fclose(file);

    SSL_CTX *context = SSL_CTX_new(TLS_server_method());
    if (!context || SSL_CTX_use_certificate(context, cert) != 1 ||
        SSL_CTX_use_PrivateKey(context, key) != 1)
      return false;
    X509_free(cert);
    EVP_PKEY_free(key);
    g_pContext = context;
    g_strCertificateFile = path;
    return true;
  }
}

bool CTlsEndpoint::Available()
{
  return true;
}

std::string CTlsEndpoint::TrustedCertificateFile()
{
  return MakeContext() ? g_strCertificateFile : std::string();
}

CTlsEndpoint::CTlsEndpoint() : m_pSsl(NULL), m_Socket(INVALID_SOCKET) {}

CTlsEndpoint::~CTlsEndpoint()
{
  if (m_pSsl)
    SSL_free((SSL *)m_pSsl);
}

// Sends everything the engine has written to the write memory BIO, in chunks of at most 4096
// bytes; a partial send counts as failure.
bool CTlsEndpoint::Flush()
{
  BIO *out = SSL_get_wbio((SSL *)m_pSsl);
  char chunk[4096];
  int got;
  while ((got = BIO_read(out, chunk, sizeof(chunk))) > 0)
    if (send((SOCKET)m_Socket, chunk, got, 0) != got)
      return false;
  return true;
}

// Moves what the socket holds into the engine (waits at most 10 s).
bool CTlsEndpoint::Pump()
{
  // Pending output is flushed first; otherwise the peer would still be waiting for our handshake
  // bytes while we wait for its reply.
  if (!Flush())
    return false;
  fd_set set;
  FD_ZERO(&set);
  FD_SET((SOCKET)m_Socket, &set);
  timeval wait = { 10, 0 };
  if (select(0, &set, NULL, NULL, &wait) <= 0)
    return false;
  char chunk[4096];
  int got = recv((SOCKET)m_Socket, chunk, sizeof(chunk), 0);
  if (got <= 0)
    return false;
  // A single recv of at most 4096 bytes; the callers loop until the engine has enough.
  BIO_write(SSL_get_rbio((SSL *)m_pSsl), chunk, got);
  return true;
}

bool CTlsEndpoint::Accept(unsigned long long socket)
{
  if (!MakeContext())
    return false;
  m_Socket = socket;
  SSL *ssl = SSL_new(g_pContext);
  m_pSsl = ssl;
  // The read BIO is fed by Pump and the write BIO is drained by Flush; SSL_set_bio hands both to
  // the SSL, so SSL_free in the destructor releases them.
  SSL_set_bio(ssl, BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
  SSL_set_accept_state(ssl);
  // At most 50 rounds, each of which waits up to 10 s in Pump.
  for (int round = 0; round < 50; ++round)
  {
    int result = SSL_do_handshake(ssl);
    // The last handshake messages are still in the write BIO and must be flushed to reach the
    // client.
    if (result == 1)
      return Flush();
    if (SSL_get_error(ssl, result) != SSL_ERROR_WANT_READ || !Pump())
    {
      Flush(); // the alert, if any
      return false;
    }
  }
  return false;
}

int CTlsEndpoint::Recv(char *buffer, int size)
{
  while (true)
  {
    int got = SSL_read((SSL *)m_pSsl, buffer, size);
    if (got > 0)
      return got;
    // WANT_READ means the engine needs more bytes from the socket; any other error, or a failed
    // Pump, ends the connection with 0.
    if (SSL_get_error((SSL *)m_pSsl, got) != SSL_ERROR_WANT_READ || !Pump())
      return 0;
  }
}

bool CTlsEndpoint::Send(const std::string &text)
{
  // With empty text only the flush runs, which still sends any bytes the engine has pending.
  if (!text.empty() && SSL_write((SSL *)m_pSsl, text.data(), (int)text.size()) <= 0)
    return false;
  return Flush();
}

#else

// Without the Winelib build there is no TLS: Available is false, so the dependent tests skip, and
// every other call fails.
bool CTlsEndpoint::Available() { return false; }
std::string CTlsEndpoint::TrustedCertificateFile() { return std::string(); }
CTlsEndpoint::CTlsEndpoint() : m_pSsl(NULL), m_Socket(0) {}
CTlsEndpoint::~CTlsEndpoint() {}
bool CTlsEndpoint::Accept(unsigned long long) { return false; }
int CTlsEndpoint::Recv(char *, int) { return 0; }
bool CTlsEndpoint::Send(const std::string &) { return false; }
bool CTlsEndpoint::Flush() { return false; }
bool CTlsEndpoint::Pump() { return false; }

#endif
