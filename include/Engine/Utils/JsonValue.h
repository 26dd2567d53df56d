// JsonValue.h
//
// CJsonValue: a JSON value (an object's or a material's properties from the
// package) held so that the headers of its owners need only the library's
// declarations: the whole JSON library is parsed by the sources that read
// the value, not by every source that includes a scene header. It copies
// as the value does; a new one is null.
#pragma once

#include <memory>

#include <nlohmann/json_fwd.hpp>

class CJsonValue
{
public:
  CJsonValue();
  CJsonValue(const CJsonValue &other);
  CJsonValue &operator=(const CJsonValue &other);
  ~CJsonValue();

  nlohmann::json &Get() { return *m_pValue; }
  const nlohmann::json &Get() const { return *m_pValue; }

private:
  std::unique_ptr<nlohmann::json> m_pValue;
};
