// LoopbackServer.cpp: loopback HTTP and SMTP servers for the reporting tests.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include "LoopbackServer.h"
#include "TlsEndpoint.h"

namespace
{
  // This becomes true only once WSAStartup succeeds, so a failed start is retried on the next
  // call.
  bool g_bWinsockReady = false;

  void EnsureWinsock()
  {
    if (!g_bWinsockReady)
    {
      WSADATA data;
      g_bWinsockReady = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
  }

  SOCKET OpenListener(unsigned short &port)
  {
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listener == INVALID_SOCKET)
      return listener;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    int size = sizeof(address);
    if (bind(listener, (sockaddr *)&address, sizeof(address)) != 0 ||
        getsockname(listener, (sockaddr *)&address, &size) != 0)
    {
      closesocket(listener);
      return INVALID_SOCKET;
    }
    port = ntohs(address.sin_port);
    return listener;
  }

  bool Readable(SOCKET socket, int milliseconds)
  {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(socket, &set);
    // For example, 50 ms gives {0, 50000}. Winsock ignores select's first argument.
    timeval wait = { milliseconds / 1000, (milliseconds % 1000) * 1000 };
    return select(0, &set, NULL, NULL, &wait) > 0;
  }

  void SendText(SOCKET socket, const std::string &text)
  {
    // This makes a single send call. A partial send or an error is not reported.
    send(socket, text.data(), (int)text.size(), 0);
  }

  // Reads until the buffer holds terminator (or 10 s pass, or the peer closes).
  bool ReadUntil(SOCKET socket, std::string &buffer, const std::string &terminator,
                 volatile LONG *stop, std::string *raw = NULL)
  {
    // The round counter resets after every chunk received. The 10 s limit (200 empty waits of 50
    // ms) therefore measures silence, not the whole read, and a set stop flag ends the loop early.
    for (int round = 0; round < 200 && !*stop; ++round)
    {
      if (buffer.find(terminator) != std::string::npos)
        return true;
      if (!Readable(socket, 50))
        continue;
      char chunk[4096];
      int got = recv(socket, chunk, sizeof(chunk), 0);
      // A return of 0 (peer closed) or below 0 (socket error) ends the read as a failure.
      if (got <= 0)
        return false;
      buffer.append(chunk, got);
      if (raw)
        raw->append(chunk, got);
      round = 0;
    }
    return buffer.find(terminator) != std::string::npos;
  }
}

CLoopbackServer::CLoopbackServer()
  : m_Mode(kHttpOk), m_Listener(INVALID_SOCKET), m_nPort(0), m_hThread(NULL), m_nStop(0),
    m_nStreamed(0), m_bHungUp(0), m_bStreamEnded(0)
{
  InitializeCriticalSection(&m_Lock);
}

CLoopbackServer::~CLoopbackServer()
{
  // Stop runs first so the thread has finished with the lock and the lists before the critical
  // section is deleted.
  Stop();
  DeleteCriticalSection(&m_Lock);
}

bool CLoopbackServer::Start(Mode mode)
{
  EnsureWinsock();
  m_Mode = mode;
  unsigned short port = 0;
  SOCKET listener = OpenListener(port);
  // A backlog of 16 lets several client connections queue while Run serves them one at a time.
  if (listener == INVALID_SOCKET || listen(listener, 16) != 0)
    return false;
  m_Listener = listener;
  m_nPort = port;
  // The flag is cleared before the thread starts, so a server that was stopped can be started
  // again.
  m_nStop = 0;
  m_hThread = CreateThread(NULL, 0, ThreadProc, this, 0, NULL);
  return m_hThread != NULL;
}

void CLoopbackServer::Stop()
{
  if (!m_hThread)
    return;
  // The thread checks the flag between its 50 ms waits. The listener and held sockets are closed
  // only after the thread has been waited on.
  InterlockedExchange(&m_nStop, 1);
  WaitForSingleObject(m_hThread, 15000);
  CloseHandle(m_hThread);
  m_hThread = NULL;
  closesocket((SOCKET)m_Listener);
  m_Listener = INVALID_SOCKET;
  // Connections that kHttpSilent keeps open are closed only here.
  for (unsigned long long held : m_Held)
    closesocket((SOCKET)held);
  m_Held.clear();
}

// Returns a port that was free a moment ago and now has no listener, for a connection that should
// be refused.
unsigned short CLoopbackServer::ClosedPort()
{
  EnsureWinsock();
  unsigned short port = 0;
  SOCKET socket = OpenListener(port);
  closesocket(socket);
  return port;
}

void CLoopbackServer::Add(std::vector<std::string> &list, const std::string &text)
{
  // The lists are shared with the server thread, so this append and the copying getters all hold
  // m_Lock.
  EnterCriticalSection(&m_Lock);
  list.push_back(text);
  LeaveCriticalSection(&m_Lock);
}

std::vector<std::string> CLoopbackServer::Received()
{
  EnterCriticalSection(&m_Lock);
  std::vector<std::string> copy = m_Received;
  LeaveCriticalSection(&m_Lock);
  return copy;
}

