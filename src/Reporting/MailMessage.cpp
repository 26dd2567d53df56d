// MailMessage.cpp: the crash report mail and its SMTP transfer.
#include "Engine/Reporting/CrashReport.h"
#include "Engine/Utils/LanguageTable.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/PathSeparators.h"
#include "Engine/Utils/TextFormat.h"
#include "Engine/Reporting/ReportingConfig.h"

#include "Engine/Utils/NativeBegin.h"
#include <curl/curl.h>
#include "Engine/Utils/NativeEnd.h"
#include <random>
#include <stdio.h>
#include <ctype.h>
#include <string.h>

namespace
{
  const char kBoundary[] = "cd42448edf10bca4640bc7d6365e1961";

  bool ReadWholeFile(const std::string &path, std::string &data)
  {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
      return false;
    LARGE_INTEGER size;
    bool ok = GetFileSizeEx(file, &size) && size.QuadPart < 0x7FFFFFFF;
    if (ok)
    {
      data.resize((size_t)size.QuadPart);
      DWORD read = 0;
      ok = data.empty() || (ReadFile(file, &data[0], (DWORD)data.size(), &read, NULL) &&
                            read == data.size());
    }
    CloseHandle(file);
    return ok;
  }

  // A character a header parameter never carries: the controls (C0, DEL,
  // C1), the bidirectional marks, embeddings, overrides and isolates that
  // would let a name show another extension, the line separators, and the
  // characters that show nothing (a soft hyphen, a zero-width space, tags).
  bool IsUnsafeInHeader(unsigned codePoint)
  {
    return codePoint < 0x20 || codePoint == 0x7F || IsHiddenControl(codePoint);
  }

  // The name with each unsafe character (a surrogate pair as one) made "_".
  std::u16string SafeHeaderText(const std::u16string &wide)
  {
    std::u16string safe;
    safe.reserve(wide.size());
    for (size_t i = 0; i < wide.size(); ++i)
    {
      const char16_t unit = wide[i];
      const bool pair = unit >= 0xD800 && unit <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
                        wide[i + 1] <= 0xDFFF;
      const unsigned codePoint = pair ? 0x10000 + ((unit - 0xD800u) << 10) + (wide[i + 1] - 0xDC00u) : unit;
      if (IsUnsafeInHeader(codePoint))
        safe += u'_';
      else
      {
        safe += unit;
        if (pair)
          safe += wide[i + 1];
      }
      if (pair)
        ++i;
    }
    return safe;
  }

  // An attachment's name as a header parameter ("; name=..."). The name is
  // in the system's code page (it comes from a path). Unsafe characters
  // become "_"; a name of printable ASCII is a quoted string with its
  // quotes and backslashes quoted; any other is UTF-8 in the extended form
  // of MIME parameters (name*=UTF-8''%E5%90%8D). At most kMaxNameBytes of
  // its UTF-8 are kept, so that the header line stays within what SMTP takes.
  std::string HeaderParameter(const char *parameter, const std::string &name)
  {
    const size_t kMaxNameBytes = 240;
    std::u16string wide = SafeHeaderText(name.size() < 0x10000 ? AnsiToWide(name) : std::u16string());
    bool ascii = true;
    for (char16_t unit : wide)
      ascii = ascii && unit < 0x80;
    std::string utf8 = WideToUtf8(wide);
    if (utf8.size() > kMaxNameBytes)
    {
      size_t cut = kMaxNameBytes;
      while (cut > 0 && ((unsigned char)utf8[cut] & 0xC0) == 0x80)
        --cut;
      utf8.resize(cut);
    }
    std::string result = std::string("; ") + parameter;
    if (ascii)
    {
      result += "=\"";
      for (char c : utf8)
      {
        if (c == '"' || c == '\\')
          result += '\\';
        result += c;
      }
      return result + "\"";
    }
    // Only letters, digits and the few marks the extended form allows as
    // they are; every other byte as %XX.
    static const char kHex[] = "0123456789ABCDEF";
    result += "*=UTF-8''";
    for (char c : utf8)
    {
      unsigned char byte = (unsigned char)c;
      if (isalnum(byte) && byte < 0x80)
        result += c;
      else if (strchr("!#$&+-.^_`|~", c) && byte != 0)
        result += c;
      else
      {
        result += '%';
        result += kHex[byte >> 4];
        result += kHex[byte & 15];
      }
    }
    return result;
  }

