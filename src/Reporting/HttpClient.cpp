// HttpClient.cpp: asynchronous fire-and-forget HTTP requests over WinINet.
#include "Engine/Reporting/HttpClient.h"
#include "Engine/Reporting/ReportingConfig.h"

#include <atomic>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace
{
  std::atomic<LONG> g_nLiveRequests(0);
  std::atomic<LONG> g_nSendingRequests(0);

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
    context->nRefs = 1;
    context->hCloseTimer = NULL;
    context->nSending = 1;
    ++g_nLiveRequests;
    ++g_nSendingRequests;
    return context;
  }

  // The request is out, or will never be: it no longer keeps the process.
  void FinishSending(HttpRequestContext *context)
  {
    if (InterlockedExchange(&context->nSending, 0) == 1)
      --g_nSendingRequests;
  }

  void ReleaseContext(HttpRequestContext *context)
  {
    if (InterlockedDecrement(&context->nRefs) != 0)
      return;
    FinishSending(context);
    if (context->hCloseTimer)
      DeleteTimerQueueTimer(NULL, context->hCloseTimer, NULL); // does not wait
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

  VOID CALLBACK CloseAfterGrace(PVOID contextValue, BOOLEAN)
  {
    HttpRequestContext *context = (HttpRequestContext *)contextValue;
    CloseContextHandle(context);
    ReleaseContext(context);
  }

  // The request is out: close it unread once the server has had time to
  // read it (see the header); at once when no timer can be had.
  void CloseAfterSend(HttpRequestContext *context)
  {
    FinishSending(context);
    // One reference for the timer, one held here until the timer's handle
    // is stored (the last release deletes the timer through it).
    InterlockedExchangeAdd(&context->nRefs, 2);
    HANDLE timer = NULL;
    if (CreateTimerQueueTimer(&timer, NULL, CloseAfterGrace, context, HttpClient::kReplyGraceMs, 0,
                              WT_EXECUTEONLYONCE))
      InterlockedExchangePointer(&context->hCloseTimer, timer);
    else
    {
      CloseContextHandle(context);
      ReleaseContext(context); // the timer's
    }
    ReleaseContext(context);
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
    ReleaseContext(context);
    return false;
  }
  context->hRequest = request;

  // From here on the context may be freed by WinINet's threads at any time.
  // The request is sent whole (headers and body) and never ended: WinINet
  // reads no reply (see the header).
  char *bodyCopy = context->pszBody;
  DWORD bodyLength = bodyCopy ? (DWORD)strlen(bodyCopy) : 0;
  INTERNET_BUFFERSA buffers;
  memset(&buffers, 0, sizeof(buffers));
  buffers.dwStructSize = sizeof(buffers);
  buffers.lpcszHeader = m_pszHeaders;
  buffers.dwHeadersLength = m_pszHeaders ? (DWORD)strlen(m_pszHeaders) : 0;
  buffers.dwHeadersTotal = buffers.dwHeadersLength;
  buffers.lpvBuffer = bodyCopy;
  buffers.dwBufferLength = bodyLength;
  buffers.dwBufferTotal = bodyLength;
  if (HttpSendRequestExA(request, &buffers, NULL, 0, (DWORD_PTR)context))
  {
    // Sent at once (a session without INTERNET_FLAG_ASYNC): no completion
    // notice follows.
    CloseAfterSend(context);
    return true;
  }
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

LONG HttpClient::SendingRequestCount()
{
  return g_nSendingRequests.load();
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
      const INTERNET_ASYNC_RESULT *result = (const INTERNET_ASYNC_RESULT *)information;
      if (result && length >= sizeof(INTERNET_ASYNC_RESULT) && result->dwResult)
        CloseAfterSend(context);
      else
      {
        FinishSending(context);
        CloseContextHandle(context); // the send failed: nothing to wait for
      }
    }
    break;

  case INTERNET_STATUS_HANDLE_CLOSING:
    // The last notice WinINet gives for a handle: the request is over (the
    // session may have been closed under it). A close timer still armed
    // finds the handle closed and only releases its reference.
    if (context && context->hRequest == handle)
    {
      InterlockedExchange(&context->nClosed, 1);
      ReleaseContext(context);
    }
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
