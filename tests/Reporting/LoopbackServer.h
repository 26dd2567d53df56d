// LoopbackServer.h
//
// Small servers on 127.0.0.1 (a free port) for the reporting tests: an HTTP
// collection endpoint that answers at once, never answers, or answers
// garbage, and SMTP sinks that accept mails without STARTTLS or with it. Each runs on
// a thread of its own, handles one connection at a time and is stopped (and
// its thread ended) by Stop or the destructor.
#pragma once

#include <windows.h>
#include <string>
#include <vector>

class CLoopbackServer
{
public:
  enum Mode
  {
    kHttpOk,      // "204 No Content" to every request
    kHttpSilent,  // reads requests, never answers, keeps the connections
    kHttpGarbage, // answers bytes that are no HTTP
    kSmtpSink,    // a mail exchanger that accepts every mail, offers no STARTTLS
    kSmtpTlsSink, // the same, offering STARTTLS with CTlsEndpoint's certificate
    // Replies that never end: header lines, or a body, streamed until the
    // client hangs up, kStreamLimit bytes are out or kStreamSeconds pass.
    kHttpEndlessHeaders,
    kHttpEndlessBody,
  };
  static const unsigned long long kStreamLimit = 128ull << 20;
  static const DWORD kStreamSeconds = 30;

  CLoopbackServer();
  ~CLoopbackServer();

  bool Start(Mode mode);
  void Stop();
  unsigned short Port() const { return m_nPort; }

  // HTTP: the request line of every request, in arrival order. SMTP: the
  // data of every mail (dot-unstuffed, without the final "."), and the
  // envelope lines ("MAIL FROM:...", "RCPT TO:...") in Envelope().
  std::vector<std::string> Received();
  std::vector<std::string> Envelope();
  // HTTP: the whole head of every request (request line and header lines).
  // SMTP: every command line the client sent, in order.
  std::vector<std::string> Heads();
  // SMTP: every byte the clients sent, over all connections.
  std::string Raw();
  // The endless replies: bytes of reply sent so far, and whether the stream
  // ended because the client closed the connection.
  unsigned long long StreamedBytes() const { return m_nStreamed; }
  bool ClientHungUp() const { return m_bHungUp != 0; }
  bool WaitForStreamEnd(DWORD timeoutMs);
  // Waits (at most timeoutMs) until count items were received.
  bool WaitForReceived(size_t count, DWORD timeoutMs);

  // A loopback port on which nothing listens.
  static unsigned short ClosedPort();

private:
  static DWORD WINAPI ThreadProc(LPVOID self);
  void Run();
  void ServeHttp(unsigned long long connection);
  void ServeSmtp(unsigned long long connection);
  void Add(std::vector<std::string> &list, const std::string &text);
  void Stream(unsigned long long connection, const std::string &opening, const std::string &piece);

  Mode m_Mode;
  unsigned long long m_Listener;
  unsigned short m_nPort;
  HANDLE m_hThread;
  volatile LONG m_nStop;
  CRITICAL_SECTION m_Lock;
  std::vector<std::string> m_Received;
  std::vector<std::string> m_Envelope;
  std::vector<std::string> m_Heads;
  std::string m_strRaw;
  volatile unsigned long long m_nStreamed;
  volatile LONG m_bHungUp;
  volatile LONG m_bStreamEnded;
  std::vector<unsigned long long> m_Held;
};