std::vector<std::string> CLoopbackServer::Heads()
{
  EnterCriticalSection(&m_Lock);
  std::vector<std::string> copy = m_Heads;
  LeaveCriticalSection(&m_Lock);
  return copy;
}

std::string CLoopbackServer::Raw()
{
  EnterCriticalSection(&m_Lock);
  std::string copy = m_strRaw;
  LeaveCriticalSection(&m_Lock);
  return copy;
}

bool CLoopbackServer::WaitForStreamEnd(DWORD timeoutMs)
{
  DWORD start = GetTickCount();
  // This flag is read without the lock; Stream sets it with InterlockedExchange on every exit
  // path.
  while (!m_bStreamEnded)
  {
    if (GetTickCount() - start > timeoutMs)
      return false;
    Sleep(20);
  }
  return true;
}

std::vector<std::string> CLoopbackServer::Envelope()
{
  EnterCriticalSection(&m_Lock);
  std::vector<std::string> copy = m_Envelope;
  LeaveCriticalSection(&m_Lock);
  return copy;
}

bool CLoopbackServer::WaitForReceived(size_t count, DWORD timeoutMs)
{
  DWORD start = GetTickCount();
  // Polls a fresh copy every 20 ms. Unsigned subtraction keeps the elapsed time right across a
  // GetTickCount wrap.
  while (Received().size() < count)
  {
    if (GetTickCount() - start > timeoutMs)
      return false;
    Sleep(20);
  }
  return true;
}

DWORD WINAPI CLoopbackServer::ThreadProc(LPVOID self)
{
  ((CLoopbackServer *)self)->Run();
  return 0;
}

void CLoopbackServer::Run()
{
  // Connections are served one after another on this thread, so a held or slow connection delays
  // the next accept.
  while (!m_nStop)
  {
    if (!Readable((SOCKET)m_Listener, 50))
      continue;
    SOCKET connection = accept((SOCKET)m_Listener, NULL, NULL);
    if (connection == INVALID_SOCKET)
      continue;
    if (m_Mode == kSmtpSink || m_Mode == kSmtpTlsSink)
      ServeSmtp(connection);
    else
      ServeHttp(connection);
  }
}

