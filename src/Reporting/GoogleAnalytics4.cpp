// GoogleAnalytics4.cpp: the usage-report client.
#include "Engine/Reporting/GoogleAnalytics4.h"
#include "Engine/Utils/LibraryLoading.h"
#include "Engine/Reporting/HttpClient.h"
#include "Engine/Reporting/ReportingConfig.h"

#include <mmsystem.h>
#include <random>
#include <stdio.h>

namespace
{
  // Session ids and cache busters come from a generator of our own, seeded
  // once per process, so that every run gets a session id of its own.
  std::mt19937 &ReportRandom()
  {
    // The seed mixes the performance counter, the process id and the tick count, so two processes
    // started in the same tick still get different sequences.
    static std::mt19937 generator([] {
      LARGE_INTEGER counter;
      QueryPerformanceCounter(&counter);
      return (unsigned int)(counter.QuadPart ^ (counter.QuadPart >> 32) ^
                            ((unsigned long long)GetCurrentProcessId() << 16) ^ GetTickCount());
    }());
    return generator;
  }

  // An empty text is not counted as digits, and neither is "-5", so such values go out as text
  // parameters ("ep." or "up.") rather than numeric ones.
  bool IsDigits(const std::string &text)
  {
    if (text.empty())
      return false;
    for (char c : text)
      if (c < '0' || c > '9')
        return false;
    return true;
  }

  std::string Decimal(long long value)
  {
    char buffer[32];
    snprintf(buffer, sizeof(buffer), "%lld", value);
    return buffer;
  }

  typedef HRESULT(WINAPI *ObtainUserAgentStringProc)(DWORD, LPSTR, DWORD *);
}

// Keeps the unreserved characters and percent-encodes every other byte in upper-case hex: a space
// gives "%20", and the UTF-8 bytes of "é" give "%C3%A9". The reserve covers the worst case of
// three characters per byte.
std::string UrlEncode(const std::string &text)
{
  static const char kHex[] = "0123456789ABCDEF";
  std::string result;
  result.reserve(text.size() * 3);
  for (unsigned char c : text)
  {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~')
      result += (char)c;
    else
    {
      result += '%';
      result += kHex[c >> 4];
      result += kHex[c & 15];
    }
  }
  return result;
}

// Always starts with '&', so it must follow a query that already has its first pair, such as
// "v=2".
void AppendQueryPair(std::string &query, const std::string &key, const std::string &value)
{
  query += '&';
  query += UrlEncode(key);
  query += '=';
  query += UrlEncode(value);
}

// Control characters, CR and LF among them, become spaces, so a value cannot open a header line of
// its own: "a\r\nb" gives "a  b".
std::string HeaderValue(const std::string &text)
{
  std::string result = text;
  for (char &c : result)
    if ((unsigned char)c < 0x20 || c == 0x7F)
      c = ' ';
  return result;
}

GoogleAnalytics4::GoogleAnalytics4(TClientInfo info, TMillisecondClock clock)
  : m_Clock(clock ? clock : TMillisecondClock([] { return (unsigned int)timeGetTime(); })),
    m_pHttpClient(NULL),
    m_strClientId(info.strClientId),
    m_nLastHitTime(0),
    m_nSessionCount(info.nSessionCount),
    m_nSessionId(0),
    m_nHitCount(0),
    m_bFirstVisit(info.bNewClient)
{
  // The agent is taken while app name and version are still empty.
  m_pHttpClient = new HttpClient(GetUserAgent().c_str());
  m_strAppName = "undefined";
  const CReportingConfig &config = GetReportingConfig();
  // The base query holds the fields every hit shares, "v=2&tid=…&cid=…&seg=1", with each value
  // URL-encoded.
  m_strBaseQuery = "v=2";
  AppendQueryPair(m_strBaseQuery, "tid", config.strMeasurementId);
  AppendQueryPair(m_strBaseQuery, "cid", m_strClientId);
  AppendQueryPair(m_strBaseQuery, "seg", "1");
  // The session id is drawn from 0 to 1000000000 inclusive.
  m_nSessionId = (int)(ReportRandom()() % 1000000001u);
  // The first hit's engagement time therefore counts from construction.
  m_nLastHitTime = m_Clock();
}

GoogleAnalytics4::~GoogleAnalytics4()
{
  SendEvent("end");
  // m_pHttpClient stays alive: its session carries the "end" request.
}

// The agent ends up in a header line and in WinINet's own: the system's text
// and the app name alike are kept to one line.
std::string GoogleAnalytics4::GetUserAgent() const
{
  // Without urlmon or its agent string, the agent is "name/version". When the system string is
  // obtained, it replaces that text entirely.
  std::string result = m_strAppName + "/" + m_strAppVersion;
  HMODULE urlmon = LoadSystemLibrary("urlmon.dll");
  if (!urlmon)
    return HeaderValue(result);
  ObtainUserAgentStringProc obtain =
    FunctionCast<ObtainUserAgentStringProc>(GetProcAddress(urlmon, "ObtainUserAgentString"));
  if (obtain)
  {
    char buffer[1024] = {};
    DWORD size = sizeof(buffer);
    if (SUCCEEDED(obtain(0, buffer, &size)))
    {
      buffer[sizeof(buffer) - 1] = '\0';
      result = buffer;
    }
  }
  FreeLibrary(urlmon);
  return HeaderValue(result);
}

