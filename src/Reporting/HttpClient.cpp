// HttpClient.cpp: asynchronous fire-and-forget HTTP requests over WinINet.
#include "Engine/HttpClient.h"
#include "Engine/ReportingConfig.h"

#include <atomic>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace
{
  std::atomic<LONG> g_nLiveRequests(0);

  // The record of INTERNET_STATUS_COOKIE_HISTORY.
  struct TCookieHistory
  {
    BOOL fAccepted;
    BOOL fLeashed;
    BOOL fDowngraded;
    BOOL fRejected;
  };

  const DWORD kSecureFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_SECURE |
                             INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_NO_COOKIES;
  const DWORD kPlainFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_KEEP_CONNECTION |
                            INTERNET_FLAG_NO_COOKIES;

  char *CopyText(const char *text)
  {
    return text ? strdup(text) : NULL;
  }

  HttpRequestContext *NewContext(const char *body)
  {
    HttpRequestContext *context = new HttpRequestContext;
    context->hRequest = NULL;
    context->pszBody = CopyText(body);
    context->nClosed = 0;
    ++g_nLiveRequests;
    return context;
  }

  void FreeContext(HttpRequestContext *context)
  {
    free(context->pszBody);
    delete context;
    --g_nLiveRequests;
  }

  // Closes the request's handle unless someone already did.
  void CloseContextHandle(HttpRequestContext *context)
  {
    if (InterlockedExchange(&context->nClosed, 1) == 0)
      InternetCloseHandle(context->hRequest);
  }
}

HttpClient::HttpClient(const char *userAgent)
  : m_hSession(NULL),
    m_hConnection(NULL),
    m_hRequest(NULL),
    m_dwLastError(0),
    m_bSecure(GetReportingConfig().bCollectionSecure),
    m_nPort(GetReportingConfig().nCollectionPort),
    m_pszHost(NULL),
    m_pszHeaders(NULL),
    m_strUserAgent(userAgent ? userAgent : "")
{
  SetHost(GetReportingConfig().strCollectionHost.c_str());
  SetHeaders("Accept-Encoding:gzip, deflate\nContent-Type: text/plain; charset=UTF-8");
}

HttpClient::~HttpClient()
{
  Close();
  free(m_pszHost);
  free(m_pszHeaders);
}

INTERNET_PORT HttpClient::GetPort() const
{
  if (m_nPort != 0)
    return m_nPort;
  return m_bSecure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
}

DWORD HttpClient::GetRequestFlags() const
{
  // The server's certificate is checked in full, its name included.
  return m_bSecure ? kSecureFlags : kPlainFlags;
}

void HttpClient::SetHost(const char *host)
{
  free(m_pszHost);
  m_pszHost = CopyText(host);
}

void HttpClient::SetHeaders(const char *headers)
{
  free(m_pszHeaders);
  m_pszHeaders = CopyText(headers);
}

bool HttpClient::CheckResult(bool result)
{
  if (!result)
    m_dwLastError = ::GetLastError();
  return result;
}

bool HttpClient::OpenSession()
{
  if (!m_hSession)
    m_hSession = InternetOpenA(m_strUserAgent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, NULL, NULL,
                               INTERNET_FLAG_ASYNC);
  if (!CheckResult(m_hSession != NULL))
    return false;
  InternetSetStatusCallback(m_hSession, HttpStatusCallback);
  return true;
}

bool HttpClient::Connect()
{
  if (!OpenSession())
    return false;
  if (!m_hConnection)
  {
    // The connection's context stays 0: the status callback only ever sees
    // request contexts.
    m_hConnection = InternetConnectA(m_hSession, m_pszHost ? m_pszHost : "localhost", GetPort(),
                                     NULL, NULL, INTERNET_SERVICE_HTTP, 0, 0);
  }
  return CheckResult(m_hConnection != NULL);
}

bool HttpClient::Request(const char *verb, const char *object, const char *body,
                         const char *referrer)
{
  if (!Connect())
    return false;

  HttpRequestContext *context = NewContext(body);
  const char *acceptTypes[] = { NULL };
  HINTERNET request = HttpOpenRequestA(m_hConnection, verb, object, NULL, referrer, acceptTypes,
                                       GetRequestFlags(), (DWORD_PTR)context);
  m_hRequest = request;
  if (!request)
  {
    m_dwLastError = ::GetLastError();
    FreeContext(context);
    return false;
  }
  context->hRequest = request;

  // From here on the context may be freed by WinINet's threads at any time.
  char *bodyCopy = context->pszBody;
  DWORD bodyLength = bodyCopy ? (DWORD)strlen(bodyCopy) : 0;
  if (HttpSendRequestA(request, m_pszHeaders, (DWORD)-1, bodyCopy, bodyLength))
    return true;
  m_dwLastError = ::GetLastError();
  if (m_dwLastError == ERROR_IO_PENDING)
    return false;

  // Failed before it was under way: close it here; the closing notice frees
  // the context.
  m_hRequest = NULL;
  CloseContextHandle(context);
  return false;
}

bool HttpClient::Post(const char *object)
{
  return Request("POST", object, "", "Application");
}

bool HttpClient::Get(const char *object, const char *referrer)
{
  return Request("GET", object, NULL, referrer);
}

bool HttpClient::Head(const char *object, const char *referrer)
{
  return Request("HEAD", object, NULL, referrer);
}

void HttpClient::CloseRequest()
{
  // The latest request, when still under way, is closed by its completion.
  m_hRequest = NULL;
}

void HttpClient::Disconnect()
{
  CloseRequest();
  if (m_hConnection)
  {
    InternetCloseHandle(m_hConnection);
    m_hConnection = NULL;
  }
}

void HttpClient::Close()
{
  Disconnect();
  if (m_hSession)
  {
    InternetSetStatusCallback(m_hSession, NULL);
    InternetCloseHandle(m_hSession);
    m_hSession = NULL;
  }
}

LONG HttpClient::LiveRequestCount()
{
  return g_nLiveRequests.load();
}

void CALLBACK HttpStatusCallback(HINTERNET handle, DWORD_PTR contextValue, DWORD status,
                                 LPVOID information, DWORD length)
{
  HttpRequestContext *context = (HttpRequestContext *)contextValue;
  switch (status)
  {
  case INTERNET_STATUS_REQUEST_COMPLETE:
    if (context)
    {
      printf("Status: Request complete: %s\n", context->pszBody ? context->pszBody : "");
      fflush(stdout);
      CloseContextHandle(context);
    }
    break;

  case INTERNET_STATUS_HANDLE_CLOSING:
    // The last notice WinINet gives for a handle: the request is over.
    if (context && context->hRequest == handle)
      FreeContext(context);
    break;

  case INTERNET_STATUS_COOKIE_HISTORY:
    if (information && length >= sizeof(TCookieHistory))
    {
      const TCookieHistory *history = (const TCookieHistory *)information;
      if (history->fAccepted)
        printf("Cookie Accepted\n");
      if (history->fLeashed)
        printf("Cookie Leashed\n");
      if (history->fDowngraded)
        printf("Cookie Downgraded\n");
      if (history->fRejected)
        printf("Cookie Rejected\n");
    }
    break;

  default:
    break;
  }
}