void CLoopbackServer::ServeHttp(unsigned long long connectionValue)
{
  SOCKET connection = (SOCKET)connectionValue;
  std::string buffer;
  // Every mode handles one request per connection, because each branch below breaks or returns
  // after the first head.
  while (!m_nStop && ReadUntil(connection, buffer, "\r\n\r\n", &m_nStop))
  {
    size_t end = buffer.find("\r\n\r\n");
    std::string head = buffer.substr(0, end);
    // end + 4 also drops the blank line. Any body bytes stay unread in buffer.
    buffer.erase(0, end + 4);
    Add(m_Received, head.substr(0, head.find("\r\n")));
    Add(m_Heads, head);
    if (m_Mode == kHttpEndlessHeaders)
    {
      Stream(connection, "HTTP/1.1 200 OK\r\n",
             "X-Filler: " + std::string(1000, 'h') + "\r\n");
      break;
    }
    if (m_Mode == kHttpEndlessBody)
    {
      Stream(connection, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n",
             std::string(64 * 1024, 'b'));
      break;
    }
    if (m_Mode == kHttpSilent)
    {
      // Returning skips the shutdown and close below; the connection stays open and unanswered
      // until Stop closes it.
      m_Held.push_back(connection);
      return;
    }
    if (m_Mode == kHttpGarbage)
    {
      SendText(connection, "\x01\x7f garbage \xff\r\n\r\nno http here");
      break;
    }
    SendText(connection, "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    break;
  }
  // The shutdown sends the end of the stream after the reply, before the socket is closed.
  shutdown(connection, SD_SEND);
  closesocket(connection);
}

// Sends the opening once, then the piece repeated to at least 64 KiB per send. For example, the
// 1012-byte filler header is repeated 65 times, giving 65780 bytes, and the 64 KiB body piece is
// used once.
void CLoopbackServer::Stream(unsigned long long connectionValue, const std::string &opening,
                             const std::string &piece)
{
  SOCKET connection = (SOCKET)connectionValue;
  SendText(connection, opening);
  DWORD start = GetTickCount();
  std::string chunk;
  while (chunk.size() < 64 * 1024)
    chunk += piece;
  // Streaming ends on stop, after kStreamLimit bytes, or after kStreamSeconds.
  while (!m_nStop && m_nStreamed < kStreamLimit && GetTickCount() - start < kStreamSeconds * 1000)
  {
    // Wait for room a little at a time, so that a client that neither reads
    // nor hangs up does not hold the thread.
    fd_set set;
    FD_ZERO(&set);
    FD_SET(connection, &set);
    timeval wait = { 0, 50 * 1000 };
    if (select(0, NULL, &set, NULL, &wait) <= 0)
      continue;
    int sent = send(connection, chunk.data(), (int)chunk.size(), 0);
    // Only a failed send counts as the client hanging up; running out of time or budget does not.
    if (sent <= 0)
    {
      InterlockedExchange(&m_bHungUp, 1);
      break;
    }
    m_nStreamed += (unsigned long long)sent;
  }
  // This is set however the loop ended, so WaitForStreamEnd returns even when the client never
  // hangs up.
  InterlockedExchange(&m_bStreamEnded, 1);
}

void CLoopbackServer::ServeSmtp(unsigned long long connectionValue)
{
  SOCKET connection = (SOCKET)connectionValue;
  SendText(connection, "220 loopback ESMTP\r\n");
  std::string buffer, raw;
  CTlsEndpoint tls;
  bool secure = false;
  // Replies use the TLS endpoint once STARTTLS has succeeded, and the plain socket before that.
  auto reply = [&](const std::string &text) {
    if (secure)
      tls.Send(text);
    else
      SendText(connection, text);
  };
  // After STARTTLS, raw keeps the decrypted bytes.
  auto readUntil = [&](const std::string &terminator) -> bool {
    // Only the plain path has the 10 s silence limit and the stop check. The TLS path waits until
    // tls.Recv returns 0 or less.
    if (!secure)
      return ReadUntil(connection, buffer, terminator, &m_nStop, &raw);
    while (buffer.find(terminator) == std::string::npos)
    {
      char chunk[4096];
      int got = tls.Recv(chunk, sizeof(chunk));
      if (got <= 0)
        return false;
      buffer.append(chunk, got);
      raw.append(chunk, got);
    }
    return true;
  };
  while (!m_nStop && readUntil("\r\n"))
  {
    size_t end = buffer.find("\r\n");
    std::string line = buffer.substr(0, end);
    buffer.erase(0, end + 2);
    Add(m_Heads, line);
    // Only the first four letters, uppercased, select the command, so STARTTLS is matched as
    // "STAR".
    std::string verb = line.substr(0, 4);
    for (char &c : verb)
      c = (char)toupper((unsigned char)c);
    // STARTTLS is offered only in TLS mode and only before the upgrade.
    if (verb == "EHLO")
      reply(m_Mode == kSmtpTlsSink && !secure
              ? "250-loopback\r\n250-STARTTLS\r\n250 SIZE 20000000\r\n"
              : "250-loopback\r\n250 SIZE 20000000\r\n");
    else if (verb == "HELO")
      reply("250 loopback\r\n");
    else if (verb == "STAR" && m_Mode == kSmtpTlsSink && !secure)
    {
      reply("220 Ready to start TLS\r\n");
      // Bytes read before the handshake are dropped, so plaintext sent ahead of it is never taken
      // as a command inside the TLS session.
      buffer.clear();
      if (!tls.Accept(connection))
        break;
      secure = true;
    }
    else if (verb == "MAIL" || verb == "RCPT")
    {
      Add(m_Envelope, line);
      reply("250 OK\r\n");
    }
    else if (verb == "DATA")
    {
      reply("354 Go ahead\r\n");
      // A message with an empty body arrives as ".\r\n" right after DATA. That text holds no
      // "\r\n.\r\n", so it is accepted straight from the start of the buffer.
      if (!readUntil("\r\n.\r\n") && buffer.compare(0, 3, ".\r\n") != 0)
        break;
      // For a non-empty message, dot is the offset just after the CR LF that precedes the final
      // ".". Erasing dot + 3 drops ".\r\n". For example, "Hi\r\n.\r\n" gives dot = 4 and data =
      // "Hi\r\n".
      size_t dot = buffer.compare(0, 3, ".\r\n") == 0 ? 0 : buffer.find("\r\n.\r\n") + 2;
      std::string data = buffer.substr(0, dot);
      buffer.erase(0, dot + 3);
      // Undo the dot-stuffing of lines that begin with ".".
      std::string mail;
      size_t start = 0;
      while (start < data.size())
      {
        size_t next = data.find("\r\n", start);
        next = next == std::string::npos ? data.size() : next + 2;
        std::string piece = data.substr(start, next - start);
        // For example, "..x\r\n" becomes ".x\r\n".
        if (piece.compare(0, 2, "..") == 0)
          piece.erase(0, 1);
        mail += piece;
        start = next;
      }
      Add(m_Received, mail);
      reply("250 OK queued\r\n");
    }
    else if (verb == "QUIT")
    {
      reply("221 Bye\r\n");
      break;
    }
    else if (verb == "RSET" || verb == "NOOP")
      reply("250 OK\r\n");
    else
      reply("502 Not implemented\r\n");
  }
  // The rest of what the client sent before it hung up.
  if (!secure)
    ReadUntil(connection, buffer, "\x01never\x01", &m_nStop, &raw);
  // raw is appended under the lock because Raw() copies it from the test thread. It holds the
  // plaintext from before STARTTLS and the decrypted bytes after it.
  EnterCriticalSection(&m_Lock);
  m_strRaw += raw;
  LeaveCriticalSection(&m_Lock);
  closesocket(connection);
}