void GoogleAnalytics4::RebuildHeaders()
{
  // Replaces the client's headers as a whole. Every value taken from outside passes through
  // HeaderValue, so it stays on its own line.
  std::string headers = "User-Agent: " + GetUserAgent() + "\n";
  headers += "Content-Length: 0\n";
  headers += "Content-Type: text/plain; charset=utf-8\n";
  headers += "Origin: " + HeaderValue(GetReportingConfig().strOrigin) + "\n";
  headers += "sec-fetch-site: cross-site\n";
  headers += "sec-fetch-mode: no-cors\n";
  headers += "sec-fetch-dest: empty\n";
  headers += "Connection: close\n";
  m_pHttpClient->SetHeaders(headers.c_str());
}

void GoogleAnalytics4::SetAppName(const std::string &name)
{
  m_strAppName = name;
  // The name is sent as a user property with every hit and is also part of the fallback
  // User-Agent, so the headers are rebuilt.
  SetUserProperty("app_name", name);
  RebuildHeaders();
}

void GoogleAnalytics4::SetAppVersion(const std::string &version)
{
  m_strAppVersion = version;
  SetUserProperty("app_version", version);
  RebuildHeaders();
}

void GoogleAnalytics4::SetScreenResolution(const std::string &text)
{
  m_strScreenResolution = text;
  // The pair joins the base query and so appears on every later hit.
  AppendQueryPair(m_strBaseQuery, "sr", text);
}

void GoogleAnalytics4::SetUserLanguage(const std::string &text)
{
  m_strUserLanguage = text;
  AppendQueryPair(m_strBaseQuery, "ul", text);
}

void GoogleAnalytics4::SetUserProperty(const std::string &name, const std::string &value)
{
  m_UserProperties[name] = value;
}

void GoogleAnalytics4::SendEvent(const std::string &name)
{
  // "supportSession" is reported as a page_view with no parameters, so it changes no current page.
  SendRequest(name == "supportSession" ? "page_view" : name, TReportParameters());
}

void GoogleAnalytics4::ScreenView(const std::string &page)
{
  TReportParameters parameters;
  parameters["page_location"] = page;
  parameters["page_title"] = page;
  // The page_view goes first and sets the current page, so the ScreenView hit that follows already
  // carries dl and dt for this page.
  SendRequest("page_view", parameters);
  SendRequest("ScreenView", parameters);
}

void GoogleAnalytics4::Timing(unsigned int milliseconds)
{
  TReportParameters parameters;
  char buffer[16];
  snprintf(buffer, sizeof(buffer), "%u", milliseconds);
  // The value is all digits, so it is sent as "epn.value".
  parameters["value"] = buffer;
  SendRequest("timing", parameters);
}

std::string GoogleAnalytics4::BuildRequestObject(const std::string &eventName,
                                                 TReportParameters parameters)
{
  std::string query = m_strBaseQuery;
  TReportParameters keys;

  unsigned int now = m_Clock();
  parameters["session_id"] = Decimal(m_nSessionId);
  // The unsigned difference survives the clock wrapping: a last time of 4294967000 and a now of
  // 296 give 592 ms.
  parameters["engagement_time_msec"] = Decimal((unsigned int)(now - m_nLastHitTime));
  m_nLastHitTime = now;

  // "_fv" marks only the first hit of a new client. "_ss" with an "_s" of 1 marks this object's
  // first hit; later hits count 2, 3 and so on.
  if (m_bFirstVisit)
  {
    keys["_fv"] = "1";
    m_bFirstVisit = false;
  }
  if (m_nHitCount == 0)
  {
    keys["_ss"] = "1";
    m_nHitCount = 1;
  }
  else
    ++m_nHitCount;

  keys["sct"] = Decimal(m_nSessionCount);
  keys["_s"] = Decimal(m_nHitCount);
  keys["_p"] = Decimal(ReportRandom()() & 0x7FFFFFFFu);
  keys["en"] = eventName;

  // For a page_view the parameters only update the current page; none of them, not even session_id
  // or the engagement time, are added to the keys.
  if (eventName == "page_view")
  {
    TReportParameters::const_iterator page = parameters.find("page_location");
    if (page != parameters.end())
      m_strCurrentPage = page->second;
  }
  else
  {
    for (const auto &parameter : parameters)
    {
      if (parameter.first == "engagement_time_msec")
        keys["_et"] = parameter.second;
      else if (parameter.first == "session_id")
        keys["sid"] = parameter.second;
      else if (parameter.first == "debug_mode")
        keys["_dbg"] = "1";
      else if (IsDigits(parameter.second))
        keys["epn." + parameter.first] = parameter.second;
      else
        keys["ep." + parameter.first] = parameter.second;
    }
  }

  if (!m_strCurrentPage.empty())
  {
    keys["dl"] = m_strCurrentPage;
    keys["dt"] = m_strCurrentPage;
  }

  // User properties ride on every hit, numeric ones as "upn." and the others as "up.".
  for (const auto &property : m_UserProperties)
  {
    if (IsDigits(property.second))
      keys["upn." + property.first] = property.second;
    else
      keys["up." + property.first] = property.second;
  }

  // Every key is appended after the base query, and the result is the path that is posted.
  for (const auto &key : keys)
    AppendQueryPair(query, key.first, key.second);
  return "/g/collect?" + query;
}

void GoogleAnalytics4::SendRequest(const std::string &eventName, TReportParameters parameters)
{
  std::string object = BuildRequestObject(eventName, parameters);
  // The request's outcome is not checked: the hit is sent and forgotten.
  m_pHttpClient->Request("POST", object.c_str(), "", "Application");
}

void GoogleAnalytics4::PostQuery(const std::string &object)
{
  // Posts the object exactly as given, with no session fields, counters or clock update.
  m_pHttpClient->Request("POST", object.c_str(), "", "Application");
}