  std::string DateHeader()
  {
    static const char *const kDays[] = { "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" };
    static const char *const kMonths[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    SYSTEMTIME now;
    GetSystemTime(&now);
    char buffer[64];
    snprintf(buffer, sizeof(buffer), "Date: %s, %02u %s %04u %02u:%02u:%02u +0000\r\n",
             kDays[now.wDayOfWeek % 7], now.wDay, kMonths[(now.wMonth + 11) % 12], now.wYear,
             now.wHour, now.wMinute, now.wSecond);
    return buffer;
  }

  std::string MessageIdHeader()
  {
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    std::mt19937_64 generator(counter.QuadPart ^ ((unsigned long long)GetCurrentProcessId() << 32));
    char buffer[256];
    snprintf(buffer, sizeof(buffer), "Message-ID: <%016llx.%08lx@%s>\r\n",
             (unsigned long long)generator(), (unsigned long)GetTickCount(),
             GetReportingConfig().strSenderDomain.c_str());
    return buffer;
  }
}

std::string Base64Encode(const void *data, size_t size)
{
  static const char kAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const unsigned char *bytes = (const unsigned char *)data;
  std::string result;
  result.reserve((size + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= size; i += 3)
  {
    unsigned int triple = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    result += kAlphabet[(triple >> 18) & 63];
    result += kAlphabet[(triple >> 12) & 63];
    result += kAlphabet[(triple >> 6) & 63];
    result += kAlphabet[triple & 63];
  }
  if (i < size)
  {
    unsigned int triple = bytes[i] << 16;
    if (i + 1 < size)
      triple |= bytes[i + 1] << 8;
    result += kAlphabet[(triple >> 18) & 63];
    result += kAlphabet[(triple >> 12) & 63];
    result += (i + 1 < size) ? kAlphabet[(triple >> 6) & 63] : '=';
    result += '=';
  }
  return result;
}

std::string Base64Encode(const std::string &data)
{
  return Base64Encode(data.data(), data.size());
}

MailMessage::MailMessage()
  : m_pTransfer(NULL), m_nReadCursor(0), m_nLineOffset(0), m_bBuilt(false)
{
}

MailMessage::~MailMessage()
{
  if (m_pTransfer)
    curl_easy_cleanup((CURL *)m_pTransfer);
}

void MailMessage::SetRecipient(const std::string &address)
{
  m_Lines.push_back("To: <" + address + ">\r\n");
  m_strRecipient = address;
}

void MailMessage::SetFrom(const std::string &address, const std::string &displayName)
{
  m_Lines.push_back("From: " + displayName + " <" + address + ">\r\n");
}

void MailMessage::SetSubject(const std::string &subject)
{
  m_Lines.push_back("Subject: " + subject + "\r\n");
}

bool MailMessage::AddAttachment(const std::string &path, const std::string &name)
{
  std::string data;
  if (!ReadWholeFile(path, data))
  {
    LogPrintf(MainLog, "ERROR: Can't read crash report file %s\n", EscapeAnsiText(path).c_str());
    return false;
  }
  MailAttachment attachment;
  attachment.strName = name;
  if (attachment.strName.empty())
  {
    size_t slash = FindLastPathSeparator(path);
    attachment.strName = slash == std::string::npos ? path : path.substr(slash + 1);
  }
  std::string text = Base64Encode(data);
  for (size_t offset = 0; offset < text.size(); offset += 72)
    attachment.Lines.push_back(text.substr(offset, 72) + "\r\n");
  m_Attachments.push_back(attachment);
  return true;
}

void MailMessage::Build()
{
  m_bBuilt = true;
  const std::string boundary = std::string("==") + kBoundary + "==";
  size_t count = m_Attachments.size();

  m_Lines.push_back("MIME-Version: 1.0\r\n");
  m_Lines.push_back(DateHeader());
  m_Lines.push_back(MessageIdHeader());
  if (count >= 2)
  {
    m_Lines.push_back("Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n");
    m_Lines.push_back("\r\n");
  }
  for (const MailAttachment &attachment : m_Attachments)
  {
    if (count >= 2)
      m_Lines.push_back("--" + boundary + "\r\n");
    m_Lines.push_back("Content-Type: application/x-msdownload" + HeaderParameter("name", attachment.strName) +
                      "\r\n");
    m_Lines.push_back("Content-Transfer-Encoding: base64\r\n");
    m_Lines.push_back("Content-Disposition: attachment" + HeaderParameter("filename", attachment.strName) +
                      "\r\n\r\n");
    m_Lines.insert(m_Lines.end(), attachment.Lines.begin(), attachment.Lines.end());
    m_Lines.push_back("\r\n\r\n");
  }
  if (count >= 2)
    m_Lines.push_back("--" + boundary + "--\r\n");
}

size_t MailMessage::ReadCallback(char *buffer, size_t size, size_t count, void *mailPointer)
{
  MailMessage *mail = (MailMessage *)mailPointer;
  if (size == 0 || count == 0 || !mail)
    return 0;
  if (!mail->m_bBuilt)
    mail->Build();
  if (mail->m_nReadCursor >= mail->m_Lines.size())
    return 0;

  // One line per call; a line longer than libcurl's buffer goes in pieces.
  const std::string &line = mail->m_Lines[mail->m_nReadCursor];
  size_t room = size * count;
  size_t length = line.size() - mail->m_nLineOffset;
  if (length > room)
    length = room;
  memcpy(buffer, line.data() + mail->m_nLineOffset, length);
  mail->m_nLineOffset += length;
  if (mail->m_nLineOffset >= line.size())
  {
    mail->m_nLineOffset = 0;
    ++mail->m_nReadCursor;
  }
  return length;
}

std::string MailMessage::NextLine()
{
  if (!m_bBuilt)
    Build();
  if (m_nReadCursor >= m_Lines.size())
    return std::string();
  m_nLineOffset = 0;
  return m_Lines[m_nReadCursor++];
}

bool MailMessage::HasMoreLines() const
{
  return m_nReadCursor < m_Lines.size();
}

bool MailMessage::SendSmtp()
{
  if (!m_pTransfer)
    m_pTransfer = curl_easy_init();
  CURL *curl = (CURL *)m_pTransfer;
  if (!curl)
  {
    LogPrintf(MainLog, "FAILED to send the crash report: curl_easy_init returned NULL\n");
    return false;
  }

  const CReportingConfig &config = GetReportingConfig();
  char url[512];
  snprintf(url, sizeof(url), "smtp://%s:%u", config.strMailHost.c_str(),
           (unsigned int)config.nMailPort);
  struct curl_slist *recipients = curl_slist_append(NULL, m_strRecipient.c_str());

  curl_easy_setopt(curl, CURLOPT_URL, url);
  curl_easy_setopt(curl, CURLOPT_MAIL_FROM, m_strRecipient.c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, &MailMessage::ReadCallback);
  curl_easy_setopt(curl, CURLOPT_READDATA, this);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  // Always encrypted, with the usual checks of the exchanger's certificate:
  // the report carries the log and a memory dump, and anyone on the path
  // can strip a STARTTLS offer, so an exchanger that offers none gets
  // nothing past its greeting (libcurl stops before MAIL FROM).
  curl_easy_setopt(curl, CURLOPT_USE_SSL, (long)CURLUSESSL_ALL);
  if (!config.strMailCaFile.empty())
    curl_easy_setopt(curl, CURLOPT_CAINFO, config.strMailCaFile.c_str());
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 20L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);

  CURLcode result = curl_easy_perform(curl);
  if (result == CURLE_USE_SSL_FAILED)
    LogPrintf(MainLog,
              "FAILED to send the crash report: the mail exchanger %s:%u offers no encryption "
              "(STARTTLS); the report is never sent unencrypted\n",
              config.strMailHost.c_str(), (unsigned int)config.nMailPort);
  else if (result != CURLE_OK)
    LogPrintf(MainLog, "FAILED to send the crash report: %s\n", curl_easy_strerror(result));

  curl_slist_free_all(recipients);
  curl_easy_cleanup(curl);
  m_pTransfer = NULL;
  return result == CURLE_OK;
}
