// TlsEndpoint.h
//
// The server side of TLS on one accepted loopback connection, for the SMTP
// sink's STARTTLS: a certificate for 127.0.0.1 made by the test itself, which
// the mail client is told to trust (CReportingConfig::strMailCaFile). Built
// on the system's OpenSSL, so only the Winelib build has it: Available()
// answers false on the Windows build and the tests that need it skip.
#pragma once

#include <string>

class CTlsEndpoint
{
public:
  static bool Available();
  // Makes the key and certificate once per process and writes the
  // certificate (PEM) to a file; its path as the mail client takes it, or
  // empty when that failed.
  static std::string TrustedCertificateFile();

  CTlsEndpoint();
  ~CTlsEndpoint();

  // The handshake on a connected socket (a Winsock SOCKET); false on failure.
  bool Accept(unsigned long long socket);
  // Reads decrypted bytes: their count, or 0 when the connection ended.
  int Recv(char *buffer, int size);
  bool Send(const std::string &text);

private:
  CTlsEndpoint(const CTlsEndpoint &) = delete;
  CTlsEndpoint &operator=(const CTlsEndpoint &) = delete;
  bool Flush();
  bool Pump();

  void *m_pSsl;
  unsigned long long m_Socket;
};
