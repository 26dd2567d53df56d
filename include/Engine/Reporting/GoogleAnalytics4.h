// GoogleAnalytics4.h
//
// The usage-report client of both programs. Every hit is one POST with an
// empty body to "/g/collect?" + query, sent through the asynchronous
// HttpClient and never answered. The client keeps the per-run counters of the
// protocol (hit number, session start, first visit, engagement time), user
// properties sent with every hit, and the page last viewed.
//
// The collection host, the measurement id and the origin come from the
// reporting configuration (Engine/Reporting/ReportingConfig.h).
#pragma once

#include <functional>
#include <map>
#include <string>

class HttpClient;

typedef std::map<std::string, std::string> TReportParameters;

class GoogleAnalytics4
{
public:
  struct TClientInfo
  {
    int nSessionCount;
    bool bNewClient;
    std::string strClientId;
  };

  // The clock gives milliseconds (timeGetTime unless a test passes its own);
  // each hit's engagement time is the time since the previous hit, or since
  // the client was made for the first hit.
  typedef std::function<unsigned int()> TMillisecondClock;

  explicit GoogleAnalytics4(TClientInfo info, TMillisecondClock clock = TMillisecondClock());
  // Sends "end" as the client's last hit. The HTTP client is left alive with
  // its requests in flight until the process ends.
  virtual ~GoogleAnalytics4();

  std::string GetUserAgent() const;
  void RebuildHeaders();
  void SetAppName(const std::string &name);
  void SetAppVersion(const std::string &version);
  void SetScreenResolution(const std::string &text);
  void SetUserLanguage(const std::string &text);
  void SetUserProperty(const std::string &name, const std::string &value);

  void SendEvent(const std::string &name);
  void ScreenView(const std::string &page);
  void Timing(unsigned int milliseconds);
  void SendRequest(const std::string &eventName, TReportParameters parameters);
  void PostQuery(const std::string &object);

  // The object ("/g/collect?...") of the next hit, with the counters advanced
  // as SendRequest does; SendRequest posts exactly this. Every key and value
  // of the query, the base query's included, goes through AppendQueryPair, so
  // no outside text (the client id from the registry, names, the screen and
  // language texts) can add a pair or break the request line.
  std::string BuildRequestObject(const std::string &eventName, TReportParameters parameters);

  HttpClient *GetHttpClient() const { return m_pHttpClient; }
  const std::string &GetBaseQuery() const { return m_strBaseQuery; }
  const std::string &GetCurrentPage() const { return m_strCurrentPage; }
  int GetSessionId() const { return m_nSessionId; }
  int GetHitCount() const { return m_nHitCount; }

private:
  TMillisecondClock m_Clock;
  HttpClient *m_pHttpClient;
  std::string m_strClientId;
  std::string m_strBaseQuery;
  std::string m_strScreenResolution;
  std::string m_strUserLanguage;
  std::string m_strAppVersion;
  std::string m_strAppName;
  unsigned int m_nLastHitTime;
  std::string m_strCurrentPage;
  int m_nSessionCount;
  int m_nSessionId;
  int m_nHitCount;
  bool m_bFirstVisit;
  TReportParameters m_UserProperties;
};

// Letters, digits and "-._~" are kept; every other byte becomes "%XX".
std::string UrlEncode(const std::string &text);
// query += "&" + key + "=" + value, both encoded with UrlEncode.
void AppendQueryPair(std::string &query, const std::string &key, const std::string &value);
// A header value with every control byte (line breaks included) replaced by
// a blank, so that it stays one header line.
std::string HeaderValue(const std::string &text);
