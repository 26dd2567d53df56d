// HttpClient.h
//
// Fire-and-forget HTTP requests to one server through WinINet in
// asynchronous mode. Nothing waits for an answer: a request is finished when
// WinINet reports its completion, and the completion only releases what the
// request held. The session and the connection are made by the first request
// and kept; the usage-report client owns one instance.
//
// No reply is ever read. A request goes out with HttpSendRequestExA and is
// never ended with HttpEndRequest, so WinINet does not read the reply at all:
// whatever a server answers (a reply whose headers or body never end
// included) stays in the socket's buffers, bounded by the system, and is
// dropped when the request is closed. The process keeps no byte of a reply.
//
// Request handles in flight belong to their request context: once the
// request is sent, the completion callback arms a one-shot timer that closes
// the handle (once) kReplyGraceMs later, and the context is freed when WinINet
// reports the handle closing and the timer is done with it. The grace lets
// the server read the request before the connection goes: closing a socket
// with unread bytes (a reply, a TLS ticket) resets it, and a reset can drop
// request bytes still on their way. The client itself never closes a handle
// that is under way, so no handle is ever closed twice.
#pragma once

#include <windows.h>
#include <wininet.h>
#include <string>

// One per request in flight (heap); the WinINet context value of its request.
struct HttpRequestContext
{
  HINTERNET hRequest;
  char *pszBody;          // strdup copy of the body, or null
  volatile LONG nClosed;  // set by whoever closes hRequest first (or by its closing notice)
  volatile LONG nRefs;    // the request handle's, and the close timer's while armed
  volatile LONG nSending; // 1 until the request is out (or has failed)
  HANDLE hCloseTimer;     // the timer that closes hRequest after the grace, or null
};

class HttpClient
{
public:
  // The host, the secure mode and the port come from the reporting
  // configuration (Engine/Reporting/ReportingConfig.h).
  explicit HttpClient(const char *userAgent);
  ~HttpClient();

  // Returns true only when WinINet sent the request synchronously; false when
  // a step failed and when the request went on asynchronously (the normal case).
  bool Request(const char *verb, const char *object, const char *body, const char *referrer);
  bool Post(const char *object);
  bool Get(const char *object, const char *referrer);
  bool Head(const char *object, const char *referrer);

  bool OpenSession();
  bool Connect();
  void SetHost(const char *host);
  void SetHeaders(const char *headers);
  void SetSecure(bool secure) { m_bSecure = secure; }
  void SetPort(INTERNET_PORT port) { m_nPort = port; }
  void Close();
  void Disconnect();
  void CloseRequest();
  bool CheckResult(bool result);

  DWORD GetLastError() const { return m_dwLastError; }
  bool IsSecure() const { return m_bSecure; }
  const char *GetHost() const { return m_pszHost; }
  const char *GetHeaders() const { return m_pszHeaders; }
  const std::string &GetUserAgent() const { return m_strUserAgent; }
  HINTERNET GetSession() const { return m_hSession; }
  HINTERNET GetConnection() const { return m_hConnection; }
  HINTERNET GetLatestRequest() const { return m_hRequest; }
  INTERNET_PORT GetPort() const;
  DWORD GetRequestFlags() const;

  // Request contexts not yet freed, over all clients of the process (a sent
  // request stays until its grace is over).
  static LONG LiveRequestCount();
  // Requests still on their way out (resolving, connecting, sending), over
  // all clients of the process: a process must not end under one of these,
  // as WinINet's threads are then still at work for it.
  static LONG SendingRequestCount();

  // How long a sent request stays open before it is closed unread.
  static const DWORD kReplyGraceMs = 3000;

private:
  HttpClient(const HttpClient &) = delete;
  HttpClient &operator=(const HttpClient &) = delete;

  HINTERNET m_hSession;
  HINTERNET m_hConnection;
  HINTERNET m_hRequest;
  DWORD m_dwLastError;
  bool m_bSecure;
  INTERNET_PORT m_nPort;
  char *m_pszHost;
  char *m_pszHeaders;
  std::string m_strUserAgent;
};

void CALLBACK HttpStatusCallback(HINTERNET handle, DWORD_PTR context, DWORD status,
                                 LPVOID information, DWORD length);
